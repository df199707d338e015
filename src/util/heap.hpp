// Process-wide allocator settings, applied once at start before other threads exist.
#pragma once

namespace tovi {

// Keeps memory the process frees in its own heap instead of handing it back to the system after
// every answer. glibc returns the top of the heap as soon as 128 KiB are free there, so each backend
// answer would otherwise fault in fresh pages for its buffers again; page faults are slow enough on
// virtual machines to cost a command call a large share of its time. The memory kept is bounded by
// the heap's own peak.
void keep_freed_memory();

}  // namespace tovi
