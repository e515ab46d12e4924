// Cleaning and splitting keyword lines.
#include <gtest/gtest.h>

#include <string>

#include "lines/lines.h"

namespace dpx {
namespace {

TEST(SplitLine, Cases)
{
    struct {
        const char* line;
        std::size_t word_length;
        int result;
        std::string word;
        std::string rest;
    } cases[] = {
        {"", 16, 0, "", ""},
        {"\t \t  ", 16, 0, "", ""},
        {"word", 16, 1, "word", ""},
        {"  :Name   Basin A  ", 16, 2, ":Name", "Basin A"},
        {":xcount\t12", 16, 2, ":xcount", "12"},
        {"\t:year\t\t2004\t", 16, 2, ":year", "2004"},
        // quoted first item keeps its blanks and loses its quotes
        {"\"Basin A\"", 16, 1, "Basin A", ""},
        {"\"Basin A\"   rest  of it", 16, 2, "Basin A", "rest  of it"},
        {"\"a\tb\" c", 16, 2, "a b", "c"},
        {"\"a\"b", 16, 2, "a", "b"},
        {"\"\" x", 16, 2, "", "x"},
        // a quote never closed becomes a blank heading the word
        {"\"abc def", 16, 2, " abc", "def"},
        {"\"abc", 16, 1, " abc", ""},
        // the word is cut to the caller's length
        {"abcdefgh xy", 4, 2, "abcd", "xy"},
    };
    for (const auto& c : cases) {
        std::string word(c.word_length, '#');
        std::string rest(32, '#');
        EXPECT_EQ(split_line(c.line, word, rest), c.result) << c.line;
        EXPECT_EQ(word, fixed_text(c.word, c.word_length)) << c.line;
        EXPECT_EQ(rest, fixed_text(c.rest, 32)) << c.line;
        // Without copying the line: the same word (trailing blanks off) and rest.
        line_head head;
        EXPECT_EQ(split_line(c.line, head), c.result) << c.line;
        if (c.word.size() < c.word_length) {  // not cut
            EXPECT_EQ(head.word(), trim_right(c.word)) << c.line;
        }
        EXPECT_EQ(head.rest(), c.rest) << c.line;
    }
}

TEST(TakeKeywordLine, Cases)
{
    // Lines as a reader holds them: blank-padded to a long fixed length.
    struct {
        const char* line;
        int result;
        std::string keyword;
        std::string rest;
        std::string line_after;
    } cases[] = {
        {":XCount 12", 7, ":xcount", "12", ":XCount 12"},
        {"   :Name   Basin A  ", 5, ":name", "Basin A", ":Name   Basin A"},
        {"\t\t:Year\t2004\t\t", 5, ":year", "2004", ":Year 2004"},
        {" \t :a\tb \t", 2, ":a", "b", ":a b"},
        {":EndHeader", 10, ":endheader", "", ":EndHeader"},
        {"\"quoted\" word", 0, "", "", "\"quoted\" word"},
        {"  # comment", 0, "", "", "# comment"},
        {"\t  \t", 0, "", "", ""},
        {"", 0, "", "", ""},
        {"  x:y", 0, "", "", "x:y"},
    };
    for (const auto& c : cases) {
        const std::string text = c.line;
        // The line's used length may reach past its text, as a record's
        // trailing blanks do.
        for (std::size_t used : {text.size(), text.size() + 7}) {
            std::string line = fixed_text(c.line, 200);
            std::string keyword(20, '#');
            const std::string keyword_before = keyword;
            std::string_view rest = "#";
            EXPECT_EQ(take_keyword_line(line, used, keyword, rest), c.result) << c.line;
            EXPECT_EQ(rest, c.rest) << c.line;
            EXPECT_EQ(line, fixed_text(c.line_after, 200)) << c.line;
            // A line that is no keyword line leaves the keyword as it was.
            EXPECT_EQ(keyword, c.result == 0 ? keyword_before : fixed_text(c.keyword, 20)) << c.line;
        }
    }
}

TEST(LineFunctions, TabsAndCase)
{
    struct {
        std::string text;
        bool tabs_changed;
        std::string after_tabs;
    } tab_cases[] = {
        {"a\tb\t  ", true, "a b   "},
        {"ab  ", false, "ab  "},
        {"    ", false, "    "},
    };
    for (auto c : tab_cases) {
        std::string t = c.text;
        EXPECT_EQ(tabs_to_blanks(t), c.tabs_changed) << c.text;
        EXPECT_EQ(t, c.after_tabs) << c.text;
    }

    struct {
        std::string text;
        bool changed;
        std::string lower;
    } case_cases[] = {
        {":AttributeName ", true, ":attributename "},
        {"AZ@[`{\xc4", true, "az@[`{\xc4"},  // only A to Z change
        {"abc 12", false, "abc 12"},
        {"   ", false, "   "},
    };
    for (auto c : case_cases) {
        std::string t = c.text;
        EXPECT_EQ(to_lower_case(t), c.changed) << c.text;
        EXPECT_EQ(t, c.lower) << c.text;
    }
}

TEST(LineFunctions, NumericText)
{
    struct {
        const char* text;
        bool numeric;
    } numeric_cases[] = {
        {"1.2.3", true}, {"+-", true},   {"", true},     {"    ", true},  {"-12.5  ", true},
        {"1e5", false},  {"1.5D3", false}, {" 12", false}, {"1,2", false}, {"x", false},
    };
    for (const auto& c : numeric_cases) EXPECT_EQ(is_numeric_text(c.text), c.numeric) << '"' << c.text << '"';
}

}  // namespace
}  // namespace dpx
