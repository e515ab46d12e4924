// The report folder's transaction: built as FOLDER.partial-PID, put in place
// of any earlier folder by two renames under a lock.
#include "report/report_folder.h"

#include <algorithm>
#include <system_error>

namespace dpx {

namespace {

/// The name beside `p` made of its name and `suffix`.
std::filesystem::path beside(const std::filesystem::path& p, const std::string& suffix)
{
    std::filesystem::path q = p;
    q += suffix;
    return q;
}

}  // namespace

report_folder::report_folder(io_system& io, const std::string& folder)
    : io_(io),
      named_(folder),
      final_(io.host_path(folder)),
      shown_(final_.lexically_relative(io.host_path(".")).generic_string())
{
    std::replace(named_.begin(), named_.end(), '\\', '/');
    const std::string suffix = ".partial-" + std::to_string(process_id());
    building_name_ = folder + suffix;
    building_ = beside(final_, suffix);
    {
        file_lock lock;
        take_lock(lock);
        clear_what_killed_runs_left();
    }
    std::error_code ec;
    std::filesystem::remove_all(building_, ec);  // an earlier process's of this id
    std::filesystem::create_directory(building_, ec);
    if (ec) stop_failure("dpx-report: cannot create the report folder " + shown_ + ": " + ec.message());
    made_ = true;
}

report_folder::~report_folder()
{
    std::error_code ec;
    if (made_) std::filesystem::remove_all(building_, ec);
}

// The lock is on the folder the report folders are in: a lock file there
// would be a file written outside the report folder.
void report_folder::take_lock(file_lock& lock) const
{
    lock.take_folder(final_.parent_path());
}

void report_folder::clear_what_killed_runs_left()
{
    std::error_code ec;
    const std::filesystem::path earlier = beside(final_, ".earlier");
    if (std::filesystem::exists(earlier, ec)) {
        // Set aside by a run that ended before its own report took the
        // place: put back, or dropped when a report took it after all.
        if (std::filesystem::exists(final_, ec))
            std::filesystem::remove_all(earlier, ec);
        else
            std::filesystem::rename(earlier, final_, ec);
    }
    const std::string name = final_.filename().string();
    const std::string stem = name + ".partial";
    for (std::filesystem::directory_iterator it(final_.parent_path(), ec), last; !ec && it != last; it.increment(ec)) {
        const std::string entry = it->path().filename().string();
        const long long pid = process_id_after(entry, stem);
        // FOLDER.partial is what earlier versions built in.
        const bool stale = entry == stem || (pid > 0 && pid != process_id() && !process_running(pid));
        std::error_code gone;
        if (stale && it->is_directory(gone)) std::filesystem::remove_all(it->path(), gone);
    }
}

void report_folder::commit()
{
    file_lock lock;
    take_lock(lock);
    clear_what_killed_runs_left();
    std::error_code ec;
    const std::filesystem::path earlier = beside(final_, ".earlier");
    const bool had_one = std::filesystem::exists(final_, ec);
    if (had_one) {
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
