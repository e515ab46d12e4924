// The tables of the report's outputs and of the season's, made from the
// list in output_list.inc. Adding a file is its writer's own file and its
// line there.
#include <string>
#include <vector>

#include "report_output.h"

namespace dpx {

// Each output's maker, in the output's own file.
#define SURVEY_OUTPUT(maker) std::unique_ptr<survey_output> maker();
#define SEASON_OUTPUT(maker) std::unique_ptr<season_output> maker();
#include "report/output_list.inc"
#undef SURVEY_OUTPUT
#undef SEASON_OUTPUT

namespace {

using survey_maker = std::unique_ptr<survey_output> (*)();
using season_maker = std::unique_ptr<season_output> (*)();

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

}  // namespace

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

bool per_class(std::string_view name)
{
    return name.find('N') != std::string_view::npos;
}

std::string class_file(std::string_view name, int c)
{
    const std::size_t at = name.find('N');
    if (at == std::string_view::npos) return std::string(name);
    return std::string(name.substr(0, at)) + std::to_string(c) + std::string(name.substr(at + 1));
}

std::vector<std::string> file_list(const survey_model& m, const std::vector<survey_output*>& outputs)
{
    std::vector<std::string> files;
    for (const survey_output* o : outputs) {
        if (!per_class(o->name())) {
            files.push_back(std::string(o->name()));
            continue;
        }
        std::vector<int> with_file;
        for (const class_summary& c : m.classes)
            if (o->has_class_file(m, c)) with_file.push_back(c.number);
        const std::string_view name = o->name();
        if (with_file.size() > 1 && with_file.size() == m.classes.size())
            files.push_back(class_file(name, with_file.front()) + " ... " + class_file(name, with_file.back()));
        else
            for (int c : with_file) files.push_back(class_file(name, c));
    }
    return files;
}

std::vector<output_file> report_files()
{
    std::vector<output_file> files;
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
