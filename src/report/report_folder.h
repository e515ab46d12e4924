// The folder a report is written into, built under a name of its own and put
// in place whole.
#pragma once

#include <filesystem>
#include <string>

#include "recio/host_process.h"
#include "report/report.h"

namespace dpx {

/// The report folder, built under a name of its own beside where it goes
/// (FOLDER.partial-PID: two runs at once never share one) and put in place
/// whole by commit(): until then an earlier report there stays as it was,
/// and a report that fails leaves nothing behind. Its outputs write their
/// files through it.
///
/// A report goes in place by two renames, FOLDER to FOLDER.earlier and the
/// new folder to FOLDER, made under a lock on the folder they are in, so
/// that runs that finish together go in place one after the other, the
/// last one staying. A run killed between the two renames leaves
/// FOLDER.earlier and no FOLDER: the next run for the folder puts the
/// earlier one back first. The folders being built of runs that were killed
/// are removed too.
class report_folder {
public:
    /// Begins the folder `folder` (as the program names files, e.g.
    /// snow1\20190315_swe_report); stops when it cannot be made.
    report_folder(io_system& io, const std::string& folder);
    ~report_folder();
    report_folder(const report_folder&) = delete;
    report_folder& operator=(const report_folder&) = delete;

    /// The record layer the folder's files are written through.
    io_system& io() const { return io_; }
    /// The file `name` of the folder being built, as the program names files.
    std::string file(const std::string& name) const { return building_name_ + "\\" + name; }
    /// The same file as the host names it, for GDAL and Cairo.
    std::filesystem::path host_path(const std::string& name) const { return io_.host_path(file(name)); }
    /// The folder as messages and texts give it: snow1/20190315_swe_report.
    const std::string& shown() const { return named_; }
    /// The file `name` of the folder as messages give it.
    std::string shown(const std::string& name) const { return named_ + "/" + name; }

    /// Puts the finished folder in place of any earlier one.
    void commit();

private:
    /// What killed runs left of the folder: an earlier report set aside
    /// and not put back, folders being built by processes that ended. To
    /// be called with the lock held.
    void clear_what_killed_runs_left();
    /// The lock of the folder's renames, taken (waiting for another run to
    /// put its report in place) until `lock` is released. Where no lock can
    /// be had the renames go without one.
    void take_lock(file_lock& lock) const;

    io_system& io_;
    std::string building_name_;  // as the program names files
    std::string named_;          // the final folder, with '/'
    std::filesystem::path final_;
    std::filesystem::path building_;
    std::string shown_;  // the final folder relative to the working folder
    bool made_ = false;
};

}  // namespace dpx
