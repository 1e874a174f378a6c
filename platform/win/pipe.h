// Pipes for a child's standard streams.
#pragma once

#include "platform/core/error.h"
#include "platform/win/fault_site.h"
#include "platform/win/unique_handle.h"

namespace platform::win {

struct Pipe {
    UniqueKernelHandle read;
    UniqueKernelHandle write;
};

// Both ends are created non-inheritable: a child gets an end only when it
// is handed over explicitly, so no other process started meanwhile can
// inherit it and hold the pipe open.
// `site` names the creation for the fault points.
[[nodiscard]] Result<Pipe> createPipe(FaultSite site);

// The fault-point sites of an overlapped pipe's two ends.
struct OverlappedPipeSites {
    FaultSite server;  // the reading end
    FaultSite client;  // the writing end
};

// The same, with the reading end opened for overlapped reads (so one thread
// can wait on several pipes, and a read can be cancelled on the pipe
// itself). The writing end is an ordinary synchronous handle, as a child's
// standard output must be. The pipe's name cannot be guessed and only
// SYSTEM and this process's account may open it; a name found taken at
// either end is given up for a new one, a few times.
[[nodiscard]] Result<Pipe> createOverlappedReadPipe(OverlappedPipeSites sites);

}  // namespace platform::win
