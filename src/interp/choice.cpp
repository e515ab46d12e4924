// The choice of a method by leave-one-out, with its nested error.
#include "interp/choice.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>

namespace dpx {

void residual_table::add(int station_unit, std::span<const double> residuals)
{
    unit.push_back(station_unit);
    residual.insert(residual.end(), residuals.begin(), residuals.end());
}

namespace {

/// Per unit and candidate the sum of squared residuals of its rows; the
/// sums over the units, and over the units of every pair's differences and
/// their squares, so that a choice without one unit costs a subtraction.
struct unit_sums {
    std::size_t units = 0;
    std::size_t methods = 0;
    std::vector<double> sq;      // units x methods
    std::vector<int> rows;       // per unit
    std::vector<double> total;   // per method
    std::vector<double> diff;    // methods x methods: sum over units of sq[p] - sq[q]
    std::vector<double> diff2;   // the same of the squares
    int all_rows = 0;

    double unit_sq(std::size_t u, std::size_t m) const { return sq[u * methods + m]; }
};

unit_sums sums_of(const residual_table& t, std::vector<int>& dense)
{
    unit_sums s;
    s.methods = t.methods.size();
    std::map<int, int> index;
    dense.resize(t.rows());
    for (std::size_t r = 0; r < t.rows(); ++r) {
        const auto [it, added] = index.try_emplace(t.unit[r], static_cast<int>(index.size()));
        dense[r] = it->second;
    }
    s.units = index.size();
    s.sq.assign(s.units * s.methods, 0.0);
    s.rows.assign(s.units, 0);
    for (std::size_t r = 0; r < t.rows(); ++r) {
        const std::size_t u = static_cast<std::size_t>(dense[r]);
        ++s.rows[u];
        for (std::size_t m = 0; m < s.methods; ++m) {
            const double e = t.residual[r * s.methods + m];
            s.sq[u * s.methods + m] += e * e;
        }
    }
    s.all_rows = static_cast<int>(t.rows());
    s.total.assign(s.methods, 0.0);
    s.diff.assign(s.methods * s.methods, 0.0);
    s.diff2.assign(s.methods * s.methods, 0.0);
    for (std::size_t u = 0; u < s.units; ++u)
        for (std::size_t p = 0; p < s.methods; ++p) {
            s.total[p] += s.unit_sq(u, p);
            for (std::size_t q = 0; q < s.methods; ++q) {
                const double d = s.unit_sq(u, p) - s.unit_sq(u, q);
                s.diff[p * s.methods + q] += d;
                s.diff2[p * s.methods + q] += d * d;
            }
        }
    return s;
}

/// The choice over every unit but `left_out` (none when it is past the
/// last unit): the candidate of least squared error, or the first of
/// `preference` (indices into the candidates) whose excess over it is
/// within one standard error of the units' paired differences.
std::size_t choose(const unit_sums& s, std::size_t left_out, std::span<const std::size_t> preference)
{
    const bool out = left_out < s.units;
    auto total = [&](std::size_t m) { return s.total[m] - (out ? s.unit_sq(left_out, m) : 0.0); };
    std::size_t best = 0;
    for (std::size_t m = 1; m < s.methods; ++m)
        if (total(m) < total(best)) best = m;
    const double units = static_cast<double>(s.units - (out ? 1 : 0));
    if (units < 2) return best;
    for (std::size_t p : preference) {
        if (p == best) return best;
        double d = s.diff[p * s.methods + best];
        double d2 = s.diff2[p * s.methods + best];
        if (out) {
            const double x = s.unit_sq(left_out, p) - s.unit_sq(left_out, best);
            d -= x;
            d2 -= x * x;
        }
        // The sum of the units' differences against its standard error.
        const double variance = units / (units - 1.0) * std::max(0.0, d2 - d * d / units);
        if (d <= std::sqrt(variance)) return p;
    }
    return best;
}

}  // namespace

loo_choice choose_by_loo(const residual_table& t, std::span<const method> preference)
{
    loo_choice c;
    const std::size_t methods = t.methods.size();
    if (methods == 0 || t.rows() == 0) return c;
    std::vector<int> dense;
    const unit_sums s = sums_of(t, dense);
    std::vector<std::size_t> order;
    for (method m : preference)
        for (std::size_t i = 0; i < methods; ++i)
            if (t.methods[i] == m) order.push_back(i);

    c.given = true;
    c.rows = s.all_rows;
    c.units = static_cast<int>(s.units);
    c.chosen = t.methods[choose(s, s.units, order)];
    for (std::size_t m = 0; m < methods; ++m) c.method_rmse.push_back(std::sqrt(s.total[m] / s.all_rows));

    // Nested: each unit scored by the choice made without it.
    std::vector<std::size_t> chosen_without(s.units);
    double nested = 0;
    for (std::size_t u = 0; u < s.units; ++u) {
        chosen_without[u] = choose(s, u, order);
        nested += s.unit_sq(u, chosen_without[u]);
    }
    c.nested_rmse = std::sqrt(nested / s.all_rows);
    c.nested_chosen.resize(t.rows());
    for (std::size_t r = 0; r < t.rows(); ++r)
        c.nested_chosen[r] = t.methods[chosen_without[static_cast<std::size_t>(dense[r])]];

    const auto legacy = std::find(t.methods.begin(), t.methods.end(), method::legacy);
    if (legacy != t.methods.end()) {
        const std::size_t l = static_cast<std::size_t>(legacy - t.methods.begin());
        c.against_legacy = true;
        c.legacy_rmse = c.method_rmse[l];
        double d = 0, d2 = 0;
        for (std::size_t u = 0; u < s.units; ++u) {
            const double x = s.unit_sq(u, chosen_without[u]) - s.unit_sq(u, l);
            d += x;
            d2 += x * x;
        }
        const double units = static_cast<double>(s.units);
        c.msd_difference = d / s.all_rows;
        if (units >= 2) {
            const double variance = units / (units - 1.0) * std::max(0.0, d2 - d * d / units);
            c.msd_difference_se = std::sqrt(variance) / s.all_rows;
        }
        c.gain_within_noise = !(c.msd_difference + 2.0 * c.msd_difference_se < 0.0);
    }
    return c;
}

std::vector<method> auto_preference()
{
    std::vector<method> order(all_methods.rbegin(), all_methods.rend());
    return order;
}

}  // namespace dpx
