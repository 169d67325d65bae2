// Writing the outputs all or nothing: each file goes to a temporary file in
// its own folder and is renamed into place only when every one was written,
// so a failure leaves no file half-written (and none of the set changed).
#ifndef PELMAP_CLI_OUTPUT_H
#define PELMAP_CLI_OUTPUT_H

#include <mutex>
#include <string>
#include <vector>

namespace pelmap_cli {

class output_set {
public:
    output_set() = default;
    output_set(const output_set&) = delete;
    output_set& operator=(const output_set&) = delete;
    ~output_set(); // removes the temporary files of an uncommitted set

    // Writes bytes to a temporary file beside path (making path's folder
    // when missing); false with error naming the file and the reason.  Any
    // number of threads may add at once (files of one new folder after the
    // first of them is in).
    bool add(const std::string& path, const std::string& bytes, std::string& error);
    // Renames every temporary file into place; false with error when one
    // cannot be (those before it are in place by then).
    bool commit(std::string& error);

private:
    struct pending {
        std::string temporary, path;
    };
    std::mutex lock_; // of files_
    std::vector<pending> files_;
};

} // namespace pelmap_cli

#endif
