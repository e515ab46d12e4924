// Keyword lines: the functions that clean and split the lines of the
// keyword files (the event file and the EnSim headers) into a keyword, its
// words and the rest. Below both readers; needs only the record layer's
// texts.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "recio/recio.h"

namespace dpx {

/// Working lengths of keyword lines: a line and the rest after its keyword,
/// and a keyword or a value word.
constexpr std::size_t header_line_length = 4096;
constexpr std::size_t header_word_length = 128;

/// The first `keyword_length` characters of `keyword` without trailing
/// blanks: the text a keyword table's names are compared with.
std::string_view keyword_text(std::string_view keyword, int keyword_length);

/// Prepares a line read from a keyword file, of which only the first `used`
/// characters may be other than blanks: tabs become blanks and the text
/// moves left over its leading blanks. When it then starts with ':', splits
/// it into the lower-cased `keyword` and the `rest` (left-adjusted and
/// trimmed, a part of `line`) and returns the keyword's trimmed length; for
/// any other line returns 0, with `rest` empty and `keyword` as it was.
int take_keyword_line(std::string& line, std::size_t used, std::string& keyword, std::string_view& rest);

/// Splits `line` into its first word and the rest (left-adjusted); a first
/// word in double quotes loses them. `word` and `rest` keep the lengths they
/// have (blank-padded or cut). Returns 0 for a blank line, 1 for a single
/// item, 2 for an item and a rest.
int split_line(std::string_view line, std::string& word, std::string& rest);

/// A line's first word and rest as split_line makes them, without copying
/// the line: the word, as a `word` of header_word_length characters would
/// hold it but without its trailing blanks, in a buffer of its own; the
/// rest, left-adjusted and trimmed, as a part of the line (it may hold
/// tabs).
class line_head {
public:
    line_head() = default;
    line_head(const line_head&) = delete;
    line_head& operator=(const line_head&) = delete;

    std::string_view word() const { return {buffer_.data(), word_length_}; }
    std::string_view rest() const { return rest_; }

private:
    friend int split_line(std::string_view line, line_head& head);
    std::array<char, header_word_length> buffer_;
    std::size_t word_length_ = 0;
    std::string_view rest_;
};

/// split_line into `head`; the same results.
int split_line(std::string_view line, line_head& head);

/// Replaces every tab up to the trimmed length by a blank; true if any was.
bool tabs_to_blanks(std::string& text);
/// As tabs_to_blanks(text), for a text that holds only blanks past `used`.
bool tabs_to_blanks(std::string& text, std::size_t used);

/// Lower-cases A-Z up to the trimmed length; true if any character changed.
bool to_lower_case(std::string& text);

/// True when every character up to the trimmed length is a digit, '+', '-'
/// or '.'; true for a blank text.
bool is_numeric_text(std::string_view text);

/// Whether `a` and `b` are the same text, A-Z and a-z taken as the same.
bool equal_nocase(std::string_view a, std::string_view b);

/// Whether `text` starts with `prefix`, A-Z and a-z taken as the same.
bool starts_with_nocase(std::string_view text, std::string_view prefix);

}  // namespace dpx
