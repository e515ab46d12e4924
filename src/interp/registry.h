// The distribution methods: one table lists every method with its name, what
// it is in a few words, what it needs and the steps that carry it out.
// Everything else that names or lists methods (the command lines, the usage
// texts, the report, the choice of auto) reads this table.
//
// Adding a method: its steps in a file of its own (method_steps.h says what
// they are; what it makes of a class's stations may be a type of that file,
// class_method_impl.h's own_state) and its line in method_list.inc, from
// which the enum, the declarations of the steps and method_table are made.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace dpx {

/// The distribution methods, in the order of method_table: the order that
/// breaks a tie between equally good ones (the simpler first).
enum class method {
#define METHOD(name, ...) name,
#define WEIGHED_APART(name, ...) name,
#include "interp/method_list.inc"
#undef WEIGHED_APART
#undef METHOD
};

/// What a method does to the stations of one class, given in its own file.
struct method_steps;

/// One method in the table.
struct method_entry {
    method kind;
    std::string_view name;         // as the command line takes it
    std::string_view description;  // a few words, as the report gives them
    bool needs_elevation;          // the stations' and the cells' elevations
    bool kriging;                  // fits a variogram, gives a standard deviation
    int least_stations;            // stations with a value it needs to weigh at all
    bool auto_candidate;           // auto compares it with the others
    // Null for a method weighed apart (legacy: the legacy weighting,
    // weight.cpp, in cell units), which class_method and leave_one_out of a
    // method refuse.
    const method_steps* steps;
};

#define METHOD(name, ...) extern const method_steps name##_steps;
#define WEIGHED_APART(name, ...)
#include "interp/method_list.inc"
#undef WEIGHED_APART
#undef METHOD

inline constexpr method_entry method_table[] = {
#define METHOD(name, description, elevation, kriging, least_stations, compared) \
    {method::name, #name, description, elevation, kriging, least_stations, compared, &name##_steps},
#define WEIGHED_APART(name, description, elevation, kriging, least_stations, compared) \
    {method::name, #name, description, elevation, kriging, least_stations, compared, nullptr},
#include "interp/method_list.inc"
#undef WEIGHED_APART
#undef METHOD
};

inline constexpr std::size_t method_count = std::size(method_table);

/// Every method, in the order of the table.
inline constexpr std::array<method, method_count> all_methods = [] {
    std::array<method, method_count> a{};
    for (std::size_t i = 0; i < method_count; ++i) a[i] = method_table[i].kind;
    return a;
}();

/// The table's line of `m`.
constexpr const method_entry& method_info(method m) { return method_table[static_cast<std::size_t>(m)]; }

static_assert([] {
    for (std::size_t i = 0; i < method_count; ++i)
        if (static_cast<std::size_t>(method_table[i].kind) != i) return false;
    return true;
}(), "method_table lists the methods in the order of the enum");

/// The method's name as the command line gives it ("kriging_elevation").
constexpr std::string_view method_name(method m) { return method_info(m).name; }
/// What the method is, in a few words ("ordinary kriging").
constexpr std::string_view method_description(method m) { return method_info(m).description; }
/// Whether the method needs the stations' and the cells' elevations.
constexpr bool needs_elevation(method m) { return method_info(m).needs_elevation; }
/// Whether the method is kriging (fits a variogram, gives a standard deviation).
constexpr bool is_kriging(method m) { return method_info(m).kriging; }
/// Whether the method has steps of its own (class_method, leave_one_out of
/// a method): all but legacy, weighed apart by the legacy weighting.
constexpr bool has_steps(method m) { return method_info(m).steps != nullptr; }
/// The steps of the method (one that has_steps).
constexpr const method_steps& steps_of(method m) { return *method_info(m).steps; }

/// The method of a name, in any case; none when it names no method.
std::optional<method> method_from_name(std::string_view name);

/// Every method's name in the order of the table, `separator` between two:
/// "legacy, mean, idw, detrended_idw, kriging, kriging_elevation".
std::string method_names(std::string_view separator = ", ");

}  // namespace dpx
