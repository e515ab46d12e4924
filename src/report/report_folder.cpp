// The report folder's transaction: built as folder.partial, put in place of
// any earlier folder by two renames.
#include "report/report_folder.h"

#include <algorithm>
#include <system_error>

namespace dpx {

report_folder::report_folder(io_system& io, const std::string& folder)
    : io_(io),
      building_name_(building(folder)),
      named_(folder),
      final_(io.host_path(folder)),
      shown_(final_.lexically_relative(io.host_path(".")).generic_string())
{
    std::replace(named_.begin(), named_.end(), '\\', '/');
    building_ = final_;
    building_ += ".partial";
    std::error_code ec;
    std::filesystem::remove_all(building_, ec);  // what a run that was killed left
    std::filesystem::create_directory(building_, ec);
    if (ec) stop_failure("dpx-report: cannot create the report folder " + shown_ + ": " + ec.message());
    made_ = true;
}

report_folder::~report_folder()
{
    std::error_code ec;
    if (made_) std::filesystem::remove_all(building_, ec);
}

void report_folder::commit()
{
    std::error_code ec;
    std::filesystem::path earlier = final_;
    earlier += ".earlier";
    const bool had_one = std::filesystem::exists(final_, ec);
    if (had_one) {
        std::filesystem::remove_all(earlier, ec);
        std::filesystem::rename(final_, earlier, ec);
        if (ec) stop_failure("dpx-report: cannot replace the report folder " + shown_ + ": " + ec.message());
    }
    std::filesystem::rename(building_, final_, ec);
    if (ec) {
        std::error_code back;
        if (had_one) std::filesystem::rename(earlier, final_, back);
        stop_failure("dpx-report: cannot put the report folder " + shown_ + " in place: " + ec.message() +
                     (had_one && !back ? "; the earlier report is kept" : ""));
    }
    made_ = false;
    if (had_one) std::filesystem::remove_all(earlier, ec);
}

}  // namespace dpx
