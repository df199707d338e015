// spdlog's definitions, compiled once for the Windows build: the cross compiler has no spdlog
// library, and compiling it into every file that logs made the test program slow to link.
#include <mutex>

#ifndef SPDLOG_COMPILED_LIB
#error "the Windows build compiles spdlog here only; SPDLOG_COMPILED_LIB must be set everywhere"
#endif

#include <spdlog/common-inl.h>
#include <spdlog/details/backtracer-inl.h>
#include <spdlog/details/log_msg-inl.h>
#include <spdlog/details/log_msg_buffer-inl.h>
#include <spdlog/details/os-inl.h>
#include <spdlog/logger-inl.h>
#include <spdlog/pattern_formatter-inl.h>
#include <spdlog/sinks/base_sink-inl.h>
#include <spdlog/sinks/sink-inl.h>

template class spdlog::sinks::base_sink<std::mutex>;
