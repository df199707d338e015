// An 8 MiB-stack pthread for assembling the configuration.
#include "app/config_thread.hpp"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "lifetime/end_process.hpp"

namespace tovi::app {

namespace {

constexpr std::size_t kStackSize = 8 * 1024 * 1024;

// The job lives on the caller's stack until the join, so the thread reads `sources` through a
// pointer and writes `result` in place without copies.
struct Job {
  desktop::AssetTable assets;
  const desktop::ConfigSources* sources;
  std::optional<Expected<desktop::GeneratedConfig, std::string>> result;
};

void* assemble(void* data) {
  auto* job = static_cast<Job*>(data);
  pthread_setname_np(pthread_self(), "gen-context");
  // The result is stored even when it is an error. The error text is printed on this thread, and
  // the caller only learns that assembling failed.
  job->result.emplace(desktop::assemble_configuration(job->assets, *job->sources));
  if (!*job->result)
    std::fprintf(stderr, "failed to assemble the configuration: %s\n", job->result->error().c_str());
  return nullptr;
}

}  // namespace

desktop::GeneratedConfig assemble_on_config_thread(desktop::AssetTable assets,
                                                   const desktop::ConfigSources& sources) {
  Job job{assets, &sources, std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int err = pthread_attr_setstacksize(&attr, kStackSize);
  pthread_t thread;
  // The thread is created only if the stack size was accepted. Either failure ends the process
  // with 101 before the join, so `thread` is never joined uninitialised.
  if (err == 0) err = pthread_create(&thread, &attr, assemble, &job);
  pthread_attr_destroy(&attr);
  if (err != 0) {
    std::fprintf(stderr, "unable to create thread with 8MiB stack: %s\n", std::strerror(err));
    end_process(101);
  }
  pthread_join(thread, nullptr);
  if (!job.result || !*job.result) {
    std::fprintf(stderr, "the generated context failed during its creation\n");
    end_process(101);
  }
  // The configuration is moved out of the job, which goes away when this call returns.
  return std::move(**job.result);
}

}  // namespace tovi::app
