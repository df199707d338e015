// Desktop entry text (with the format's escaping rules) and its write-only-when-changed update.
#include "aumid/desktop_entry.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

#include "util/create_dir.hpp"

namespace tovi::aumid {

namespace {

// A value of type string or localestring: these four characters and the backslash are escaped.
std::string escape_value(std::string_view text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      default:
        out += c;
    }
  }
  // A leading blank would be dropped by readers.
  if (!out.empty() && out.front() == ' ') out.insert(0, "\\s");
  return out;
}

// One Exec argument: quoted when it holds a reserved character, with `"`, "`", "$" and "\" escaped
// inside the quotes, and "%" doubled so it is not read as a field code.
std::string quote_exec_arg(std::string_view arg) {
  constexpr std::string_view reserved = " \t\n\"'\\><~|&;$*?#()`";
  bool needs_quotes = arg.empty() || arg.find_first_of(reserved) != std::string_view::npos;
  std::string out;
  if (needs_quotes) out += '"';
  for (char c : arg) {
    if (c == '%') {
      out += "%%";
    } else if (needs_quotes && (c == '"' || c == '`' || c == '$' || c == '\\')) {
      out += '\\';
      out += c;
    } else {
      out += c;
    }
  }
  if (needs_quotes) out += '"';
  return out;
}

}  // namespace

std::string desktop_entry_text(std::string_view identifier, std::string_view display_name,
                               const std::filesystem::path& program, const std::filesystem::path& icon) {
  std::string text = "[Desktop Entry]\nType=Application\n";
  text += "Name=" + escape_value(display_name) + "\n";
  // Exec is a string value too: its quoting comes first, the value escaping on top.
  text += "Exec=" + escape_value(quote_exec_arg(program.string())) + "\n";
  if (!icon.empty()) text += "Icon=" + escape_value(icon.string()) + "\n";
  text += "NoDisplay=true\n";
  text += "StartupWMClass=" + escape_value(identifier) + "\n";
  text += "X-GNOME-UsesNotifications=true\n";
  return text;
}

Expected<std::filesystem::path, std::string> desktop_entry_path(const std::filesystem::path& applications_dir,
                                                                std::string_view identifier) {
  if (identifier.empty() || identifier == "." || identifier == ".." ||
      identifier.find_first_of(std::string_view("/\\\0\n", 4)) != std::string_view::npos) {
    return unexpected("invalid application identifier: " + std::string(identifier));
  }
  return applications_dir / (std::string(identifier) + ".desktop");
}

std::filesystem::path app_icon_path(const std::filesystem::path& data_dir, std::string_view identifier) {
  return data_dir / "icons" / "hicolor" / "32x32" / "apps" / (std::string(identifier) + ".png");
}

Expected<bool, std::string> write_desktop_entry_if_changed(const std::filesystem::path& path,
                                                           std::string_view text) {
  {
    std::ifstream in(path, std::ios::binary);
    if (in) {
      std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (current == text) return false;
    }
  }
  if (auto made = create_dir_all(path.parent_path()); !made) return unexpected(made.error());

  // Written beside the entry and renamed over it, so a reader never sees half an entry.
  std::filesystem::path temp = path;
  temp += ".tmp";
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return unexpected(os_error_text(errno));
  std::size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(fd);
      ::unlink(temp.c_str());
      return unexpected(os_error_text(err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return unexpected(os_error_text(err));
  }
  if (::rename(temp.c_str(), path.c_str()) != 0) {
    int err = errno;
    ::unlink(temp.c_str());
    return unexpected(os_error_text(err));
  }
  return true;
}

Expected<bool, std::string> ensure_desktop_entry(const std::filesystem::path& applications_dir,
                                                 std::string_view identifier, std::string_view display_name,
                                                 const std::filesystem::path& program,
                                                 const std::filesystem::path& icon) {
  auto path = desktop_entry_path(applications_dir, identifier);
  if (!path) return unexpected(path.error());
  return write_desktop_entry_if_changed(*path, desktop_entry_text(identifier, display_name, program, icon));
}

}  // namespace tovi::aumid
