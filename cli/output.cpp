/*
 * Writes a group of files without touching their targets until all are ready. add puts the bytes
 * in a temporary file beside the target and records the pair in files_; commit renames the pairs
 * in the order they were recorded, and the destructor deletes the temporaries still listed. lock_
 * guards the push in add, but commit and the destructor take no lock, so they must wait until
 * every add has returned.
 */
#include "output.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#ifndef _WIN32
#  include <fcntl.h>
#  include <sys/stat.h>
#  include <unistd.h>
#endif

namespace pelmap_cli {

output_set::~output_set()
{
    for (const pending& p : files_)
        std::remove(p.temporary.c_str());
}

bool output_set::add(const std::string& path, const std::string& bytes, std::string& error)
{
    namespace fs = std::filesystem;
    const fs::path target(path);
    const fs::path folder = target.parent_path();
    std::error_code ec;
    if (!folder.empty() && !fs::is_directory(folder, ec)) {
        fs::create_directories(folder, ec);
        if (ec) {
            error = "cannot write " + path + ": cannot make its folder (" + ec.message() + ")";
            return false;
        }
    }
    if (fs::is_directory(target, ec)) {
        error = "cannot write " + path + ": it is a folder";
        return false;
    }
    // Being in the target's own folder lets commit rename instead of copying between file systems.
    // "out/a.json" gives "out/.a.json.XXXXXX".
    std::string temporary = (folder.empty() ? fs::path(".") : folder).string() + "/." +
                            target.filename().string() + ".XXXXXX";
#ifndef _WIN32
    const int fd = mkstemp(temporary.data());
    if (fd < 0) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it what a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    // With a umask of 022 this gives 0644.
    fchmod(fd, 0666 & ~mask);
    FILE* f = fdopen(fd, "wb");
    if (f == nullptr)
        close(fd);
#else
    temporary.resize(temporary.size() - 6);
    temporary += std::to_string(files_.size()) + ".tmp";
    FILE* f = std::fopen(temporary.c_str(), "wb");
#endif
    if (f == nullptr) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    const bool wrote = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Kept because fclose may overwrite errno after a failed write.
    const int saved = errno;
    const bool closed = std::fclose(f) == 0;
    if (!wrote || !closed) {
        error = "cannot write " + path + ": " + std::strerror(wrote ? errno : saved);
        std::remove(temporary.c_str());
        return false;
    }
    const std::lock_guard<std::mutex> hold(lock_);
    files_.push_back({temporary, path});
    return true;
}

bool output_set::commit(std::string& error)
{
    while (!files_.empty()) {
        const pending& p = files_.front();
        std::error_code ec;
        std::filesystem::rename(p.temporary, p.path, ec);
        if (ec) {
            error = "cannot write " + p.path + ": " + ec.message();
            return false;
        }
        // Dropped only after its rename, so that on a failure the destructor still finds the
        // temporaries left over.
        files_.erase(files_.begin());
    }
    return true;
}

} // namespace pelmap_cli
