// Header line layer: the r2c predicates, the initial header values and the
// handler of the generic r2c keywords.
#include <algorithm>
#include <iterator>
#include <string>

#include "common/file_numbers.h"
#include "ensim/ensim.h"

namespace dpx {

bool is_latlong(std::string_view projection)
{
    return equal_nocase(trim_right(projection), "latlong");
}

bool is_r2c_name(std::string_view file_name)
{
    // The blanks that pad a name are dropped first: "swe.R2C   " gives the tail "R2C", lower-cased
    // to "r2c". No dot is asked for, so a bare "r2c" passes too.
    const std::string_view name = trim_right(file_name);
    // Without this test size() - 3 would wrap around for a shorter name and substr would throw.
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
    // Only the count goes back to 0. Entries already in the vector stay there, and
    // parse_attribute_name fills them again from the first.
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
    // A header with no :unitconversion line keeps this 1, not the 0 of the field's own
    // initializer. The same holds for elevconversion below.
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
    // Stored ahead of the test, so a refused file still leaves the type it declared in the header.
    assign_text(e.file_type, word);
    if (!text_equal(word, "r2c")) {
        io.write(console_records_unit, one_text, {"ERROR in file: "});
        io.write(console_records_unit, three_texts, {"Expected: r2c", " Found: ", word});
        return -1;
    }

    // The second split writes its remainder into rest, so it must read from a copy and not from
    // rest itself.
    const std::string value = rest;
    if (split_line(value, word, rest) == 0) return -1;
    to_lower_case(word);
    if (text_equal(word, "ascii")) {
        e.file_format = 0;
    } else if (text_equal(word, "binary")) {
        e.file_format = 1;
    } else {
        io.write(console_records_unit, two_texts, {" Stopped: ", "invalid file format"});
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
        io.write(console_records_unit, four_texts, {"Read '", head.word(), "'", " but expected a number"});
        return -1;
    }

    // Tested before the count is raised: with 1000 entries kept, the next line stops the run and
    // the message names 1001.
    if (e.attribute_count >= max_attributes) {
        const std::string place = io.last_read_place();
        stop_failure("Too many :AttributeName lines in the header: " + std::to_string(e.attribute_count + 1) +
                     ", at most " + std::to_string(max_attributes) + " are allowed" +
                     (place.empty() ? std::string() : " (" + place + ")"));
    }
    // Entries follow the order of the lines, not the number on them: lines numbered 3 and then 1
    // fill elements 0 and 1, and each keeps its own number in entry.number. The entry is counted
    // before its name is read, so a line that ends after the number returns -1 with the entry
    // already added.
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
    // This comes ahead of the split, so an unknown keyword gives 0 even when it has no value, and
    // the caller can tell it from a known keyword whose value is missing (-1).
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
    // Names and fields are paired by position alone: ":ydelta" is found at index 3, and targets[3]
    // is header.ydelta. The assertion catches an entry added to one list only, but not two entries
    // swapped, so change both lists together.
    static_assert(std::size(targets) == std::size(names));
    io.read_free_text(head.word(), {targets[at - std::begin(names)]});
    return 1;
}

}  // namespace dpx
