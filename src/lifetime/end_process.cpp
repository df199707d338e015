#include "lifetime/end_process.hpp"

#include <cstdio>
#include <cstdlib>

#include "logging/log.hpp"
#include "runtime/shutdown.hpp"

namespace tovi {

void end_process(int code, std::unique_ptr<rt::Runtime> runtime) {
  rt::Runtime* stopping = runtime ? runtime.get() : rt::global_if_started();
  const bool stopped = stopping == nullptr || rt::stop_within(*stopping, kEndGrace);
  if (stopped) {
    // Joins the workers; what their unfinished tasks hold goes while everything it uses is there.
    if (runtime) {
      runtime.reset();
    } else {
      rt::destroy_global();
    }
  } else {
    logging::warn("tovi_lib::lifetime",
                  "a background step did not end within {} ms; leaving without clean-up", kEndGrace.count());
    (void)runtime.release();
  }
  logging::uninstall();
  std::fflush(nullptr);
  if (!stopped) std::_Exit(code);
  std::exit(code);
}

}  // namespace tovi
