// The folder a report is written into, built under a name of its own and put
// in place whole.
#pragma once

#include <filesystem>
#include <string>

#include "report/report.h"

namespace dpx {

/// The report folder, built under a name of its own beside where it goes
/// and put in place whole by commit(): until then an earlier report there
/// stays as it was, and a report that fails leaves nothing behind. Its
/// outputs write their files through it.
class report_folder {
public:
    /// Begins the folder `folder` (as the program names files, e.g.
    /// snow1\20190315_swe_report); stops when it cannot be made.
    report_folder(io_system& io, const std::string& folder);
    ~report_folder();
    report_folder(const report_folder&) = delete;
    report_folder& operator=(const report_folder&) = delete;

    /// The name, as the program names files, of the folder being built.
    static std::string building(const std::string& folder) { return folder + ".partial"; }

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
    io_system& io_;
    std::string building_name_;  // as the program names files
    std::string named_;          // the final folder, with '/'
    std::filesystem::path final_;
    std::filesystem::path building_;
    std::string shown_;  // the final folder relative to the working folder
    bool made_ = false;
};

}  // namespace dpx
