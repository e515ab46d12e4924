// Rows of reals written straight into blocks of records.
//
// The weight listing and the result grid are hundreds of millions of f5.2
// and f5.1 fields. Their text depends only on the value rounded to
// hundredths or tenths, so the dedicated path rounds the value the way the
// general editor does (the float times 10^d is exact in double; it is
// rounded to an integer, ties to even) and takes the text from that integer.
// Both rounding steps are monotonic, so the text changes only where the
// rounded integer does: the tests compare the two paths on both sides of
// every such step (f5.2 from -9.99 to 99.99), and over every float of
// 0 … 1 for f5.2.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "format_engine.h"
#include "recio/recio.h"

namespace dpx {

namespace {

/// x rounded to an integer, ties to even, for 0 <= x < 2^31: the sum
/// x + 2^52 has no bits for fractions, so the addition rounds x there
/// (round to nearest even, the default mode) and the integer stands in the
/// low bits of the sum's significand.
inline std::uint32_t round_to_integer(double x)
{
    constexpr double two52 = 0x1p52;
    return static_cast<std::uint32_t>(std::bit_cast<std::uint64_t>(x + two52));
}

/// f5.2 fields of -1 … 1: the five characters for each hundredth, the
/// magnitudes 0 … 1 at 0 … 100 and their negatives ("-0.00" … "-1.00") at
/// 101 … 201, in eight bytes so that one store writes them (the three
/// after them are written over by what follows).
constexpr std::uint32_t negative_hundredths = 101;
constexpr auto hundredths_table = [] {
    std::array<std::array<char, 8>, 2 * negative_hundredths> t{};
    for (std::uint32_t n = 0; n < negative_hundredths; ++n) {
        const std::array<char, 8> field = {' ', static_cast<char>('0' + n / 100), '.', static_cast<char>('0' + n / 10 % 10),
                                           static_cast<char>('0' + n % 10), ' ', ' ', ' '};
        t[n] = field;
        t[negative_hundredths + n] = field;
        t[negative_hundredths + n][0] = '-';
    }
    return t;
}();

/// The same fields after one blank, in the same eight bytes: six
/// characters, then two written over by what follows.
constexpr auto gapped_hundredths_table = [] {
    std::array<std::array<char, 8>, 2 * negative_hundredths> t{};
    for (std::size_t n = 0; n < t.size(); ++n) {
        t[n][0] = ' ';
        for (std::size_t k = 0; k < 7; ++k) t[n][k + 1] = hundredths_table[n][k];
    }
    return t;
}();

/// Bytes a field may write beyond its five characters.
constexpr std::size_t field_slack = 3;

constexpr std::uint32_t bits_of_one = 0x3f800000u;    // 1.0f
constexpr std::uint32_t bits_of_999 = 0x4479c000u;    // 999.0f
constexpr std::uint32_t bits_of_99 = 0x42c60000u;     // 99.0f
constexpr std::uint32_t bits_of_100 = 0x42c80000u;    // 100.0f
constexpr std::uint32_t sign_bit = 0x80000000u;

static_assert(std::bit_cast<std::uint32_t>(1.0f) == bits_of_one);
static_assert(std::bit_cast<std::uint32_t>(999.0f) == bits_of_999);
static_assert(std::bit_cast<std::uint32_t>(99.0f) == bits_of_99);
static_assert(std::bit_cast<std::uint32_t>(100.0f) == bits_of_100);

/// f5.2 for -9.99 … 99.99 (both zeros too; -0 shows its sign): writes five
/// characters (and three scratch bytes after them) and returns true; false
/// for any other value, writing nothing. The weights of 0 … 1 take the
/// table; kriging weights, which may be negative or above 1, the digits.
inline bool put_hundredths(float v, char* out)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    if (bits <= bits_of_one) {
        const std::uint32_t n = round_to_integer(static_cast<double>(v) * 100.0);
        std::memcpy(out, hundredths_table[n].data(), 8);
        return true;
    }
    const std::uint32_t magnitude = bits & ~sign_bit;
    const bool negative = bits != magnitude;
    if (magnitude > bits_of_100) return false;  // too wide, or not a number
    const std::uint32_t n = round_to_integer(static_cast<double>(std::fabs(v)) * 100.0);
    if (n > (negative ? 999u : 9999u)) return false;
    out[4] = static_cast<char>('0' + n % 10);
    out[3] = static_cast<char>('0' + n / 10 % 10);
    out[2] = '.';
    out[1] = static_cast<char>('0' + n / 100 % 10);
    out[0] = negative ? '-' : n >= 1000 ? static_cast<char>('0' + n / 1000) : ' ';
    return true;
}

/// f5.1 for -99 <= v <= 999 (both zeros too): five characters, or false.
inline bool put_tenths(float v, char* out)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(v);
    const std::uint32_t magnitude = bits & ~sign_bit;
    const bool negative = bits != magnitude;
    if (magnitude > (negative ? bits_of_99 : bits_of_999)) return false;  // too wide, or not a number
    std::uint32_t n = round_to_integer(static_cast<double>(std::fabs(v)) * 10.0);
    out[4] = static_cast<char>('0' + n % 10);
    out[3] = '.';
    n /= 10;
    int at = 2;
    do {
        out[at--] = static_cast<char>('0' + n % 10);
        n /= 10;
    } while (n != 0);
    if (negative) out[at--] = '-';
    while (at >= 0) out[at--] = ' ';
    return true;
}

#if defined(__SSE2__)
/// f5.2 for four values at a time, while all four are -1 … 1 (kriging
/// weights may be below 0): the scalar operations of put_hundredths in the
/// four lanes (the magnitude widened to double, times 100, plus 2^52, each
/// rounding as it does there; a negative value, -0 too, takes its sign's
/// half of the table). Stops before the first four that hold another
/// value, or fewer than four.
template <std::size_t gap>
char* put_hundredths_fours(char* out, const float* values, std::size_t count, std::size_t& k)
{
    static_assert(gap <= 1);
    constexpr auto& table = gap == 0 ? hundredths_table : gapped_hundredths_table;
    constexpr std::size_t field = 5 + gap;
    const __m128i one = _mm_set1_epi32(static_cast<int>(bits_of_one));
    const __m128i magnitude_bits = _mm_set1_epi32(static_cast<int>(~sign_bit));
    const __m128i negative_half = _mm_set1_epi32(static_cast<int>(negative_hundredths));
    const __m128d hundred = _mm_set1_pd(100.0);
    const __m128d two52 = _mm_set1_pd(0x1p52);
    alignas(16) std::uint32_t n[4];
    for (; k + 4 <= count; k += 4) {
        const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(values + k));
        // Read as signed integers, a magnitude above 1 (or not a number) is
        // above the bits of 1, and a negative float is below 0.
        const __m128i magnitude = _mm_and_si128(bits, magnitude_bits);
        if (_mm_movemask_epi8(_mm_cmpgt_epi32(magnitude, one)) != 0) break;
        const __m128i half = _mm_and_si128(_mm_cmplt_epi32(bits, _mm_setzero_si128()), negative_half);
        const __m128 v = _mm_castsi128_ps(magnitude);
        const __m128d low = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(v), hundred), two52);
        const __m128d high = _mm_add_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(v, v)), hundred), two52);
        // Each integer stands in the low half of its sum.
        const __m128i low_n = _mm_shuffle_epi32(_mm_castpd_si128(low), _MM_SHUFFLE(3, 3, 2, 0));
        const __m128i high_n = _mm_shuffle_epi32(_mm_castpd_si128(high), _MM_SHUFFLE(3, 3, 2, 0));
        _mm_store_si128(reinterpret_cast<__m128i*>(n), _mm_add_epi32(_mm_unpacklo_epi64(low_n, high_n), half));
        std::memcpy(out, table[n[0]].data(), 8);
        std::memcpy(out + field, table[n[1]].data(), 8);
        std::memcpy(out + 2 * field, table[n[2]].data(), 8);
        std::memcpy(out + 3 * field, table[n[3]].data(), 8);
        out += 4 * field;
    }
    return out;
}
#endif

/// f5.2 fields, each after `gap` blanks (none or one), from `*done` on,
/// four at a time where it can; as put_run.
template <std::size_t gap>
char* put_hundredths_run(char* out, const float* values, std::size_t count, std::size_t* done)
{
    std::size_t k = *done;
    while (k < count) {
#if defined(__SSE2__)
        out = put_hundredths_fours<gap>(out, values, count, k);
#endif
        // The last values, or the four with one outside 0 … 1: one by one,
        // then four at a time again, up to a value no field of five takes.
        const std::size_t stop = std::min(count, k + 4);
        for (; k < stop; ++k) {
            if constexpr (gap == 1) *out = ' ';
            if (!put_hundredths(values[k], out + gap)) break;
            out += 5 + gap;
        }
        if (k < stop) break;
    }
    *done = k;
    return out;
}

/// Writes fields of `values` from `*done` on at `out`, each after `gap`
/// blanks, while `put` takes them; returns the end of what was written and
/// leaves in `*done` the index of the first value it did not take.
template <bool (*put)(float, char*)>
char* put_run(char* out, const float* values, std::size_t count, std::size_t gap, std::size_t* done)
{
    std::size_t k = *done;
    if (gap == 0) {
        for (; k < count && put(values[k], out); ++k) out += 5;
    } else {
        for (; k < count; ++k) {
            std::memset(out, ' ', gap);
            if (!put(values[k], out + gap)) break;
            out += gap + 5;
        }
    }
    *done = k;
    return out;
}

[[noreturn]] void not_a_row_layout(const layout& fmt)
{
    layout_mismatch(fmt, "not a row of reals, (n<field>) or (n(mx,<field>))");
}

}  // namespace

real_rows::real_rows(const layout& fmt) : widen_(fmt.widens())
{
    using fk = layout::field::kind;
    const auto& f = fmt.fields();
    const layout::field* value = nullptr;
    if (f.size() == 1 && (f[0].k == fk::fixed || f[0].k == fk::expo)) {
        value = &f[0];
        per_record_ = static_cast<std::size_t>(f[0].repeat);
    } else if (f.size() == 4 && f[0].k == fk::group_open && f[1].k == fk::skip &&
               (f[2].k == fk::fixed || f[2].k == fk::expo) && f[2].repeat == 1 && f[3].k == fk::group_close) {
        value = &f[2];
        per_record_ = static_cast<std::size_t>(f[0].repeat);
        gap_ = static_cast<std::size_t>(f[1].width);
    } else {
        not_a_row_layout(fmt);
    }
    if (per_record_ == 0) not_a_row_layout(fmt);
    width_ = value->width;
    decimals_ = value->digits;
    if (value->k == fk::expo)
        path_ = path::expo;
    else if (width_ == 5 && decimals_ == 2)
        path_ = path::hundredths;
    else if (width_ == 5 && decimals_ == 1)
        path_ = path::tenths;
    else
        path_ = path::fixed;
}

void real_rows::append(std::string& block, std::span<const float> values) const
{
    const float* v = values.data();
    const std::size_t n = values.size();
    std::size_t k = 0;
    do {
        const std::size_t record_stop = n - k > per_record_ ? k + per_record_ : n;
        if (path_ == path::hundredths && gap_ <= 1) {
            // Fields are made in a small buffer and appended, so that the
            // block is written once, not first filled and then written over.
            constexpr std::size_t chunk = 256;
            char fields[chunk * 6 + field_slack];
            while (k < record_stop) {
                const std::size_t stop = std::min(record_stop, k + chunk);
                char* const end = gap_ == 0 ? put_hundredths_run<0>(fields, v, stop, &k)
                                            : put_hundredths_run<1>(fields, v, stop, &k);
                block.append(fields, static_cast<std::size_t>(end - fields));
                if (k < stop) {
                    // A value the dedicated path does not take.
                    block.append(gap_, ' ');
                    edit_fixed(block, v[k], width_, decimals_, widen_);
                    ++k;
                }
            }
        } else if (path_ == path::hundredths || path_ == path::tenths) {
            while (k < record_stop) {
                // Room for the rest of the record on the dedicated path.
                std::size_t at = block.size();
                block.resize(at + (record_stop - k) * (gap_ + 5) + field_slack);
                char* const start = block.data() + at;
                char* const end = path_ == path::hundredths
                                      ? put_run<put_hundredths>(start, v, record_stop, gap_, &k)
                                      : put_run<put_tenths>(start, v, record_stop, gap_, &k);
                at += static_cast<std::size_t>(end - start);
                block.resize(at);
                if (k < record_stop) {
                    // A value the dedicated path does not take.
                    block.append(gap_, ' ');
                    edit_fixed(block, v[k], width_, decimals_, widen_);
                    ++k;
                }
            }
        } else {
            for (; k < record_stop; ++k) {
                block.append(gap_, ' ');
                if (path_ == path::expo)
                    edit_expo(block, v[k], width_, decimals_);
                else
                    edit_fixed(block, v[k], width_, decimals_, widen_);
            }
        }
        block.append(record_end);
    } while (k < n);
}

}  // namespace dpx
