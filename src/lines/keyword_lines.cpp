// Keyword lines: cleaning a line read from a keyword file and splitting it
// into its keyword, its first word and the rest.
#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

#include "lines/lines.h"

namespace dpx {

namespace {

bool is_blank_or_tab(char c) { return c == ' ' || c == '\t'; }

/// Assigns `src` to the fixed-length text `dst`, tabs becoming blanks; with
/// `lead_blank` a blank stands in front of `src`.
void put_text(std::string& dst, std::string_view src, bool lead_blank = false)
{
    std::size_t k = 0;
    if (lead_blank && k < dst.size()) dst[k++] = ' ';
    for (std::size_t i = 0; i < src.size() && k < dst.size(); ++i, ++k) dst[k] = src[i] == '\t' ? ' ' : src[i];
    std::fill(dst.begin() + static_cast<std::ptrdiff_t>(k), dst.end(), ' ');
}

/// `s` without leading blanks and tabs.
std::string_view skip_blanks(std::string_view s)
{
    std::size_t i = 0;
    while (i < s.size() && is_blank_or_tab(s[i])) ++i;
    return s.substr(i);
}

}  // namespace

std::string_view keyword_text(std::string_view keyword, int keyword_length)
{
    const std::size_t n = std::min(keyword.size(), static_cast<std::size_t>(std::max(keyword_length, 0)));
    return trim_right(keyword.substr(0, n));
}

namespace {

/// A line split as split_line splits it: the first word (from the line;
/// `lead_blank` when a blank stands in front of it) and the rest, both
/// parts of the line.
struct line_parts {
    std::string_view word;
    bool lead_blank = false;
    std::string_view rest;
    int result = 0;
};

line_parts split_parts(std::string_view line)
{
    // Tabs count as blanks; the line is taken left-adjusted and trimmed.
    std::size_t end = len_trim(line);
    while (end > 0 && line[end - 1] == '\t') end = len_trim(line.substr(0, end - 1));
    const std::string_view text = skip_blanks(line.substr(0, end));
    if (text.empty()) return {};

    // First blank, found before any quote is removed.
    std::size_t blank = 0;
    while (blank < text.size() && !is_blank_or_tab(text[blank])) ++blank;
    const bool has_blank = blank < text.size();

    if (text[0] == '"') {
        const std::size_t close = text.find('"', 1);
        if (close != std::string_view::npos)
            return {text.substr(1, close - 1), false, skip_blanks(text.substr(close + 1)),
                    close + 1 == text.size() ? 1 : 2};
        // Never closed: the quote turns into a blank that heads the word.
        if (!has_blank) return {text.substr(1), true, {}, 1};
        return {text.substr(1, blank - 1), true, skip_blanks(text.substr(blank + 1)), 2};
    }
    if (!has_blank) return {text, false, {}, 1};
    return {text.substr(0, blank), false, skip_blanks(text.substr(blank + 1)), 2};
}

}  // namespace

int take_keyword_line(std::string& line, std::size_t used, std::string& keyword, std::string_view& rest)
{
    rest = {};
    // Past `used` the line holds only blanks: the rest of the work is done
    // on the text ahead of them.
    used = len_trim(std::string_view(line).substr(0, std::min(used, line.size())));
    tabs_to_blanks(line, used);
    used = adjust_left(line, used);
    if (used == 0 || line[0] != ':') return 0;
    const line_parts parts = split_parts(std::string_view(line).substr(0, used));
    put_text(keyword, parts.word, parts.lead_blank);
    rest = parts.rest;
    to_lower_case(keyword);
    return static_cast<int>(len_trim(keyword));
}

int split_line(std::string_view line, std::string& word, std::string& rest)
{
    const line_parts parts = split_parts(line);
    put_text(word, parts.word, parts.lead_blank);
    put_text(rest, parts.rest);
    return parts.result;
}

int split_line(std::string_view line, line_head& head)
{
    const line_parts parts = split_parts(line);
    std::size_t k = 0;
    std::array<char, header_word_length>& b = head.buffer_;
    if (parts.lead_blank) b[k++] = ' ';
    for (std::size_t i = 0; i < parts.word.size() && k < b.size(); ++i, ++k)
        b[k] = parts.word[i] == '\t' ? ' ' : parts.word[i];
    while (k > 0 && b[k - 1] == ' ') --k;
    head.word_length_ = k;
    head.rest_ = parts.rest;
    return parts.result;
}

bool tabs_to_blanks(std::string& text)
{
    return tabs_to_blanks(text, len_trim(text));
}

bool tabs_to_blanks(std::string& text, std::size_t used)
{
    bool changed = false;
    const std::size_t n = std::min(used, text.size());
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] == '\t') {
            text[i] = ' ';
            changed = true;
        }
    }
    return changed;
}

bool to_lower_case(std::string& text)
{
    bool changed = false;
    const std::size_t n = len_trim(text);
    for (std::size_t i = 0; i < n; ++i) {
        if (text[i] >= 'A' && text[i] <= 'Z') {
            text[i] = static_cast<char>(text[i] + 32);
            changed = true;
        }
    }
    return changed;
}

bool is_numeric_text(std::string_view text)
{
    return std::all_of(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(len_trim(text)), [](char c) {
        return (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.';
    });
}

bool equal_nocase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && starts_with_nocase(a, b);
}

bool starts_with_nocase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size()) return false;
    for (std::size_t k = 0; k < prefix.size(); ++k)
        if (std::tolower(static_cast<unsigned char>(text[k])) != std::tolower(static_cast<unsigned char>(prefix[k])))
            return false;
    return true;
}

}  // namespace dpx
