// Arrays created with a guard: a request too large for the machine fails
// cleanly instead of exhausting it.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <span>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace dpx {

/// Number of elements of a rows x cols array: 0 when either is not positive,
/// SIZE_MAX when the product does not fit.
std::size_t element_count(long long rows, long long cols);

/// Largest array the layer will try to create, in bytes: the memory the
/// system can still give, less what the arrays made before may still take
/// as they are written, so that a request that could never fit, alone or
/// beside the arrays made before it, fails cleanly instead of exhausting the
/// machine. The environment variable DPX_ARRAY_LIMIT_MB, when it holds a
/// positive whole number of MiB, is the limit instead (a harness or a shared
/// machine that must spend less).
std::size_t max_array_bytes();

/// Whether an array of `count` elements of `element_size` bytes stays within
/// max_array_bytes(). An array of up to one MiB (the least limit the
/// environment can set) always fits and costs no system call; for a larger
/// one the system is asked for the memory already in RAM only when the
/// answer depends on it.
bool array_fits(std::size_t count, std::size_t element_size);

/// An array of `n` elements of a plain type that start as zero bytes. The
/// storage comes from the system as untouched zero pages, so creating even a
/// huge array costs nothing until its elements are written: memory goes
/// only to the pages a run writes. A copy writes every element.
template <class T>
class zeroed_array {
    static_assert(std::is_trivially_copyable_v<T> && std::is_trivially_destructible_v<T>);

public:
    zeroed_array() = default;
    zeroed_array(const zeroed_array& o)
    {
        if (!allocate(o.n_)) throw std::bad_alloc();
        if (n_) std::memcpy(p_, o.p_, n_ * sizeof(T));
    }
    zeroed_array& operator=(const zeroed_array& o)
    {
        if (this != &o) *this = zeroed_array(o);
        return *this;
    }
    zeroed_array(zeroed_array&& o) noexcept : p_(std::exchange(o.p_, nullptr)), n_(std::exchange(o.n_, 0)) {}
    zeroed_array& operator=(zeroed_array&& o) noexcept
    {
        if (this != &o) {
            release();
            p_ = std::exchange(o.p_, nullptr);
            n_ = std::exchange(o.n_, 0);
        }
        return *this;
    }
    ~zeroed_array() { std::free(p_); }

    /// Frees the elements; the array is empty afterwards.
    void release()
    {
        std::free(p_);
        p_ = nullptr;
        n_ = 0;
    }
    /// Replaces the elements by `n` zero elements; false, leaving the array
    /// empty, when the system cannot give them.
    bool allocate(std::size_t n)
    {
        release();
        if (n == 0) return true;
        // calloc takes a large block straight from the system as fresh
        // mappings, which read as zeros without being written.
        p_ = static_cast<T*>(std::calloc(n, sizeof(T)));
        if (!p_) return false;
        n_ = n;
        return true;
    }

    T* data() { return p_; }
    const T* data() const { return p_; }
    std::size_t size() const { return n_; }
    bool empty() const { return n_ == 0; }
    T* begin() { return p_; }
    T* end() { return p_ + n_; }
    const T* begin() const { return p_; }
    const T* end() const { return p_ + n_; }
    T& operator[](std::size_t i) { return p_[i]; }
    const T& operator[](std::size_t i) const { return p_[i]; }
    T& front() { return p_[0]; }
    const T& front() const { return p_[0]; }
    T& back() { return p_[n_ - 1]; }
    const T& back() const { return p_[n_ - 1]; }

private:
    T* p_ = nullptr;
    std::size_t n_ = 0;
};

/// Creates `a` with `n` zero elements. Returns false, leaving `a` empty,
/// when the array cannot be created (too large for this machine or out of
/// memory).
template <class T>
bool try_create(zeroed_array<T>& a, std::size_t n);

/// Resizes `v` to `n` elements set to `fill`. Returns false, leaving `v`
/// empty, when the array cannot be created (too large for this machine or
/// out of memory).
template <class T>
bool try_create(std::vector<T>& v, std::size_t n, const T& fill = T{});

/// Makes room for `n` elements in `v`, keeping what it holds. False, with
/// `v` unchanged, when the room cannot be had.
template <class T>
bool try_reserve(std::vector<T>& v, std::size_t n);

/// Resizes `v` to `n` elements, keeping what it holds (new elements are
/// value-initialised). False, with `v` unchanged, when it cannot grow.
template <class T>
bool try_resize(std::vector<T>& v, std::size_t n);

/// A grid of 32-bit reals, `rows` x `cols`, indexed from 1, row index first.
struct real_grid {
    int rows = 0;
    int cols = 0;
    zeroed_array<float> data;

    /// Creates the grid with every element 0. False when it cannot be made.
    bool create(int rows_, int cols_);
    float& operator()(int row, int col) { return data[index(row, col)]; }
    float operator()(int row, int col) const { return data[index(row, col)]; }
    /// The elements of one row, columns 1 … cols.
    std::span<float> row(int r) { return {data.data() + index(r, 1), static_cast<std::size_t>(cols)}; }
    std::span<const float> row(int r) const { return {data.data() + index(r, 1), static_cast<std::size_t>(cols)}; }

private:
    std::size_t index(int row, int col) const
    {
        return static_cast<std::size_t>(row - 1) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(col - 1);
    }
};

template <class T>
bool try_create(std::vector<T>& v, std::size_t n, const T& fill)
{
    v.clear();
    if (!array_fits(n, sizeof(T))) return false;
    try {
        v.assign(n, fill);
    } catch (const std::bad_alloc&) {
        v.clear();
        v.shrink_to_fit();
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

template <class T>
bool try_create(zeroed_array<T>& a, std::size_t n)
{
    a.release();
    if (!array_fits(n, sizeof(T))) return false;
    return a.allocate(n);
}

template <class T>
bool try_reserve(std::vector<T>& v, std::size_t n)
{
    if (n <= v.capacity()) return true;
    if (!array_fits(n, sizeof(T))) return false;
    try {
        v.reserve(n);
    } catch (const std::bad_alloc&) {
        return false;
    } catch (const std::length_error&) {
        return false;
    }
    return true;
}

template <class T>
bool try_resize(std::vector<T>& v, std::size_t n)
{
    if (!try_reserve(v, n)) return false;
    v.resize(n);
    return true;
}

}  // namespace dpx
