// The program's name and class, which GDK gives every window it makes (WM_CLASS, the Wayland app id).
#include <gdk/gdk.h>
#include <glib.h>

#include <string>

#include "desktop/app_backend.hpp"

namespace tovi::desktop {

void name_program(std::string_view identifier) {
  const std::string name(identifier);
  g_set_prgname(name.c_str());
  // GDK's start capitalised the name for the class ("Cn.quorbent.tovi"); the entry's StartupWMClass
  // is the identifier as it is.
  gdk_set_program_class(name.c_str());
}

}  // namespace tovi::desktop
