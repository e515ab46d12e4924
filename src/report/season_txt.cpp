// season.txt: the season's summary, written and printed.
#include <memory>
#include <string>
#include <vector>

#include "common/file_numbers.h"
#include "report/report_output.h"

namespace dpx {

namespace {

class season_txt final : public season_output {
public:
    std::string_view name() const override { return "season.txt"; }
    std::string_view description() const override { return "what it prints here"; }
    void write(const season_model& m, report_folder& folder) override
    {
        const std::vector<season_survey>& season = m.surveys;
        std::vector<std::string> lines;
        lines.push_back("Season of " + std::to_string(season.size()) + " survey" + (season.size() == 1 ? "" : "s") +
                        ", " + season.front().shown + " to " + season.back().shown);
        if (m.choice != method_choice{})
            lines.push_back(field("distributed by", m.choice.automatic
                                                        ? "per survey and class, the method of least leave-one-out "
                                                          "error (season.csv names it)"
                                                        : std::string(method_name(m.choice.kind))));
        for (const season_survey& s : season)
            lines.push_back(field(s.shown, std::to_string(s.stations.ng) + " stations, basin SWE " +
                                               (s.total.known ? fixed(s.total.swe_mm, 1) + " mm"
                                                              : std::string("not known"))));
        lines.push_back("");
        append_warnings(lines, m.warnings);
        lines.push_back("");
        std::string files;
        for (const std::string& name : m.files) files += (files.empty() ? "" : ", ") + name;
        lines.push_back("Season in " + folder.shown() + "/: " + files);
        for (const std::string& line : left_out_lines(season_files_left_out())) lines.push_back(line);
        write_and_print(folder.io(), season_file_unit, folder.file(std::string(name())), lines);
    }
};

}  // namespace

std::unique_ptr<season_output> season_txt_output()
{
    return std::make_unique<season_txt>();
}

}  // namespace dpx
