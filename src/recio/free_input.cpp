// Free-format (list-directed) input: the tokenizer that splits a record into
// items, and the reading of numbers.
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <limits>
#include <string>
#include <system_error>

#include "connection.h"

namespace dpx {

using namespace detail;

namespace {

// Reads a list of values, separated by blanks or commas, into typed variables. read_free takes the
// first record of a unit and read_free_text takes a given text; both hand over to read_free_impl,
// which goes on to further records only when it has a connection. It finds one token for each
// element, converts it by the kind of the item, and leaves in last_free_read_ how the list ended.
// Values stored before a failure stay stored.
bool is_blank(char ch)
{
    return ch == ' ' || ch == '\t';
}

// Input text as a message shows it: at most 60 characters, and a byte that
// is no printable character as '?'.
std::string shown(std::string_view t)
{
    constexpr std::size_t most = 60;
    std::string s(t.substr(0, most));
    for (char& ch : s)
        if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f) ch = '?';
    if (t.size() > most) s += "...";
    return s;
}

// Takes an optional sign and decimal digits, nothing else; `v` is set only on success.
bool parse_int(std::string_view t, int& v)
{
    if (t.empty()) return false;
    std::size_t p = 0;
    bool neg = false;
    if (t[0] == '+' || t[0] == '-') {
        neg = t[0] == '-';
        p = 1;
    }
    if (p >= t.size()) return false;
    long long x = 0;
    for (; p < t.size(); ++p) {
        if (t[p] < '0' || t[p] > '9') return false;
        x = x * 10 + (t[p] - '0');
        // Checking after each digit keeps x far from overflow however long the token is. The bound
        // is one above the largest int so that "-2147483648" gets through; the same digits without
        // the minus are refused by the range check below.
        if (x > 2147483648LL) return false;
    }
    if (neg) x = -x;
    if (x > std::numeric_limits<int>::max() || x < std::numeric_limits<int>::min()) return false;
    v = static_cast<int>(x);
    return true;
}

// Rewrites the token into the form from_chars accepts, which has no leading plus and no 'd'
// exponent: "-1.5D+03" becomes "1.5e+03" with `neg` set, and gives -1500.
bool parse_real(std::string_view t, float& v)
{
    if (t.empty()) return false;
    // The number as from_chars takes it, in place for any usual token; a
    // longer one (digits without end) takes the heap.
    char small[80];
    std::string large;
    char* buf = small;
    // Each character of the token adds at most one to the buffer, so this size leaves room for the
    // closing NUL that strtof needs.
    if (t.size() >= sizeof small) {
        large.resize(t.size() + 1);
        buf = large.data();
    }
    std::size_t p = 0;
    bool neg = false;
    if (t[0] == '+' || t[0] == '-') {
        neg = t[0] == '-';
        p = 1;
    }
    std::size_t n = 0;
    std::size_t digits = 0;
    bool point = false;
    bool expo = false;
    std::size_t exp_digits = 0;
    for (; p < t.size(); ++p) {
        const char ch = t[p];
        if (ch >= '0' && ch <= '9') {
            (expo ? exp_digits : digits)++;
            buf[n++] = ch;
        } else if (ch == '.' && !point && !expo) {
            point = true;
            buf[n++] = ch;
        } else if (!expo && digits > 0 && (ch == 'e' || ch == 'E' || ch == 'd' || ch == 'D')) {
            expo = true;
            buf[n++] = 'e';
            // The exponent's sign is taken together with its letter, as a sign anywhere else ends
            // the scan and the token is then no number.
            if (p + 1 < t.size() && (t[p + 1] == '+' || t[p + 1] == '-')) buf[n++] = t[++p];
        } else {
            break;
        }
    }
    // At least one digit is needed, before or after the point: "5." and ".5" pass, "." does not.
    // An exponent letter needs digits too, so "1e" fails.
    if (p == t.size() && digits > 0 && (!expo || exp_digits > 0)) {
        float x = 0;
        auto [end, ec] = std::from_chars(buf, buf + n, x);
        if (end != buf + n) return false;
        // from_chars leaves x unchanged when the value is out of range, so the same characters are
        // converted again by strtof.
        if (ec == std::errc::result_out_of_range) {
            // too large: infinity; too small: zero (or the nearest tiny value)
            buf[n] = '\0';
            x = std::strtof(buf, nullptr);
        } else if (ec != std::errc()) {
            return false;
        }
        v = neg ? -x : x;
        return true;
    }
    // NaN and infinity, in any case
    std::string low;
    // Tokens that failed as digits also come here, with the sign skipped; anything but the words
    // below is refused.
    for (std::size_t k = neg || t[0] == '+' ? 1 : 0; k < t.size(); ++k)
        low += static_cast<char>(std::tolower(static_cast<unsigned char>(t[k])));
    if (low == "nan") {
        v = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
    if (low == "inf" || low == "infinity") {
        v = neg ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
        return true;
    }
    return false;
}

}  // namespace

// Reads an item list from `text` (c == nullptr: one internal record) or from
// the records of unit c, starting with `text` as its current record.
int io_system::read_free_impl(connection* c, std::string_view text, std::initializer_list<in_item> items, on_fail f)
{
    std::string_view rec = text;
    std::size_t p = 0;
    bool comma_ok = false;  // a comma now is the separator after a value
    std::string token;
    last_free_read_ = free_read_extent{};
    // For an internal text the message shows the text itself, and adds the last record read from a
    // unit when there is one, since the text may have come from it.
    auto where = [&]() -> std::string {
        std::string place = last_read_place();
        if (c) return place;
        if (place.empty()) return "the text '" + shown(trim_right(text)) + "'";
        return "the text '" + shown(trim_right(text)) + "' from " + place;
    };
    for (const in_item& item : items) {
        for (std::size_t e = 0; e < item.count(); ++e) {
            // find the next value
            bool null_value = false;
            while (true) {
                while (p < rec.size() && is_blank(rec[p])) ++p;
                if (p >= rec.size()) {
                    // Blank and empty records are passed over here until one holds something. An
                    // internal text has no next record, so running out ends the read with io_end.
                    if (!c || !take_record(*c, rec)) {
                        if (c)
                            return fail(f, io_end, nullptr,
                                        [&] { return "end of file reading a list of values after " + last_read_place(); });
                        return fail(f, io_end, nullptr, [&] { return "too few values in " + where(); });
                    }
                    note_read(*c);
                    // Counts the records taken beyond the one the call started with.
                    ++last_free_read_.records;
                    p = 0;
                    continue;
                }
                if (rec[p] == ',') {
                    ++p;
                    // The first comma after a value only separates; a further one stands for an
                    // omitted value. With "1,,3" and three integers, the second keeps its value
                    // and the third becomes 3. The flag outlasts a change of record, so a comma
                    // that opens the next record still belongs to the value before it.
                    if (comma_ok) {
                        comma_ok = false;
                        continue;
                    }
                    null_value = true;
                    break;
                }
                break;
            }
            if (null_value) continue;  // the variable keeps its value
            // The search above stops only on a character inside the record, so rec[p] is valid
            // here.
            if (rec[p] == '/') {  // the rest keep their values
                last_free_read_.ended_by_slash = true;
                return io_ok;
            }
            // take the token
            token.clear();
            bool quoted = false;
            if (rec[p] == '\'' || rec[p] == '"') {
                const char q = rec[p++];
                quoted = true;
                while (true) {
                    // In an internal text an open quote simply ends with the text, and what was
                    // gathered is the token.
                    if (p >= rec.size()) {
                        // A quoted text goes on in the next record, joined
                        // to it without a blank.
                        if (!c) break;
                        if (!take_record(*c, rec))
                            return fail(f, io_error, nullptr, [&] {
                                return "input error in " + where() + ": a quoted text is not closed before the end";
                            });
                        note_read(*c);
                        ++last_free_read_.records;
                        p = 0;
                        continue;
                    }
                    if (rec[p] == q) {
                        // A doubled quote stands for one quote character: 'it''s' gives it's. Both
                        // must be in the same record, as a quote that is the record's last
                        // character closes the text.
                        if (p + 1 < rec.size() && rec[p + 1] == q) {
                            token += q;
                            p += 2;
                            continue;
                        }
                        ++p;
                        break;
                    }
                    token += rec[p++];
                }
            } else {
                // A slash ends an unquoted token, so a text such as a/b has to be quoted to be
                // read whole. The token has at least one character, since blanks, commas and
                // slashes were dealt with before.
                const std::size_t s = p;
                while (p < rec.size() && !is_blank(rec[p]) && rec[p] != ',' && rec[p] != '/') ++p;
                token.assign(rec.substr(s, p - s));
            }
            comma_ok = true;
            bool ok = true;
            const char* expected = "";
            switch (item.k) {
            case in_item::kind::text:
                assign_text(*item.s, token);
                break;
            case in_item::kind::character:
                *item.c = token.empty() ? ' ' : token.front();
                break;
            case in_item::kind::integer:
                // A quoted token is refused for a number even if it holds only digits.
                ok = !quoted && parse_int(token, *item.i);
                expected = "an integer";
                break;
            case in_item::kind::real:
                ok = !quoted && parse_real(token, *item.r);
                expected = "a number";
                break;
            case in_item::kind::reals:
                ok = !quoted && parse_real(token, item.rs[e]);
                expected = "a number";
                break;
            }
            if (!ok)
                return fail(f, io_error, nullptr,
                            [&] { return "input error in " + where() + ": '" + shown(token) + "' is not " + expected; });
        }
    }
    // What the last record holds after the list: separators alone, or a
    // slash and what follows it, are nothing.
    for (; p < rec.size() && rec[p] != '/'; ++p) {
        // After two integers, "1 2 , / x" leaves nothing over, while "1 2 3" sets items_left at
        // the 3. This is no error: the read still returns io_ok.
        if (!is_blank(rec[p]) && rec[p] != ',') {
            last_free_read_.items_left = true;
            break;
        }
    }
    return io_ok;
}

// Takes the first record itself, so an end of file before any value is reported apart from one in
// the middle of the list.
int io_system::read_free(int unit, std::initializer_list<in_item> items, on_fail f)
{
    connection& c = unit_for_read(unit);
    std::string_view rec;
    if (!take_record(c, rec))
        return fail(f, io_end, &c, [&] { return "end of file reading record " + std::to_string(c.record + 1); });
    note_read(c);
    return read_free_impl(&c, rec, items, f);
}

int io_system::read_free_text(std::string_view text, std::initializer_list<in_item> items, on_fail f)
{
    return read_free_impl(nullptr, text, items, f);
}

}  // namespace dpx
