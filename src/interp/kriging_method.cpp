// Ordinary kriging and kriging with elevation as external drift: stations
// at one position merged into their mean, the variogram of the values (or of
// their residuals from the line on elevation) fitted or given, one system of
// all stations or one per neighbourhood of a point's nearest stations, grids
// a row of cells at a time, and leave-one-out with the variogram kept.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>
#include <numeric>
#include <string>

#include "interp/class_method_impl.h"
#include "interp/threads.h"

namespace dpx {

namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

std::string station_list(const std::vector<int>& members)
{
    std::string s;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) s += i + 1 == members.size() ? " and " : ", ";
        s += std::to_string(members[i] + 1);
    }
    return s;
}

/// Kriging by neighbourhoods, with the variogram kept: each station that
/// stands alone at its position estimated from its nearest others, as the
/// kriging of the others would weigh it (their nearest to it are its
/// nearest but itself). Not a number for a station this does not give:
/// one of stations at one position, or one whose neighbourhood is singular,
/// and every station when the others would krige as one system or would
/// take a variogram of their own. With `sd`, the kriging standard deviation
/// of each estimate into it.
std::vector<double> neighbourhood_leave_one_out(const class_method::impl& p, std::vector<double>* sd)
{
    std::vector<double> out(p.st.size(), nan);
    if (sd) sd->assign(p.st.size(), nan);
    const std::size_t points = p.kp.size();
    if (!p.neighbourhoods || !(p.vfit.model.sill() > 0) ||
        static_cast<int>(points) - 1 <= std::max(p.options.global_limit, 1))
        return out;
    const bool drift = needs_elevation(p.kind);
    const auto k = static_cast<std::size_t>(std::max(p.options.neighbours, drift ? 2 : 1));
    kriging_system local(p.used_model, drift, static_cast<int>(k), true);
    std::vector<std::uint32_t> index(k + 1);
    std::vector<double> d2(k + 1), point_w(k), station_w(p.st.size(), 0.0);
    std::vector<int> members, weighing;
    members.reserve(k);
    std::string why;
    for (std::size_t g = 0; g < points; ++g) {
        const int first = p.group_start[g];
        if (p.group_start[g + 1] - first != 1) continue;
        const auto left = static_cast<std::size_t>(p.group_member[static_cast<std::size_t>(first)]);
        const std::size_t found = p.neighbourhoods->nearest(p.kp.x[g], p.kp.y[g], k + 1, index.data(), d2.data());
        members.clear();
        for (std::size_t i = 0; i < found && members.size() < k; ++i)
            if (index[i] != g) members.push_back(static_cast<int>(index[i]));
        std::sort(members.begin(), members.end());
        if (!local.factor(p.kp, members, why)) continue;
        double variance = 0;
        local.weigh(p.kp, p.kp.x[g], p.kp.y[g], p.kp.z[g], point_w.data(), sd ? &variance : nullptr);
        if (sd) (*sd)[left] = std::sqrt(std::max(variance, 0.0));
        // Each point's weight shared among its stations, summed over the
        // stations in their order, as an estimate is (the others add 0).
        weighing.clear();
        for (std::size_t i = 0; i < members.size(); ++i) {
            const auto m = static_cast<std::size_t>(members[i]);
            const int b = p.group_start[m], e = p.group_start[m + 1];
            for (int j = b; j < e; ++j) {
                const int s = p.group_member[static_cast<std::size_t>(j)];
                station_w[static_cast<std::size_t>(s)] = point_w[i] / (e - b);
                weighing.push_back(s);
            }
        }
        std::sort(weighing.begin(), weighing.end());
        double v = 0;
        for (const int s : weighing) v += station_w[static_cast<std::size_t>(s)] * p.st[static_cast<std::size_t>(s)].value;
        out[left] = v;
    }
    return out;
}

}  // namespace

weigh_scratch class_method::impl::make_scratch() const
{
    weigh_scratch s;
    s.group_w.assign(kp.size(), 0.0);
    if (global) {
        s.member_w.assign(static_cast<std::size_t>(global->size()), 0.0);
    } else if (neighbourhoods) {
        const bool drift = needs_elevation(kind);
        const int k = std::max(options.neighbours, drift ? 2 : 1);
        s.local = std::make_unique<kriging_system>(used_model, drift, k, true);
        s.knn_idx.assign(static_cast<std::size_t>(k), 0);
        s.knn_d2.assign(static_cast<std::size_t>(k), 0.0);
        s.knn_sorted.reserve(static_cast<std::size_t>(k));
        s.member_w.assign(static_cast<std::size_t>(k), 0.0);
    }
    return s;
}

std::vector<double> class_method::kriging_leave_one_out(std::vector<double>* sd) const
{
    const impl& p = *p_;
    std::vector<double> out;
    if (sd) sd->clear();
    if (!ok() || !is_kriging(p.kind)) return out;
    if (!p.global) {
        out = neighbourhood_leave_one_out(p, sd);
    } else {
        if (p.group_member.size() + 1 != p.group_start.size()) return out;
        std::vector<double> by_point(p.kp.size()), sd_by_point(sd ? p.kp.size() : 0);
        p.global->leave_one_out(p.kp, by_point, sd_by_point);
        out.assign(p.st.size(), nan);
        if (sd) sd->assign(p.st.size(), nan);
        for (std::size_t g = 0; g < by_point.size(); ++g) {
            const auto k = static_cast<std::size_t>(p.group_member[static_cast<std::size_t>(p.group_start[g])]);
            out[k] = by_point[g];
            if (sd) (*sd)[k] = sd_by_point[g];
        }
    }
    // Every value the same: the estimates are exact.
    if (sd && p.zero_sd)
        for (std::size_t k = 0; k < sd->size(); ++k)
            if (std::isfinite(out[k])) (*sd)[k] = 0.0;
    if (needs_elevation(p.kind)) {
        // The others hold a station that stands alone at the lowest or the
        // highest elevation at theirs: left to their own kriging.
        int at_lowest = 0, at_highest = 0;
        for (const int k : p.valued) {
            at_lowest += p.st[static_cast<std::size_t>(k)].elevation == p.lowest;
            at_highest += p.st[static_cast<std::size_t>(k)].elevation == p.highest;
        }
        for (const int k : p.valued) {
            const double z = p.st[static_cast<std::size_t>(k)].elevation;
            if ((z == p.lowest && at_lowest == 1) || (z == p.highest && at_highest == 1)) {
                out[static_cast<std::size_t>(k)] = nan;
                if (sd) (*sd)[static_cast<std::size_t>(k)] = nan;
            }
        }
    }
    return out;
}

namespace {

bool prepare_kriging(class_method::impl& cm)
{
    const std::vector<station_point>& st = cm.st;
    const method_options& options = cm.options;
    kriging_points& kp = cm.kp;
    std::vector<int>& group_start = cm.group_start;
    std::vector<int>& group_member = cm.group_member;
    variogram_fit& vfit = cm.vfit;
    variogram_model& used_model = cm.used_model;
    const bool drift = needs_elevation(cm.kind);
    // Stations at the same position become one kriging point: their mean.
    std::vector<int> order = cm.valued;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const station_point& p = st[static_cast<std::size_t>(a)];
        const station_point& q = st[static_cast<std::size_t>(b)];
        return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : a < b;
    });
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        const station_point& p = st[static_cast<std::size_t>(order[i])];
        while (j < order.size() && st[static_cast<std::size_t>(order[j])].x == p.x &&
               st[static_cast<std::size_t>(order[j])].y == p.y)
            ++j;
        std::vector<int> members(order.begin() + static_cast<std::ptrdiff_t>(i),
                                 order.begin() + static_cast<std::ptrdiff_t>(j));
        std::sort(members.begin(), members.end());
        double v = 0, z = 0;
        for (int m : members) {
            v += st[static_cast<std::size_t>(m)].value;
            z += st[static_cast<std::size_t>(m)].elevation;
        }
        const auto cnt = static_cast<double>(members.size());
        group_start.push_back(static_cast<int>(group_member.size()));
        group_member.insert(group_member.end(), members.begin(), members.end());
        kp.x.push_back(p.x);
        kp.y.push_back(p.y);
        kp.z.push_back(z / cnt);
        kp.v.push_back(v / cnt);
        if (members.size() > 1) {
            char pos[96];
            std::snprintf(pos, sizeof pos, "(%.6g, %.6g)", p.x, p.y);
            cm.warnings.push_back("stations " + station_list(members) + " stand at the same position " + pos +
                               ": kriging takes their mean");
        }
        i = j;
    }
    group_start.push_back(static_cast<int>(group_member.size()));
    const std::size_t n = kp.size();

    // What the variogram describes: the values, or their residuals from
    // the least-squares line on elevation.
    std::vector<double> r = kp.v;
    if (drift) {
        const double zm = std::accumulate(kp.z.begin(), kp.z.end(), 0.0) / static_cast<double>(n);
        const double vm = std::accumulate(kp.v.begin(), kp.v.end(), 0.0) / static_cast<double>(n);
        double sxx = 0, sxy = 0;
        for (std::size_t i = 0; i < n; ++i) {
            sxx += (kp.z[i] - zm) * (kp.z[i] - zm);
            sxy += (kp.z[i] - zm) * (kp.v[i] - vm);
        }
        if (n < 2 || !(sxx > 1e-18 * std::max(1.0, zm * zm) * static_cast<double>(n)))
            return cm.fail("the elevations of the stations are all the same: elevation gives the kriging no drift");
        const double slope = sxy / sxx;
        for (std::size_t i = 0; i < n; ++i) r[i] = kp.v[i] - vm - slope * (kp.z[i] - zm);
    }
    if (options.variogram) {
        vfit = {};
        vfit.model = *options.variogram;
        vfit.outcome = fit_outcome::given;
    } else {
        vfit = fit_variogram(empirical_variogram(kp.x, kp.y, r));
    }
    used_model = vfit.model;
    if (!(used_model.sill() > 0)) {
        // No variance in the variogram: take that of the data as a nugget;
        // with none there either every weighting that sums to 1 is exact.
        const double m = std::accumulate(r.begin(), r.end(), 0.0) / static_cast<double>(n);
        double ss = 0;
        for (double x : r) ss += (x - m) * (x - m);
        used_model = {variogram_shape::nugget, ss / static_cast<double>(n), 0, 0};
        if (!(used_model.nugget > 0)) {
            used_model.nugget = 1;
            cm.zero_sd = true;
        }
    }

    std::string why;
    if (static_cast<int>(n) <= std::max(options.global_limit, 1)) {
        cm.global = std::make_unique<kriging_system>(used_model, drift, static_cast<int>(n));
        std::vector<int> all(n);
        std::iota(all.begin(), all.end(), 0);
        if (!cm.global->factor(kp, all, why)) return cm.fail(why);
    } else {
        cm.neighbourhoods = std::make_unique<nearest_points>(kp.x, kp.y);
    }
    cm.scratch = cm.make_scratch();
    return true;
}

/// Kriging weights per kriging point into s.group_w; false when singular.
bool krige(const class_method::impl& p, double x, double y, double z, double* variance, std::string* why,
           weigh_scratch& s)
{
    const kriging_points& kp = p.kp;
    const kriging_system* sys = p.global.get();
    if (!sys) {
        const auto k = std::min(s.knn_idx.size(), kp.size());
        const std::size_t found = p.neighbourhoods->nearest(x, y, k, s.knn_idx.data(), s.knn_d2.data());
        std::sort(s.knn_idx.begin(), s.knn_idx.begin() + static_cast<std::ptrdiff_t>(found));
        const std::span<const int> current = s.local->members();
        bool same = current.size() == found;
        for (std::size_t i = 0; same && i < found; ++i) same = current[i] == static_cast<int>(s.knn_idx[i]);
        if (!same) {
            s.knn_sorted.assign(s.knn_idx.begin(), s.knn_idx.begin() + static_cast<std::ptrdiff_t>(found));
            std::string reason;
            if (!s.local->factor(kp, s.knn_sorted, reason)) {
                if (why) *why = reason;
                return false;
            }
        }
        sys = s.local.get();
    }
    const std::span<const int> members = sys->members();
    sys->weigh(kp, x, y, z, s.member_w.data(), variance);
    std::fill(s.group_w.begin(), s.group_w.end(), 0.0);
    for (std::size_t i = 0; i < members.size(); ++i) s.group_w[static_cast<std::size_t>(members[i])] = s.member_w[i];
    return true;
}

point_estimate weigh_kriging(const class_method::impl& p, double x, double y, double z, std::span<double> w,
                             std::string* why, weigh_scratch& s)
{
    point_estimate e;
    double variance = 0;
    if (!krige(p, x, y, z, &variance, why, s)) return e;
    std::fill(w.begin(), w.end(), 0.0);
    for (std::size_t g = 0; g + 1 < p.group_start.size(); ++g) {
        const int b = p.group_start[g], end = p.group_start[g + 1];
        const double share = s.group_w[g] / (end - b);
        for (int m = b; m < end; ++m) w[static_cast<std::size_t>(p.group_member[static_cast<std::size_t>(m)])] = share;
    }
    e.sd = p.zero_sd ? 0.0 : std::sqrt(std::max(variance, 0.0));
    return p.estimate(w, e);
}

/// Over all stations, a row of cells at a time.
bool kriging_rows(const class_method::impl& p, const grid_points& g, std::span<const float> elevation, weight_grid& w,
                  std::span<float> sd)
{
    if (!p.global || g.cols <= 0) return false;
    const auto cols = static_cast<std::size_t>(g.cols);
    const auto plane = static_cast<std::size_t>(g.rows) * cols;
    const bool with_sd = !sd.empty();
    auto at = [&](int station, int row, std::size_t col) -> float& {
        return w.data[static_cast<std::size_t>(station) * plane + static_cast<std::size_t>(row - 1) * cols + col];
    };
    auto weigh_rows = [&](int first, int last) {
        kriging_system::row_workspace ws;
        Eigen::MatrixXd wt(g.cols, p.global->size());
        std::vector<double> variance(with_sd ? cols : 0);
        for (int r = first; r <= last; ++r) {
            const std::size_t row0 = static_cast<std::size_t>(r - 1) * cols;
            const std::span<const float> z = elevation.empty() ? std::span<const float>() : elevation.subspan(row0, cols);
            p.global->weigh_row(p.kp, g.x0, g.dx, g.y0 + (r - 1) * g.dy, z, wt, variance, ws);
            for (std::size_t c = 0; c < variance.size(); ++c)
                sd[row0 + c] = p.zero_sd ? 0.0f : static_cast<float>(std::sqrt(std::max(variance[c], 0.0)));
            for (std::size_t gi = 0; gi + 1 < p.group_start.size(); ++gi) {
                const int b = p.group_start[gi], e = p.group_start[gi + 1];
                const double share = 1.0 / (e - b);
                const double* in = wt.col(static_cast<Eigen::Index>(gi)).data();
                for (int m = b; m < e; ++m) {
                    float* out = &at(p.group_member[static_cast<std::size_t>(m)], r, 0);
                    for (std::size_t c = 0; c < cols; ++c) out[c] = static_cast<float>(in[c] * share);
                }
            }
        }
    };
    on_two_threads(g.rows, plane * p.kp.size(), weigh_rows);
    return true;
}

/// Over all stations: without the standard deviation by the dual form, one
/// covariance per station and cell; with it a row of cells at a time.
bool kriging_estimate_rows(const class_method::impl& p, const grid_points& g, std::span<const float> elevation,
                           std::span<float> values, std::span<float> sd)
{
    if (!p.global || g.cols <= 0) return false;
    const auto cols = static_cast<std::size_t>(g.cols);
    if (sd.empty()) {
        Eigen::VectorXd alpha, beta;
        p.global->dual(p.kp, alpha, beta);
        const int n = p.global->size();
        double f[2] = {1.0, 0.0};
        for (int r = 1; r <= g.rows; ++r) {
            const double y = g.y0 + (r - 1) * g.dy;
            for (std::size_t c = 0; c < cols; ++c) {
                const double x = g.x0 + static_cast<double>(c) * g.dx;
                double v = 0;
                for (int a = 0; a < n; ++a) {
                    const double dx = p.kp.x[static_cast<std::size_t>(a)] - x, dy = p.kp.y[static_cast<std::size_t>(a)] - y;
                    v += alpha(a) * p.used_model.covariance(std::sqrt(dx * dx + dy * dy));
                }
                const std::size_t i = static_cast<std::size_t>(r - 1) * cols + c;
                p.global->drift_of(elevation.empty() ? nan : elevation[i], f);
                for (int k = 0; k < p.global->drift_terms(); ++k) v += beta(k) * f[k];
                values[i] = static_cast<float>(v);
            }
        }
        return true;
    }
    kriging_system::row_workspace ws;
    Eigen::MatrixXd wt(g.cols, p.global->size());
    std::vector<double> var(cols);
    for (int r = 1; r <= g.rows; ++r) {
        const std::size_t row0 = static_cast<std::size_t>(r - 1) * cols;
        const std::span<const float> z = elevation.empty() ? std::span<const float>() : elevation.subspan(row0, cols);
        p.global->weigh_row(p.kp, g.x0, g.dx, g.y0 + (r - 1) * g.dy, z, wt, var, ws);
        for (std::size_t c = 0; c < cols; ++c) {
            double v = 0;
            for (std::size_t a = 0; a < p.kp.size(); ++a) v += wt(static_cast<Eigen::Index>(c), static_cast<Eigen::Index>(a)) * p.kp.v[a];
            values[row0 + c] = static_cast<float>(v);
            sd[row0 + c] = p.zero_sd ? 0.0f : static_cast<float>(std::sqrt(std::max(var[c], 0.0)));
        }
    }
    return true;
}

void kriging_made_of(const class_method::impl& p, std::vector<std::uint64_t>& made)
{
    const variogram_model& m = p.used_model;
    const bool structured = m.shape != variogram_shape::nugget && m.partial_sill > 0;
    if (structured) {
        made.push_back(static_cast<std::uint64_t>(m.shape));
        made.push_back(std::bit_cast<std::uint64_t>(m.range));
        made.push_back(std::bit_cast<std::uint64_t>(m.nugget / m.sill()));
    }
    made.push_back(p.zero_sd ? 1 : 0);
    made.push_back(p.global ? 1 : 0);
}

/// The variogram fitted on all stations serves every station left out (as
/// all the stations krige with it: with the values' variance as its sill
/// when it has none, so that a station left out is not taken as known
/// exactly because the others are too few to vary); where the system of all
/// stations gives a station's estimate at once (kriging_leave_one_out), that
/// is it.
loo_result kriging_leave_one_out(method m, std::span<const station_point> stations, const method_options& options)
{
    loo_result r;
    r.kind = m;
    r.estimate.assign(stations.size(), nan);
    method_options o = options;
    {
        const class_method all(m, stations, options);
        if (!all.ok()) {
            r.problem = all.problem();
            return r;
        }
        r.variogram = *all.variogram();
        o.variogram = all.kriging_model() ? *all.kriging_model() : r.variogram->model;
        std::vector<double> closed_sd;
        const std::vector<double> closed = all.kriging_leave_one_out(&closed_sd);
        std::copy(closed.begin(), closed.end(), r.estimate.begin());
        r.sd.assign(stations.size(), nan);
        std::copy(closed_sd.begin(), closed_sd.end(), r.sd.begin());
    }
    r.ok = true;
    estimate_left_out(r, stations, o);
    return r;
}

}  // namespace

const method_steps kriging_steps{.prepare = prepare_kriging,
                                 .weigh_point = weigh_kriging,
                                 .weigh_rows = kriging_rows,
                                 .estimate_rows = kriging_estimate_rows,
                                 .made_of = kriging_made_of,
                                 .leave_one_out = kriging_leave_one_out};
const method_steps kriging_elevation_steps = kriging_steps;

}  // namespace dpx
