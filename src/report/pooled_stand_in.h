// STAND-IN, to be deleted with its one #include in season.cpp once
// choose_pooled is declared in run/run.h: the same signature, the pooled
// least leave-one-out RMSE and its nested estimate.
#pragma once

#include <cmath>
#include <limits>
#include <map>
#include <span>
#include <vector>

#include "run/run.h"

namespace dpx {

struct pooled_class {
    const method_comparison* comparison = nullptr;
    int group = 0;  // the survey; stations of one group are the same stations across its classes
};

struct pooled_choice {
    method chosen = method::legacy;
    double rmse = std::numeric_limits<double>::quiet_NaN();
    double nested_rmse = std::numeric_limits<double>::quiet_NaN();
    int n = 0;
    std::vector<double> method_rmse;  // per method, in the order of a comparison's rows: pooled RMSE
};

inline pooled_choice choose_pooled(std::span<const pooled_class> classes)
{
    pooled_choice out;
    std::size_t methods = 0;
    for (const pooled_class& p : classes)
        if (p.comparison) methods = std::max(methods, p.comparison->rows.size());
    // Per group: each method's squared error and the stations; a method
    // that cannot run on a compared class is out everywhere.
    struct sums {
        std::vector<double> sse;
        int n = 0;
    };
    std::map<int, sums> groups;
    std::vector<bool> runs(methods, true);
    for (const pooled_class& p : classes) {
        const method_comparison* mc = p.comparison;
        if (!mc || mc->n_common <= 0) continue;
        sums& g = groups[p.group];
        g.sse.resize(methods, 0.0);
        g.n += mc->n_common;
        for (std::size_t i = 0; i < methods; ++i) {
            if (i >= mc->rows.size() || !mc->rows[i].ok || !std::isfinite(mc->rows[i].rmse)) {
                runs[i] = false;
                continue;
            }
            g.sse[i] += mc->rows[i].rmse * mc->rows[i].rmse * mc->n_common;
        }
    }
    const auto choose = [&](int left_out, double& rmse) {
        int best = -1;
        rmse = std::numeric_limits<double>::quiet_NaN();
        int n = 0;
        std::vector<double> sse(methods, 0.0);
        for (const auto& [group, g] : groups) {
            if (group == left_out) continue;
            n += g.n;
            for (std::size_t i = 0; i < methods; ++i) sse[i] += g.sse[i];
        }
        if (n == 0) return best;
        for (std::size_t i = 0; i < methods; ++i) {
            if (!runs[i]) continue;
            const double r = std::sqrt(sse[i] / n);
            if (best < 0 || r < rmse * (1.0 - 1e-9)) {
                best = static_cast<int>(i);
                rmse = r;
            }
        }
        return best;
    };
    const auto kind_of = [&](int i) {
        for (const pooled_class& p : classes)
            if (p.comparison && static_cast<std::size_t>(i) < p.comparison->rows.size())
                return p.comparison->rows[static_cast<std::size_t>(i)].kind;
        return method::legacy;
    };
    double rmse = 0;
    const int best = choose(-1, rmse);
    for (const auto& [group, g] : groups) out.n += g.n;
    out.method_rmse.assign(methods, std::numeric_limits<double>::quiet_NaN());
    if (out.n > 0)
        for (std::size_t i = 0; i < methods; ++i) {
            if (!runs[i]) continue;
            double sse = 0;
            for (const auto& [group, g] : groups) sse += g.sse[i];
            out.method_rmse[i] = std::sqrt(sse / out.n);
        }
    if (best < 0) return out;
    out.chosen = kind_of(best);
    out.rmse = rmse;
    // Nested: each survey judged by the method chosen on the others.
    if (groups.size() > 1) {
        double sse = 0;
        for (const auto& [group, g] : groups) {
            double ignored = 0;
            const int b = choose(group, ignored);
            if (b < 0) return out;
            sse += g.sse[static_cast<std::size_t>(b)];
        }
        out.nested_rmse = std::sqrt(sse / out.n);
    }
    return out;
}

}  // namespace dpx
