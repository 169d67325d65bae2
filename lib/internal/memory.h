// Owning memory without exceptions: the library is built without them, so
// every allocation here reports failure by its return value and nothing
// ends the program.
#ifndef PELMAP_INTERNAL_MEMORY_H
#define PELMAP_INTERNAL_MEMORY_H

#include "pelmap.h"

namespace pelmap::detail {

// Owns one mask (from pelmap_create or any function that makes one) and
// frees it when it goes out of scope.
class mask_owner {
public:
    mask_owner() = default;
    explicit mask_owner(pelmap_t* m) : m_(m) {}
    mask_owner(const mask_owner&) = delete;
    mask_owner& operator=(const mask_owner&) = delete;
    ~mask_owner() { pelmap_free(m_); }

    pelmap_t* get() const { return m_; }
    // Frees the mask held and holds m instead.
    void reset(pelmap_t* m)
    {
        pelmap_free(m_);
        m_ = m;
    }

private:
    pelmap_t* m_ = nullptr;
};

} // namespace pelmap::detail

#endif
