// Blank-padded texts.
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "recio/texts.h"

namespace dpx {

std::string fixed_text(std::string_view s, std::size_t length)
{
    std::string out(length, ' ');
    s.copy(out.data(), std::min(length, s.size()));
    return out;
}

void assign_text(std::string& dst, std::string_view src)
{
    const std::size_t n = std::min(dst.size(), src.size());
    // src may alias dst: copy before padding
    if (n > 0) std::char_traits<char>::move(dst.data(), src.data(), n);
    std::fill(dst.begin() + static_cast<std::ptrdiff_t>(n), dst.end(), ' ');
}

std::size_t len_trim(std::string_view s)
{
    // Padded texts end in long runs of blanks: pass over them 64 and then 8
    // characters at a time.
    std::size_t n = s.size();
#if defined(__SSE2__)
    const __m128i blanks = _mm_set1_epi8(' ');
    while (n >= 64) {
        const char* p = s.data() + n - 64;
        const __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), blanks);
        const __m128i b = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), blanks);
        const __m128i c = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), blanks);
        const __m128i d = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), blanks);
        if (_mm_movemask_epi8(_mm_and_si128(_mm_and_si128(a, b), _mm_and_si128(c, d))) != 0xFFFF) break;
        n -= 64;
    }
#endif
    constexpr std::uint64_t eight_blanks = 0x2020202020202020ull;
    while (n >= 8) {
        std::uint64_t word;
        std::memcpy(&word, s.data() + n - 8, sizeof word);
        if (word != eight_blanks) break;
        n -= 8;
    }
    while (n > 0 && s[n - 1] == ' ') --n;
    return n;
}

std::string_view trim_right(std::string_view s)
{
    return {s.data(), len_trim(s)};
}

bool text_equal(std::string_view a, std::string_view b)
{
    // Keyword tables compare one text with dozens of others: most differ in
    // length, which settles it without comparing a character.
    const std::size_t n = len_trim(a);
    return n == len_trim(b) && std::string_view(a.data(), n) == std::string_view(b.data(), n);
}

void adjust_left(std::string& s)
{
    if (s.empty() || s.front() != ' ') return;
    adjust_left(s, len_trim(s));
}

std::size_t adjust_left(std::string& s, std::size_t used)
{
    used = std::min(used, s.size());
    const std::size_t first = std::min(std::string_view(s).substr(0, used).find_first_not_of(' '), used);
    if (first == used) return 0;  // a blank text is left as it is
    if (first > 0) {
        std::char_traits<char>::move(s.data(), s.data() + first, used - first);
        std::fill(s.begin() + static_cast<std::ptrdiff_t>(used - first), s.begin() + static_cast<std::ptrdiff_t>(used),
                  ' ');
    }
    return used - first;
}

std::size_t text_index(std::string_view s, std::string_view sub)
{
    const std::size_t p = s.find(sub);
    return p == std::string_view::npos ? 0 : p + 1;
}

}  // namespace dpx
