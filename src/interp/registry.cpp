// The method table's look-ups that are not constant expressions.
#include <string>

#include "interp/registry.h"
#include "lines/lines.h"

namespace dpx {

std::optional<method> method_from_name(std::string_view name)
{
    for (const method_entry& e : method_table)
        if (equal_nocase(e.name, name)) return e.kind;
    return std::nullopt;
}

std::string method_names(std::string_view separator)
{
    std::string names;
    for (const method_entry& e : method_table) {
        if (!names.empty()) names += separator;
        names += e.name;
    }
    return names;
}

}  // namespace dpx
