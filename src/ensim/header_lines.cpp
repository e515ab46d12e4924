// Header line layer: the functions that clean and split keyword lines, the
// initial header values and the handler of the generic r2c keywords.
#include <algorithm>
#include <iterator>
#include <string>

#include "ensim.h"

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

bool is_latlong(const coord_sys& coords)
{
    std::string projection = coords.projection;
    to_lower_case(projection);
    return trim_right(projection) == "latlong";
}

bool is_r2c_name(std::string_view file_name)
{
    const std::string_view name = trim_right(file_name);
    if (name.size() < 3) return false;
    std::string tail(name.substr(name.size() - 3));
    to_lower_case(tail);
    return tail == "r2c";
}

void init_shd_header(shd_header& header)
{
    ensim_header& e = header.r2c.ensim;
    for (std::string* text : {&e.file_type, &e.application, &e.written_by, &e.creation_date, &e.data_type,
                              &e.version, &e.name})
        assign_text(*text, "Unknown");
    e.attribute_count = 0;

    r2c_header& r = header.r2c;
    assign_text(r.coords.projection, "Cartesian");
    assign_text(r.coords.ellipsoid, "Unknown");
    r.coords.zone = 0;
    r.xcount = 0;
    r.ycount = 0;
    r.xdelta = 0.0f;
    r.ydelta = 0.0f;
    r.xorigin = 0.0f;
    r.yorigin = 0.0f;
    r.angle = 0.0f;
    r.unitconversion = 1.0f;
    assign_text(r.surveydate, "Unknown");
    assign_text(r.surveytime, "Unknown");

    header.nominalgridsize_al = 0.0f;
    header.contourinterval = 0.0f;
    header.elevconversion = 1.0f;
    header.classcount = 0;
    header.numriverclasses = 0;
    header.totalnumofgrids = 0;
    header.numgridsinbasin = 0;
    header.debuggridno = 0;
}

namespace {

/// ":filetype": the type word must be r2c, the second word ascii or binary.
int parse_file_type(io_system& io, ensim_header& e, std::string_view value_text)
{
    static const layout one_text("(a)");
    static const layout two_texts("(2a)");
    static const layout three_texts("(3a)");

    std::string word(header_word_length, ' ');
    std::string rest(value_text.size(), ' ');
    if (split_line(value_text, word, rest) == 0) return -1;
    assign_text(e.file_type, word);
    if (!text_equal(word, "r2c")) {
        io.write(6, one_text, {"ERROR in file: "});
        io.write(6, three_texts, {"Expected: r2c", " Found: ", word});
        return -1;
    }

    const std::string value = rest;
    if (split_line(value, word, rest) == 0) return -1;
    to_lower_case(word);
    if (text_equal(word, "ascii")) {
        e.file_format = 0;
    } else if (text_equal(word, "binary")) {
        e.file_format = 1;
    } else {
        io.write(6, two_texts, {" Stopped: ", "invalid file format"});
        return -1;
    }
    return 1;
}

/// ":attributename": a number, then the attribute's name.
int parse_attribute_name(io_system& io, ensim_header& e, std::string_view value_text)
{
    static const layout four_texts("(4a)");

    line_head head;
    if (split_line(value_text, head) == 0) return -1;
    if (!is_numeric_text(head.word())) {
        io.write(6, four_texts, {"Read '", head.word(), "'", " but expected a number"});
        return -1;
    }

    if (e.attribute_count >= max_attributes) {
        const std::string place = io.last_read_place();
        stop_failure("Too many :AttributeName lines in the header: " + std::to_string(e.attribute_count + 1) +
                     ", at most " + std::to_string(max_attributes) + " are allowed" +
                     (place.empty() ? std::string() : " (" + place + ")"));
    }
    const int n = ++e.attribute_count;
    if (e.attributes.size() < static_cast<std::size_t>(n)) e.attributes.resize(static_cast<std::size_t>(n));
    attribute_info& entry = e.attributes[static_cast<std::size_t>(n - 1)];
    io.read_free_text(head.word(), {entry.number});

    line_head name;
    if (split_line(head.rest(), name) == 0) return -1;
    io.read_free_text(name.word(), {entry.name});
    return 1;
}

}  // namespace

int parse_r2c_keyword(io_system& io, r2c_header& header, std::string_view keyword, int keyword_length,
                      std::string_view value_text)
{
    ensim_header& e = header.ensim;
    const std::string_view key = keyword_text(keyword, keyword_length);
    if (key == ":filetype") return parse_file_type(io, e, value_text);
    if (key == ":attributename") return parse_attribute_name(io, e, value_text);

    // Every other keyword reads the first word of its value into one field.
    static constexpr std::string_view names[] = {
        ":xcount", ":ycount", ":xdelta", ":ydelta", ":xorigin", ":yorigin", ":angle",
        ":unitconversion", ":surveydate", ":surveytime",
        ":application", ":writtenby", ":creationdate", ":datatype", ":version", ":name",
        ":projection", ":ellipsoid", ":zone",
    };
    const auto at = std::find(std::begin(names), std::end(names), key);
    if (at == std::end(names)) return 0;
    line_head head;
    if (split_line(value_text, head) == 0) return -1;
    // The fields, in the order of the names.
    const in_item targets[] = {
        header.xcount, header.ycount, header.xdelta, header.ydelta, header.xorigin, header.yorigin, header.angle,
        header.unitconversion, header.surveydate, header.surveytime,
        e.application, e.written_by, e.creation_date, e.data_type, e.version, e.name,
        header.coords.projection, header.coords.ellipsoid, header.coords.zone,
    };
    static_assert(std::size(targets) == std::size(names));
    io.read_free_text(head.word(), {targets[at - std::begin(names)]});
    return 1;
}

}  // namespace dpx
