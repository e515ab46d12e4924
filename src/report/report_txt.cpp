// report.txt: the summary, written and printed.
#include <memory>

#include "common/file_numbers.h"
#include "report/report_output.h"

namespace dpx {

namespace {

// Forms the summary's lines from the survey model once and hands that one list to both the file
// and the console, when run_report calls write() before the folder's commit.
class report_txt final : public survey_output {
public:
    // Also names the file that write() makes, so a change here renames it.
    std::string_view name() const override { return "report.txt"; }
    std::string_view description() const override { return "what it prints here"; }
    void write(const survey_model& m, report_folder& folder) override
    {
        write_and_print(folder.io(), report_summary_unit, folder.file(std::string(name())), summary_lines(m));
    }
};

}  // namespace

std::unique_ptr<survey_output> report_txt_output()
{
    return std::make_unique<report_txt>();
}

}  // namespace dpx
