// Owning memory without exceptions: the library is built without them, so
// every allocation here reports failure by its return value and nothing
// ends the program.
#ifndef PELMAP_INTERNAL_MEMORY_H
#define PELMAP_INTERNAL_MEMORY_H

#include "internal/arch.h"
#include "pelmap.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace pelmap::detail {

// ---- blocks on a cache line ------------------------------------------------

// A block of n bytes from malloc starting at a multiple of 64, for records
// kept a cache line apart; released with free_aligned.  The address malloc
// gave sits just before the block.
constexpr std::size_t cache_line = 64;
inline void* malloc_aligned(std::size_t n)
{
    if (n > SIZE_MAX - cache_line - sizeof(void*))
        return nullptr;
    void* raw = std::malloc(n + cache_line + sizeof(void*));
    if (!raw)
        return nullptr;
    const auto start = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
    void* block = reinterpret_cast<void*>((start + cache_line - 1) &
                                          ~static_cast<std::uintptr_t>(cache_line - 1));
    std::memcpy(static_cast<char*>(block) - sizeof(void*), &raw, sizeof raw);
    return block;
}
inline void free_aligned(void* block)
{
    if (!block)
        return;
    void* raw;
    std::memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof raw);
    std::free(raw);
}

// ---- the growable array ----------------------------------------------------

// A growable array of trivially copyable T on malloc (on a cache line for
// a T aligned to one).  Every growth returns false when memory runs out,
// the contents then unchanged.  Room grows by half again at least, so
// repeated push or reserve(size() + k) costs amortized linear time.
template <class T> class array {
    static_assert(std::is_trivially_copyable_v<T>, "array holds plain values");
    static constexpr bool aligned = alignof(T) > alignof(std::max_align_t);
    static_assert(!aligned || alignof(T) <= cache_line, "at most a cache line apart");

public:
    array() = default;
    array(const array&) = delete;
    array& operator=(const array&) = delete;
    array(array&& o) noexcept : p_(o.p_), n_(o.n_), cap_(o.cap_)
    {
        o.p_ = nullptr;
        o.n_ = o.cap_ = 0;
    }
    array& operator=(array&& o) noexcept
    {
        if (this != &o) {
            release_block(p_);
            p_ = o.p_;
            n_ = o.n_;
            cap_ = o.cap_;
            o.p_ = nullptr;
            o.n_ = o.cap_ = 0;
        }
        return *this;
    }
    ~array() { release_block(p_); }

    // Room for at least n elements.
    bool reserve(std::size_t n)
    {
        if (n <= cap_)
            return true;
        std::size_t c = cap_ + cap_ / 2;
        if (c < n || c < cap_)
            c = n;
        if (c < 8)
            c = 8;
        if (c > SIZE_MAX / sizeof(T))
            return false;
        void* q;
        if constexpr (aligned) {
            q = malloc_aligned(c * sizeof(T));
            if (!q)
                return false;
            if (n_)
                std::memcpy(q, static_cast<void*>(p_), n_ * sizeof(T));
            free_aligned(p_);
        } else {
            q = std::realloc(static_cast<void*>(p_), c * sizeof(T));
            if (!q)
                return false;
        }
        p_ = static_cast<T*>(q);
        cap_ = c;
        return true;
    }
    // n elements, those past the old size unset.
    bool resize(std::size_t n)
    {
        if (!reserve(n))
            return false;
        n_ = n;
        return true;
    }
    // n elements, every one zero.
    bool assign_zero(std::size_t n)
    {
        if (!resize(n))
            return false;
        if (n)
            std::memset(static_cast<void*>(p_), 0, n * sizeof(T));
        return true;
    }
    PELMAP_INLINE bool push(const T& v)
    {
        if (PELMAP_UNLIKELY(n_ == cap_) && !reserve(n_ + 1))
            return false;
        p_[n_++] = v;
        return true;
    }
    // push into room reserved before: size() < capacity().
    PELMAP_INLINE void push_reserved(const T& v) { p_[n_++] = v; }
    // The first n elements, n <= capacity(), written or to be written
    // through data(), are the contents.
    void set_size(std::size_t n) { n_ = n; }
    void pop() { --n_; }
    void clear() { n_ = 0; }
    // Hands the block to the caller, who frees it with std::free; the
    // array is left empty.
    T* release()
    {
        static_assert(!aligned, "a block on a cache line is freed with free_aligned");
        T* q = p_;
        p_ = nullptr;
        n_ = cap_ = 0;
        return q;
    }
    void swap(array& o) noexcept
    {
        T* p = p_;
        p_ = o.p_;
        o.p_ = p;
        std::size_t t = n_;
        n_ = o.n_;
        o.n_ = t;
        t = cap_;
        cap_ = o.cap_;
        o.cap_ = t;
    }

    std::size_t size() const { return n_; }
    std::size_t capacity() const { return cap_; }
    bool empty() const { return n_ == 0; }
    T* data() { return p_; }
    const T* data() const { return p_; }
    T& operator[](std::size_t i) { return p_[i]; }
    const T& operator[](std::size_t i) const { return p_[i]; }
    T& back() { return p_[n_ - 1]; }
    T* begin() { return p_; }
    T* end() { return p_ + n_; }
    const T* begin() const { return p_; }
    const T* end() const { return p_ + n_; }

private:
    static void release_block(T* p)
    {
        if constexpr (aligned)
            free_aligned(p);
        else
            std::free(static_cast<void*>(p));
    }

    T* p_ = nullptr;
    std::size_t n_ = 0, cap_ = 0;
};

// ---- the owner of a mask ---------------------------------------------------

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
