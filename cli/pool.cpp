/*
 * Hands out job indices from one atomic counter, so a thread that finishes early simply takes the
 * next index and no index runs twice. The caller works alongside the helpers and then joins them,
 * so the job may refer to the caller's locals.
 */
#include "pool.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#ifndef _WIN32
#  include <unistd.h>
#endif

namespace pelmap_cli {

int default_threads()
{
    // The standard lets hardware_concurrency return 0 when the count is unknown; that becomes 1.
    const unsigned n = std::thread::hardware_concurrency();
    return n == 0 ? 1 : static_cast<int>(std::min(n, 1024u));
}

bool stderr_is_terminal()
{
#ifndef _WIN32
    return isatty(2) != 0;
#else
    return false;
#endif
}

namespace {

class progress_bar {
public:
    progress_bar(size_t total, bool on) : total_(total), on_(on && total > 0) {}
    ~progress_bar()
    {
        // Erases the bar only if one was drawn. No lock is needed, as run_parallel has joined its
        // helpers by then.
        if (on_ && shown_ >= 0)
            std::fputs("\r\033[K", stderr);
    }
    void done_one()
    {
        const size_t done = ++done_;
        if (!on_)
            return;
        const int percent = static_cast<int>(done * 100 / total_);
        std::lock_guard<std::mutex> lock(mutex_);
        // Redraws only on a new percentage, so 5000 frames don't mean 5000 writes.
        if (percent == shown_)
            return;
        shown_ = percent;
        char bar[41];
        // For example 37% gives 37 * 40 / 100 = 14 marks.
        const int full = percent * 40 / 100;
        for (int i = 0; i < 40; ++i)
            bar[i] = i < full ? '#' : '.';
        bar[40] = '\0';
        std::fprintf(stderr, "\r[%s] %3d%% %zu/%zu frames", bar, percent, done, total_);
        std::fflush(stderr);
    }

private:
    size_t total_;
    bool on_;
    std::atomic<size_t> done_{0};
    std::mutex mutex_;
    int shown_ = -1;
};

} // namespace

void run_parallel(size_t n, int threads, bool progress, const std::function<void(size_t)>& job)
{
    progress_bar bar(n, progress);
    std::atomic<size_t> next{0};
    auto work = [&] {
        for (size_t i; (i = next.fetch_add(1)) < n;) {
            job(i);
            bar.done_one();
        }
    };
    // The caller counts as one thread: n = 3 with threads = 8 gives 2 helpers. For n = 0 nothing
    // is subtracted, which keeps the unsigned value from wrapping.
    const size_t helpers = std::min(n, static_cast<size_t>(std::max(threads, 1))) - (n > 0 ? 1 : 0);
    std::vector<std::thread> pool;
    pool.reserve(helpers);
    for (size_t t = 0; t < helpers; ++t)
        pool.emplace_back(work);
    work();
    for (std::thread& t : pool)
        t.join();
}

} // namespace pelmap_cli
