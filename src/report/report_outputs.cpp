// The tables of the report's outputs and of the season's, made from the
// list in output_list.inc. Adding a file is its writer's own file and its
// line there.
#include <string>
#include <vector>

#include "report/report_output.h"

namespace dpx {

// Each output's maker, in the output's own file.
#define SURVEY_OUTPUT(maker) std::unique_ptr<survey_output> maker();
// These declarations sit in dpx itself, before the unnamed namespace opens: inside it they would
// have internal linkage and no longer name the makers defined in the outputs' own files.
#define SEASON_OUTPUT(maker) std::unique_ptr<season_output> maker();
#include "report/output_list.inc"
#undef SURVEY_OUTPUT
#undef SEASON_OUTPUT

namespace {

using survey_maker = std::unique_ptr<survey_output> (*)();
using season_maker = std::unique_ptr<season_output> (*)();

// Each survey line of the list becomes one function pointer and each season line nothing, so the
// table's order is the list's order, which survey_outputs() and report_files() pass on. An array
// cannot be empty, so the list needs at least one survey output.
constexpr survey_maker survey_makers[] = {
#define SURVEY_OUTPUT(maker) maker,
#define SEASON_OUTPUT(maker)
#include "report/output_list.inc"
#undef SURVEY_OUTPUT
#undef SEASON_OUTPUT
};

constexpr season_maker season_makers[] = {
#define SURVEY_OUTPUT(maker)
#define SEASON_OUTPUT(maker) maker,
#include "report/output_list.inc"
#undef SURVEY_OUTPUT
#undef SEASON_OUTPUT
};

// The files drawn with Cairo or written with GDAL, and the NetCDF cubes,
// whether this build has them or not, in the order of the list.
enum class needs { graphics, netcdf };
// An output named in the list with the file it writes, so that its name is known without making a
// writer.
struct optional_file {
    std::string_view name;
    needs what;
};
// Plain outputs expand to nothing in both tables below; these two definitions stay in force until
// the second one is done.
#define SURVEY_OUTPUT(maker)
#define SEASON_OUTPUT(maker)
#define GRAPHIC_SEASON_OUTPUT(maker, file)
#define CUBE_SEASON_OUTPUT(maker, file)
// The comma belongs to the entry, so lines of the list that expand to nothing leave no stray
// separators between entries.
#define GRAPHIC_SURVEY_OUTPUT(maker, file) optional_file{file, needs::graphics},
#define CUBE_SURVEY_OUTPUT(maker, file) optional_file{file, needs::netcdf},
constexpr optional_file optional_survey_files[] = {
#include "report/output_list.inc"
};
#undef GRAPHIC_SURVEY_OUTPUT
#undef CUBE_SURVEY_OUTPUT
// The roles are swapped for the second reading of the list: survey entries vanish and season
// entries become elements. Each macro is undefined first, since redefining one with a different
// body is an error.
#define GRAPHIC_SURVEY_OUTPUT(maker, file)
#define CUBE_SURVEY_OUTPUT(maker, file)
#undef GRAPHIC_SEASON_OUTPUT
#undef CUBE_SEASON_OUTPUT
#define GRAPHIC_SEASON_OUTPUT(maker, file) optional_file{file, needs::graphics},
#define CUBE_SEASON_OUTPUT(maker, file) optional_file{file, needs::netcdf},
constexpr optional_file optional_season_files[] = {
#include "report/output_list.inc"
};
#undef SURVEY_OUTPUT
#undef SEASON_OUTPUT
#undef GRAPHIC_SURVEY_OUTPUT
#undef GRAPHIC_SEASON_OUTPUT
#undef CUBE_SURVEY_OUTPUT
#undef CUBE_SEASON_OUTPUT

// Both answers are constants of the build, so a file's kind alone decides whether it is left out.
bool built(needs what)
{
    return what == needs::graphics ? report_graphics : report_netcdf;
}

// The table's length is deduced from the array reference, so the survey and season tables, of
// different lengths, share one function.
template <std::size_t n>
std::vector<std::string_view> files_needing(const optional_file (&files)[n], needs what)
{
    std::vector<std::string_view> names;
    for (const optional_file& f : files)
        if (f.what == what) names.push_back(f.name);
    return names;
}

// Empty when the build has both kinds, in which case left_out_lines() gives no lines either.
template <std::size_t n>
std::vector<std::string_view> files_not_built(const optional_file (&files)[n])
{
    std::vector<std::string_view> names;
    for (const optional_file& f : files)
        if (!built(f.what)) names.push_back(f.name);
    return names;
}

/// Whether `name` is an optional file that needs `what`.
bool needs_of(std::string_view name, needs what)
{
    // Both tables are searched because left_out_lines() is handed bare names, which may be the
    // report's or the season's.
    for (const optional_file& f : optional_survey_files)
        if (f.name == name && f.what == what) return true;
    for (const optional_file& f : optional_season_files)
        if (f.name == name && f.what == what) return true;
    return false;
}

}  // namespace

// The makers run anew on each call, so no writer's state carries over from one report to the next;
// the caller owns the writers.
std::vector<std::unique_ptr<survey_output>> survey_outputs()
{
    std::vector<std::unique_ptr<survey_output>> list;
    for (survey_maker make : survey_makers) list.push_back(make());
    return list;
}

std::vector<std::unique_ptr<season_output>> season_outputs()
{
    std::vector<std::unique_ptr<season_output>> list;
    for (season_maker make : season_makers) list.push_back(make());
    return list;
}

std::vector<std::string_view> graphic_report_files()
{
    return files_needing(optional_survey_files, needs::graphics);
}

std::vector<std::string_view> graphic_season_files()
{
    return files_needing(optional_season_files, needs::graphics);
}

std::vector<std::string_view> cube_report_files()
{
    return files_needing(optional_survey_files, needs::netcdf);
}

std::vector<std::string_view> cube_season_files()
{
    return files_needing(optional_season_files, needs::netcdf);
}

std::vector<std::string_view> report_files_left_out()
{
    return files_not_built(optional_survey_files);
}

std::vector<std::string_view> season_files_left_out()
{
    return files_not_built(optional_season_files);
}

std::vector<std::string> left_out_lines(const std::vector<std::string_view>& files)
{
    if (files.empty()) return {};
    std::string names;
    bool graphic = false, cube = false;
    for (std::size_t i = 0; i < files.size(); ++i) {
        // Three names join as "a, b and c", two as "a and b". The test for the first name comes
        // before that for the last, so a single name gets no "and".
        names += std::string(i == 0 ? "" : i + 1 == files.size() ? " and " : ", ") + std::string(files[i]);
        graphic = graphic || needs_of(files[i], needs::graphics);
        cube = cube || needs_of(files[i], needs::netcdf);
    }
    // The libraries named follow from the kinds among `files`; names found in neither table fall
    // to the last choice, "GDAL and Cairo".
    const std::string without = graphic && cube ? "GDAL, Cairo and netCDF" : cube ? "netCDF" : "GDAL and Cairo";
    // One parenthesis spans both lines: it opens in the first and closes in the second, so they
    // must stay together and in this order.
    return {"(not written by this build, made without " + without + " as the Windows build is:",
            " " + names + "; dpx-report on Linux writes them)"};
}

namespace {

// What marks an output of one file per class: its name holds "classN", the N
// standing for the class's number.
constexpr std::string_view per_class_marker = "classN";

}  // namespace

bool per_class(std::string_view name)
{
    return name.find(per_class_marker) != std::string_view::npos;
}

std::string class_file(std::string_view name, int c)
{
    const std::size_t at = name.find(per_class_marker);
    if (at == std::string_view::npos) return std::string(name);
    // The index of the N itself, the marker's last character. For "classN.png" the marker starts
    // at 0 and is 6 long, so n is 5: "class", the number, then ".png" from index 6.
    const std::size_t n = at + per_class_marker.size() - 1;
    return std::string(name.substr(0, n)) + std::to_string(c) + std::string(name.substr(n + 1));
}

// has_file() and has_class_file() are asked here, so the model must already hold every class.
// applies() is not asked: `outputs` is taken as already chosen.
std::vector<std::string> file_list(const survey_model& m, const std::vector<survey_output*>& outputs)
{
    std::vector<std::string> files;
    for (const survey_output* o : outputs) {
        if (!per_class(o->name())) {
            if (o->has_file(m)) files.push_back(std::string(o->name()));
            continue;
        }
        std::vector<int> with_file;
        for (const class_summary& c : m.classes)
            if (o->has_class_file(m, c)) with_file.push_back(c.number);
        const std::string_view name = o->name();
        // A range is written only when it hides no gap: with four classes that all have a file,
        // "class1.png ... class4.png", but if class 3 has none, the three names one by one. The
        // ends are the first and last in the model's order, so the classes must stand in ascending
        // number.
        if (with_file.size() > 1 && with_file.size() == m.classes.size())
            files.push_back(class_file(name, with_file.front()) + " ... " + class_file(name, with_file.back()));
        else
            for (int c : with_file) files.push_back(class_file(name, c));
    }
    return files;
}

std::vector<std::string> file_list(const season_model& m, const std::vector<season_output*>& outputs)
{
    // The season lists a file per class as a range, even of one class.
    const int classes = m.surveys.empty() ? 0 : static_cast<int>(m.surveys.front().classes.size());
    std::vector<std::string> files;
    // The range runs from 1 to the first survey's class count, not over the classes' own numbers,
    // so it relies on surveys sharing classes numbered from 1. Three classes give
    // "class1_season.png ... class3_season.png".
    for (const season_output* o : outputs)
        files.push_back(per_class(o->name()) ? class_file(o->name(), 1) + " ... " + class_file(o->name(), classes)
                                             : std::string(o->name()));
    return files;
}

std::vector<output_file> report_files()
{
    std::vector<output_file> files;
    // Writers are made only to be asked for their texts and are destroyed after the loop; the
    // names and descriptions are copied into strings so that they do not depend on them.
    for (const auto& o : survey_outputs()) files.push_back({std::string(o->name()), std::string(o->description())});
    return files;
}

std::vector<output_file> season_files()
{
    std::vector<output_file> files;
    for (const auto& o : season_outputs()) files.push_back({std::string(o->name()), std::string(o->description())});
    return files;
}

}  // namespace dpx
