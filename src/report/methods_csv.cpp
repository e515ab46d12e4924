// methods.csv: each method's leave-one-out on each class, one row per class
// and method.
#include <memory>
#include <string>

#include "common/file_numbers.h"
#include "report/report_output.h"

namespace dpx {

namespace {

// Writes the methods' comparison as comma-separated text through the folder's io_system. One
// header record comes first, then the classes in the model's order, with a row for each method of
// the class's comparison and at times a closing auto row. The unit is opened, filled and closed
// within one write call, and the class holds no state between calls. Code elsewhere gets it as a
// survey_output from the factory at the end, since the class itself sits in the unnamed namespace.
class methods_csv final : public survey_output {
public:
    std::string_view name() const override { return "methods.csv"; }
    std::string_view description() const override { return "every method's leave-one-out error per class"; }
    void write(const survey_model& m, report_folder& folder) override;
};

void methods_csv::write(const survey_model& m, report_folder& folder)
{
    static const layout line_layout("(a)");
    constexpr int unit = report_table_unit;
    const auto number = fixed_or_empty;
    io_system& io = folder.io();
    io.open(unit, folder.file(std::string(name())), "unknown");
    io.write(unit, line_layout, {"class_number,class_name,method,n,rmse,mae,bias,skill"});
    const auto line = [&](const class_summary& c, std::string_view name, const loo_result& r) {
        // A method that could not run keeps its row with n left empty, which tells it from one
        // that ran on 0 stations.
        io.write(unit, line_layout,
                 {std::to_string(c.number) + "," + csv_field(c.name) + "," + std::string(name) + "," +
                  (r.ok ? std::to_string(r.n) : std::string()) + "," + number(r.rmse, 2) + "," + number(r.mae, 2) +
                  "," + number(r.bias, 2) + "," + number(r.skill, 3)});
    };
    for (const class_summary& c : m.classes) {
        for (const loo_result& r : c.methods.rows) line(c, method_name(r.kind), r);
        // auto's choice judged nested: at each station, the method chosen without it
        if (c.auto_nested.ok && c.auto_nested.n > 0) line(c, "auto", c.auto_nested);
    }
    io.close(unit);
}

}  // namespace

std::unique_ptr<survey_output> methods_csv_output()
{
    return std::make_unique<methods_csv>();
}

}  // namespace dpx
