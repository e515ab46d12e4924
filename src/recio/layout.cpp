// Layouts: parsing an edit-descriptor list once, and writing records from it.
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "format_engine.h"
#include "recio/recio.h"

namespace dpx {

namespace {

// Must not return: the checks in the layout constructor go straight on to read text[p] after
// calling it, so a return here would let them read past the end.
[[noreturn]] void bad_layout(std::string_view text, std::string_view why)
{
    stop_failure("dpx: internal error: layout " + std::string(text) + ": " + std::string(why));
}

// Tied to the fixed-size buffers in edit_fixed and edit_expo; raising it means checking that those
// still hold the longest field.
constexpr int max_decimals = 30;

// Leaves p on the first character that is not a digit. With no digit at p it consumes nothing and
// returns 0, so "f8." parses as zero decimals.
int read_number(std::string_view s, std::size_t& p)
{
    int n = 0;
    while (p < s.size() && std::isdigit(static_cast<unsigned char>(s[p]))) {
        n = n * 10 + (s[p] - '0');
        ++p;
    }
    return n;
}

}  // namespace

// Turns the text into a flat list of fields in one pass. Groups are not nested objects: an open
// and a close field hold each other's index in match. Commas only separate and leave no field, and
// reading stops at the parenthesis that closes the first one.
layout::layout(std::string_view text) : text_(text)
{
    std::size_t p = 0;
    // Skips spaces only; a tab ends up in the descriptor switch and is refused as unknown.
    auto skip_blanks = [&] {
        while (p < text.size() && text[p] == ' ') ++p;
    };
    skip_blanks();
    if (p >= text.size() || text[p] != '(') bad_layout(text, "must start with '('");
    ++p;
    std::vector<std::size_t> open;  // indices of unmatched group_open fields
    // Stays one above open.size(), because the outer parenthesis is counted here but gets no
    // field. That keeps open.back() valid whenever a closing parenthesis leaves depth above zero.
    int depth = 1;
    std::size_t last_top_group = std::string::npos;
    while (depth > 0) {
        skip_blanks();
        if (p >= text.size()) bad_layout(text, "unbalanced parentheses");
        const char c = text[p];
        if (c == ',') {
            ++p;
            continue;
        }
        if (c == ')') {
            ++p;
            --depth;
            if (depth == 0) break;
            field f = field::of(field::kind::group_close);
            f.match = static_cast<int>(open.back());
            // Must run before the push below, while fields_.size() is still the index the close
            // field will get. For "(2(i3))" the open field 0 gets match 2 and the close field 2
            // gets match 0.
            fields_[open.back()].match = static_cast<int>(fields_.size());
            open.pop_back();
            fields_.push_back(f);
            continue;
        }
        if (c == '/') {
            ++p;
            fields_.push_back(field::of(field::kind::slash));
            continue;
        }
        if (c == '\'' || c == '"') {
            field f = field::of(field::kind::literal);
            ++p;
            while (true) {
                if (p >= text.size()) bad_layout(text, "unclosed literal");
                if (text[p] == c) {
                    // A doubled quote stands for one quote character inside the literal, so
                    // 'it''s' yields it's; a single one ends it.
                    if (p + 1 < text.size() && text[p + 1] == c) {
                        f.literal += c;
                        p += 2;
                        continue;
                    }
                    ++p;
                    break;
                }
                f.literal += text[p++];
            }
            fields_.push_back(std::move(f));
            continue;
        }
        int repeat = 1;
        bool has_repeat = false;
        if (std::isdigit(static_cast<unsigned char>(c))) {
            repeat = read_number(text, p);
            has_repeat = true;
            skip_blanks();
            if (p >= text.size()) bad_layout(text, "repeat count without descriptor");
        }
        // Lower-cased so that "F8.2" and "f8.2" parse alike. p still points at the letter, and
        // each branch below steps over it.
        const char d = static_cast<char>(std::tolower(static_cast<unsigned char>(text[p])));
        if (d == '(') {
            ++p;
            field f = field::of(field::kind::group_open);
            f.repeat = repeat;
            // Overwritten by each group directly inside the outer parentheses, so the last one
            // wins. In "(a,2(i3),3(f5.1))" the fields are a, open, i, close, open, f, close, and
            // the index kept is 4.
            if (depth == 1) last_top_group = fields_.size();
            open.push_back(fields_.size());
            fields_.push_back(f);
            ++depth;
            continue;
        }
        if (d == 'x') {
            ++p;
            field f = field::of(field::kind::skip);
            // The number before x is a count of columns and goes into width, not repeat: "3x" is
            // one field of width 3.
            f.width = has_repeat ? repeat : 1;
            fields_.push_back(f);
            continue;
        }
        field f = field::of(field::kind::text);
        f.repeat = repeat;
        // -1 means that no point was given, which the check for f and e below must tell apart from
        // an explicit zero as in "f8.0".
        f.digits = -1;
        ++p;
        switch (d) {
        case 'a':
            f.k = field::kind::text;
            break;
        case 'i':
            f.k = field::kind::integer;
            break;
        case 'f':
            f.k = field::kind::fixed;
            break;
        case 'e':
            f.k = field::kind::expo;
            break;
        default:
            // p has already moved past the letter, so p - 1 names it, in the case it was written
            // in.
            bad_layout(text, std::string("unknown descriptor '") + text[p - 1] + "'");
        }
        if (p < text.size() && std::isdigit(static_cast<unsigned char>(text[p]))) f.width = read_number(text, p);
        if (p < text.size() && text[p] == '.') {
            ++p;
            f.digits = read_number(text, p);
        }
        if ((f.k == field::kind::fixed || f.k == field::kind::expo) && (f.width == 0 || f.digits < 0))
            bad_layout(text, "f and e need a width and decimals");
        // The editors build a field in a small stack buffer: more decimals
        // than this would not fit, and a 32-bit real has far fewer digits.
        if ((f.k == field::kind::fixed || f.k == field::kind::expo) && f.digits > max_decimals)
            bad_layout(text, "more than " + std::to_string(max_decimals) + " decimals");
        if (f.k == field::kind::integer && f.width == 0) bad_layout(text, "i needs a width");
        fields_.push_back(std::move(f));
    }
    // Without a group inside the outer parentheses, reversion_ keeps the value it had before
    // parsing.
    if (last_top_group != std::string::npos) {
        reversion_ = last_top_group;
    }
}

// Gives code outside this file the same failure as a parse error, quoting the text the layout was
// built from.
[[noreturn]] void layout_mismatch(const layout& fmt, std::string_view what)
{
    bad_layout(fmt.text(), what);
}

// ---------------------------------------------------------------------------
// Value editing

namespace {

// Indexed by the number of decimals, so it must reach as far as the d <= 9 test in fixed_digits.
// These powers are all exact in double.
constexpr double pow10_table[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9};

void put_asterisks(std::string& out, int w)
{
    out.append(static_cast<std::size_t>(w), '*');
}

// A value that is too long is replaced whole by asterisks, never cut, since a number missing
// digits would read as a different number.
void put_right(std::string& out, std::string_view s, int w)
{
    if (static_cast<int>(s.size()) > w) {
        put_asterisks(out, w);
        return;
    }
    out.append(static_cast<std::size_t>(w) - s.size(), ' ');
    out.append(s);
}

// Infinity and not-a-number in a field of width w.
void put_special(std::string& out, float v, int w)
{
    if (std::isnan(v)) {
        put_right(out, "NaN", w);
        return;
    }
    // The long form needs 9 columns whatever the sign, because "-Infinity" has 9 characters; at
    // width 8 a positive infinity is still "Inf". Below 3 columns, or 4 with the sign, put_right
    // gives asterisks.
    const bool neg = std::signbit(v);
    if (w >= 9)
        put_right(out, neg ? "-Infinity" : "Infinity", w);
    else
        put_right(out, neg ? "-Inf" : "Inf", w);
}

// The digits of |v| rounded to d decimals, ties to even, as "iii.fff"
// (integer part without leading zeros, possibly empty for zero).
// Returns the length written into buf.
std::size_t fixed_digits(float v, int d, char* buf, std::size_t cap)
{
    const double ax = std::fabs(static_cast<double>(v));
    if (d <= 9) {
        // A float times 10^d (d <= 9) is exact in double, so rounding the
        // product to an integer rounds the binary value correctly.
        const double scaled = ax * pow10_table[d];
        // Below 2^53, about 9.007e15, a double can hold every integer, so the rounded product is
        // exact and fits the 64-bit n. Larger products go to to_chars below.
        if (scaled < 9.0e15) {
            // Ties go to even in the default rounding mode: 0.125 with d = 2 scales to 12.5,
            // becomes 12 and gives ".12".
            auto n = static_cast<std::uint64_t>(std::nearbyint(scaled));
            char digits[24];
            auto [end, ec] = std::to_chars(digits, digits + sizeof digits, n);
            (void)ec;
            std::size_t nd = static_cast<std::size_t>(end - digits);
            std::size_t len = 0;
            // The last d digits of n are the decimals. For 3.25 with d = 1, n is 32 and the result
            // is "3.2".
            if (nd > static_cast<std::size_t>(d)) {
                const std::size_t ip = nd - static_cast<std::size_t>(d);
                std::memcpy(buf, digits, ip);
                len = ip;
                buf[len++] = '.';
                std::memcpy(buf + len, digits + ip, static_cast<std::size_t>(d));
                len += static_cast<std::size_t>(d);
            } else {
                buf[len++] = '.';
                // Restores the zeros that n lost in front: 0.0625 with d = 3 gives n = 62, two
                // digits, so one zero is added for ".062".
                for (std::size_t k = nd; k < static_cast<std::size_t>(d); ++k) buf[len++] = '0';
                std::memcpy(buf + len, digits, nd);
                len += nd;
            }
            return len;
        }
    }
    auto [end, ec] = std::to_chars(buf, buf + cap, std::fabs(v), std::chars_format::fixed, d);
    (void)ec;
    std::size_t len = static_cast<std::size_t>(end - buf);
    // to_chars writes no point at precision 0, while edit_fixed expects one in either path.
    if (d == 0) buf[len++] = '.';
    if (len > 1 && buf[0] == '0' && buf[1] == '.') {
        std::memmove(buf, buf + 1, len - 1);
        --len;
    }
    return len;
}

}  // namespace

// Tries the forms in order: with a zero before the point, without it, then wider than w if widen
// is set, then asterisks. With d = 2, -0.25 gives "-0.25" at width 5, "-.25" at width 4, and at
// width 3 either "-0.25" or "***". The sign comes from the sign bit, so -0.001 gives "-0.00".
void edit_fixed(std::string& out, float v, int w, int d, bool widen)
{
    if (!std::isfinite(v)) {
        put_special(out, v, w);
        return;
    }
    // The largest float has 39 integer digits; with the point and max_decimals decimals that is 70
    // characters, plus the two places kept in front.
    char buf[80];
    const std::size_t n = fixed_digits(v, d, buf + 2, sizeof buf - 2);
    // buf+2 holds "iii.fff" or ".fff"; make room for the sign and a zero.
    char* s = buf + 2;
    std::size_t len = n;
    const bool leading_zero_possible = (s[0] == '.');
    const bool neg = std::signbit(v);
    if (leading_zero_possible) {
        --s;
        *s = '0';
        ++len;
    }
    if (neg) {
        --s;
        *s = '-';
        ++len;
    }
    if (static_cast<int>(len) <= w) {
        out.append(static_cast<std::size_t>(w) - len, ' ');
        out.append(s, len);
        return;
    }
    if (leading_zero_possible && d > 0 && static_cast<int>(len) - 1 <= w) {
        // drop the optional zero before the point
        if (neg) {
            out.append(static_cast<std::size_t>(w) - (len - 1), ' ');
            out += '-';
            // s starts with the sign and the zero here, so s + 2 is the point. The sign has been
            // written separately.
            out.append(s + 2, len - 2);
        } else {
            out.append(s + 1, len - 1);
        }
        return;
    }
    if (widen) {
        out.append(s, len);
        return;
    }
    put_asterisks(out, w);
}

// Writes the mantissa as zero, point and d significant digits, so the exponent is one higher than
// in scientific notation. 12.5 with d = 3 becomes "0.125E+02"; width 8 drops the zero for
// ".125E+02", and width 7 gives asterisks.
void edit_expo(std::string& out, float v, int w, int d)
{
    if (!std::isfinite(v)) {
        put_special(out, v, w);
        return;
    }
    const bool neg = std::signbit(v);
    char mant[64];
    int exponent = 0;
    std::size_t nd = static_cast<std::size_t>(d);
    // Zero is kept apart because the shift by one below would give it the exponent +01 instead of
    // +00.
    if (v == 0.0f) {
        std::memset(mant, '0', nd);
    } else {
        char buf[64];
        // One digit stands before the point in scientific form, so d - 1 decimals give d digits in
        // all. Rounding here also settles a carry: 9.996 with d = 3 becomes "1.00e+01", hence
        // 0.100E+02.
        const int prec = d > 0 ? d - 1 : 0;
        auto [end, ec] = std::to_chars(buf, buf + sizeof buf, std::fabs(v), std::chars_format::scientific, prec);
        (void)ec;
        // buf: "D.DDDe+XX"
        std::size_t k = 0;
        std::size_t p = 0;
        while (buf + p < end && buf[p] != 'e') {
            if (buf[p] != '.') mant[k++] = buf[p];
            ++p;
        }
        int e = 0;
        // from_chars accepts a minus sign but not a plus, so the plus is stepped over.
        std::from_chars(buf + p + 1 + (buf[p + 1] == '+' ? 1 : 0), end, e);
        exponent = e + 1;
        nd = k;
        // to_chars still gives one digit at precision 0; with d = 0 it must not be printed.
        if (d == 0) nd = 0;
    }
    char body[96];
    std::size_t len = 0;
    if (neg) body[len++] = '-';
    // Position of the optional zero, after any sign, so that it can be closed over below if the
    // field is one column short.
    const std::size_t zero_at = len;
    body[len++] = '0';
    body[len++] = '.';
    std::memcpy(body + len, mant, nd);
    len += nd;
    const int ae = exponent < 0 ? -exponent : exponent;
    if (ae <= 99) {
        body[len++] = 'E';
        body[len++] = exponent < 0 ? '-' : '+';
        body[len++] = static_cast<char>('0' + ae / 10);
        body[len++] = static_cast<char>('0' + ae % 10);
    } else {
        body[len++] = exponent < 0 ? '-' : '+';
        body[len++] = static_cast<char>('0' + ae / 100);
        body[len++] = static_cast<char>('0' + ae / 10 % 10);
        body[len++] = static_cast<char>('0' + ae % 10);
    }
    if (static_cast<int>(len) <= w) {
        out.append(static_cast<std::size_t>(w) - len, ' ');
        out.append(body, len);
        return;
    }
    if (static_cast<int>(len) - 1 <= w) {
        std::memmove(body + zero_at, body + zero_at + 1, len - zero_at - 1);
        out.append(body, len - 1);
        return;
    }
    put_asterisks(out, w);
}

// m is the least number of digits and a negative m sets none: -7 with w = 6 and m = 3 gives "
// -007". A number too wide for w becomes asterisks.
void edit_integer(std::string& out, long long v, int w, int m)
{
    char digits[32];
    // Negated as unsigned, since the most negative long long has no positive counterpart and
    // negating it directly would overflow.
    const unsigned long long a = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    auto [end, ec] = std::to_chars(digits, digits + sizeof digits, a);
    (void)ec;
    std::size_t nd = static_cast<std::size_t>(end - digits);
    char body[48];
    std::size_t len = 0;
    if (v < 0) body[len++] = '-';
    // With m = 0 a zero prints as blanks. This test comes before the free-format one, so callers
    // that want "0" must pass another m.
    if (m == 0 && v == 0) {
        out.append(static_cast<std::size_t>(w), ' ');
        return;
    }
    if (w <= 0) {  // free format: the number at its own width
        out.append(body, len);
        out.append(digits, nd);
        return;
    }
    for (std::size_t k = nd; m > 0 && k < static_cast<std::size_t>(m) && len < 40; ++k) body[len++] = '0';
    std::memcpy(body + len, digits, nd);
    len += nd;
    put_right(out, std::string_view(body, len), w);
}

// Short text is set to the right and long text keeps its left part: at width 5 "abc" gives "
// abc", at width 4 "abcdef" gives "abcd". Width 0 writes the text as it is.
void edit_text(std::string& out, std::string_view s, int w)
{
    if (w == 0) {
        out.append(s);
        return;
    }
    const auto uw = static_cast<std::size_t>(w);
    if (s.size() >= uw) {
        out.append(s.substr(0, uw));
    } else {
        out.append(uw - s.size(), ' ');
        out.append(s);
    }
}

// ---------------------------------------------------------------------------
// Free-format output

void free_real(std::string& out, float v)
{
    char buf[64];
    // Map coordinates and snow values read best in fixed point; only very
    // large or very small magnitudes take an exponent.
    const float a = std::fabs(v);
    // Infinity and not-a-number fail these comparisons and so take the general form.
    const bool plain = a == 0.0f || (a >= 1.0e-4f && a < 1.0e15f);
    auto [end, ec] = plain ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed)
                           : std::to_chars(buf, buf + sizeof buf, v);
    (void)ec;
    std::string_view s(buf, static_cast<std::size_t>(end - buf));
    out.append(s);
    // Keeps a whole number recognizable as a real: 1500 becomes "1500.0". The letters catch an
    // exponent, "inf" and "nan", which must not get a suffix.
    if (s.find_first_of(".eni") == std::string_view::npos) out.append(".0");
}

// Appends to record, starting with a blank. A number is set off from what precedes it, while
// neighbouring texts join directly: "x=", 5, "m" gives " x= 5 m", and "a", "b" gives " ab".
void format_free(std::initializer_list<out_item> items, std::string& record)
{
    record += ' ';
    bool after_number = false;
    auto number_gap = [&] {
        // back() needs a non-empty record, which the leading blank guarantees.
        if (record.back() != ' ') record += ' ';
    };
    for (const out_item& it : items) {
        switch (it.k) {
        case out_item::kind::text:
            if (after_number && !it.s.empty() && it.s.front() != ' ') record += ' ';
            record.append(it.s);
            after_number = false;
            break;
        case out_item::kind::integer:
            number_gap();
            // Width 0 takes the number's own width, and -1 keeps a zero from being blanked.
            edit_integer(record, it.i, 0, -1);
            after_number = true;
            break;
        case out_item::kind::real:
            number_gap();
            free_real(record, it.r);
            after_number = true;
            break;
        case out_item::kind::reals:
            for (float v : it.rs) {
                number_gap();
                free_real(record, v);
            }
            // An empty run writes nothing, so the state left by the item before it stands.
            after_number = !it.rs.empty() || after_number;
            break;
        case out_item::kind::integers:
            for (int v : it.is) {
                number_gap();
                edit_integer(record, v, 0, -1);
            }
            after_number = !it.is.empty() || after_number;
            break;
        }
    }
}

// ---------------------------------------------------------------------------
// Records from a layout

void format_records(const layout& fmt, std::initializer_list<out_item> items, std::vector<std::string>& records)
{
    std::string rec;
    // The callback copies the finished record before clearing the shared buffer. New records go
    // after any already in the vector.
    run_layout(fmt, items, rec, [&](std::string& r) {
        records.push_back(r);
        r.clear();
    });
}

std::string write_text(const layout& fmt, std::initializer_list<out_item> items)
{
    std::vector<std::string> records;
    format_records(fmt, items, records);
    // Only the first record is returned; further ones from a slash or a repeated layout are
    // dropped.
    return records.empty() ? std::string() : records.front();
}

}  // namespace dpx
