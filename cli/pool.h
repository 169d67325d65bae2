// Running the frames' work on several threads, with a progress bar on
// standard error when it is a terminal.
#ifndef PELMAP_CLI_POOL_H
#define PELMAP_CLI_POOL_H

#include <cstddef>
#include <functional>

namespace pelmap_cli {

// The threads to use for jobs = 0: every core the system reports.
int default_threads();

// Calls job(i) for every i in 0 .. n - 1 on `threads` threads (the caller's
// among them), each i once; with progress, a bar on standard error.
void run_parallel(size_t n, int threads, bool progress, const std::function<void(size_t)>& job);

// Whether standard error is a terminal.
bool stderr_is_terminal();

} // namespace pelmap_cli

#endif
