// Blank-padded texts. A fixed-length text is a std::string whose size is its
// length; unused characters are blanks.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace dpx {

/// `s` padded with blanks or cut to `length` characters.
std::string fixed_text(std::string_view s, std::size_t length);

/// `text` padded with blanks or cut to N characters, held in place: a
/// fixed_text for one record item, made without the heap.
template <std::size_t N>
class padded_text {
public:
    explicit padded_text(std::string_view text)
    {
        const std::size_t n = text.size() < N ? text.size() : N;
        std::memcpy(chars_, text.data(), n);
        std::memset(chars_ + n, ' ', N - n);
    }
    std::string_view view() const { return {chars_, N}; }

private:
    char chars_[N];
};

/// Assigns `src` to `dst`, padding or cutting to the length `dst` already has.
void assign_text(std::string& dst, std::string_view src);

/// Length without trailing blanks.
std::size_t len_trim(std::string_view s);

/// `s` without trailing blanks.
std::string_view trim_right(std::string_view s);

/// Comparison with the shorter text padded by blanks.
bool text_equal(std::string_view a, std::string_view b);

/// Moves the text left over its leading blanks, padding on the right.
void adjust_left(std::string& s);
/// As adjust_left(s), for a text that holds only blanks past `used`:
/// returns the length the text then uses (0 for a blank text).
std::size_t adjust_left(std::string& s, std::size_t used);

/// 1-based position of `sub` in `s`, 0 when absent.
std::size_t text_index(std::string_view s, std::string_view sub);

}  // namespace dpx
