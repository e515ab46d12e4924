// basin.csv: the basin's snow per class and over all classes weighted by
// their land-cover fractions.
#include <memory>
#include <string>

#include "common/file_numbers.h"
#include "report/report_output.h"

namespace dpx {

namespace {

// Writes one CSV table through a numbered unit: a header, a row for each class of the model, then
// one basin row. The figures come from the model as they stand; only the basin cell count is
// summed here, from cells reached and not reached.
class basin_csv final : public survey_output {
public:
    std::string_view name() const override { return "basin.csv"; }
    std::string_view description() const override { return "the basin's snow per class and over all classes"; }
    void write(const survey_model& m, report_folder& folder) override;
};

void basin_csv::write(const survey_model& m, report_folder& folder)
{
    static const layout line_layout("(a)");
    constexpr int unit = report_table_unit;
    const auto number = fixed_or_empty;
    io_system& io = folder.io();
    const survey& v = m.v;
    const basin_total& total = m.total;
    // Without both fractions and cell areas, the three area and volume columns are written as ",,"
    // and the last column stays blank, so each row still has twelve fields.
    const bool areas = !v.fractions.empty() && !v.cell_area.empty();
    // "unknown" accepts a missing or an existing file; the first write empties an existing one, so
    // no old rows remain.
    io.open(unit, folder.file(std::string(name())), "unknown");
    io.write(unit, line_layout,
             {"class,class_name,stations_with_value,basin_cells,basin_cells_reached,mean_swe_mm,area_m2,"
              "area_reached_m2,volume_m3,method,se_mm,volume_se_m3"});
    // The method of the figures, and their standard errors where it gives
    // them (a kriging method): blank otherwise.
    for (const class_summary& c : m.classes)
        io.write(unit, line_layout,
                 {std::to_string(c.number) + "," + csv_field(c.name) + "," + std::to_string(c.with_value) + "," +
                  std::to_string(c.basin_reached + (v.basin.empty() ? c.unreached : c.unreached_basin)) + "," +
                  std::to_string(c.basin_reached) + "," + number(c.basin_mean, 1) + "," +
                  (areas ? fixed(c.class_area, 0) + "," + fixed(c.reached_area, 0) + "," + fixed(c.volume, 0)
                         : std::string(",,")) +
                  "," + std::string(method_name(c.shown)) + "," + number(c.basin_se, 1) + "," +
                  (areas ? number(c.volume_se, 0) : std::string())});
    // The basin row has room for one method: unless the weighting is per class, the first class's
    // method stands for all of them.
    const std::string methods = m.weighting == weighting_shown::per_class ? "per class"
                                : m.classes.empty()                       ? std::string()
                                                                          : std::string(method_name(m.classes.front().shown));
    // The four commas after the label skip the station and cell counts. With the total unknown, no
    // areas and "per class", the label is followed by ",,,,,,,,per class,,".
    io.write(unit, line_layout,
             {std::string("basin,all classes weighted by their fractions,,,,") +
              (total.known ? fixed(total.swe_mm, 1) : std::string()) + "," +
              (areas ? fixed(total.area_m2, 0) + "," + fixed(total.reached_m2, 0) + "," + fixed(total.volume_m3, 0)
                     : std::string(",,")) +
              "," + methods + "," + (total.known ? number(total.swe_se_mm, 1) : std::string()) + "," +
              (areas && total.known ? number(total.volume_se_m3, 0) : std::string())});
    // Closing writes out the buffered rows; a failed write stops the run here.
    io.close(unit);
}

}  // namespace

std::unique_ptr<survey_output> basin_csv_output()
{
    return std::make_unique<basin_csv>();
}

}  // namespace dpx
