// The distribution methods of one class: prepared once for its stations,
// then weighing points and grids; leave-one-out cross-validation.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <exception>
#include <limits>
#include <memory>
#include <numeric>
#include <string>
#include <system_error>
#include <thread>

#include <nanoflann.hpp>

#include "interp/interp.h"
#include "kriging.h"
#include "lines/lines.h"

namespace dpx {

namespace {

// Stands for "no estimate": leave_one_out fills its results with it and also writes it over a
// station's value to take that station out of a fold.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Indexed by the numeric value of the method in method_name, so the order here must follow the
// enumerators of method.
constexpr std::array<std::string_view, 6> names{"legacy",        "mean",    "idw",
                                                "detrended_idw", "kriging", "kriging_elevation"};

/// Significance level of the elevation trend of detrended_idw.
constexpr double trend_level = 0.05;

/// Continued fraction of the incomplete beta function (modified Lentz).
double beta_fraction(double a, double b, double x)
{
    // Takes the place of a denominator that comes out near zero, so that the reciprocal taken next
    // stays finite.
    constexpr double tiny = 1e-300;
    const double qab = a + b, qap = a + 1.0, qam = a - 1.0;
    double c = 1.0;
    double d = 1.0 - qab * x / qap;
    if (std::fabs(d) < tiny) d = tiny;
    d = 1.0 / d;
    double h = d;
    for (int m = 1; m <= 500; ++m) {
        const double m2 = 2.0 * m;
        // Each pass applies two terms of the fraction, this one and the negative one below. For m
        // = 1 they are (b - 1)x / ((a + 1)(a + 2)) and -(a + 1)(a + b + 1)x / ((a + 2)(a + 3)).
        double aa = m * (b - m) * x / ((qam + m2) * (a + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        h *= d * c;
        aa = -(a + m) * (qab + m) * x / ((a + m2) * (qap + m2));
        d = 1.0 + aa * d;
        if (std::fabs(d) < tiny) d = tiny;
        c = 1.0 + aa / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        // The last factor no longer changes h to double precision. If 500 passes do not get there,
        // the value reached so far is returned.
        if (std::fabs(step - 1.0) < 1e-15) break;
    }
    return h;
}

/// The regularised incomplete beta function I_x(a, b).
double incomplete_beta(double a, double b, double x)
{
    // Written as a negation so that an x that is not a number ends here too. Together with the
    // next line it keeps both logarithms below finite.
    if (!(x > 0)) return 0;
    if (!(x < 1)) return 1;
    // x^a (1 - x)^b / B(a, b), put together from logarithms because the gamma functions themselves
    // overflow for large arguments. log1p keeps the digits of 1 - x when x is small.
    const double front =
        std::exp(std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + a * std::log(x) + b * std::log1p(-x));
    // The fraction converges fast only below this bound; above it the symmetry I_x(a, b) = 1 -
    // I_(1-x)(b, a) moves the work to the other side. With a = 5 and b = 0.5 the bound is 6 / 7.5
    // = 0.8.
    if (x < (a + 1.0) / (a + b + 2.0)) return front * beta_fraction(a, b, x) / a;
    return 1.0 - front * beta_fraction(b, a, 1.0 - x) / b;
}

/// The probability that an F(1, df) variable exceeds `f`.
double f_test_p(double f, int df)
{
    // A slope that explains nothing, or an f that is not a number, counts as no evidence for a
    // trend. An infinite f, from a line through every value, gives probability 0 on the next line.
    if (!(f > 0)) return 1.0;
    if (std::isinf(f)) return 0.0;
    // For f = 5 and df = 10 this is I_x(5, 0.5) at x = 10 / 15, about 0.667.
    return incomplete_beta(df / 2.0, 0.5, df / (df + f));
}

}  // namespace

std::string_view method_name(method m)
{
    return names[static_cast<std::size_t>(m)];
}

std::optional<method> method_from_name(std::string_view name)
{
    for (method m : all_methods)
        if (equal_nocase(method_name(m), name)) return m;
    return std::nullopt;
}

bool needs_elevation(method m)
{
    // Three places rest on this: prepare refuses a valued station without elevation, check_grid
    // demands an elevation for every cell, and key records the stations' elevations.
    return m == method::detrended_idw || m == method::kriging_elevation;
}

bool is_kriging(method m)
{
    return m == method::kriging || m == method::kriging_elevation;
}

namespace {

/// The kriging stations as nanoflann reads them.
struct point_cloud {
    // Not owned: it points at kp of the same impl. The points must stay where they are and
    // unchanged as long as the tree is in use.
    const kriging_points* pts = nullptr;
    std::size_t kdtree_get_point_count() const { return pts->size(); }
    // Only the position counts in the search; the elevation of a kriging point plays no part in
    // who is a neighbour.
    double kdtree_get_pt(std::size_t i, std::size_t dim) const { return dim == 0 ? pts->x[i] : pts->y[i]; }
    template <class box>
    bool kdtree_get_bbox(box&) const
    {
        // Tells nanoflann that no bounding box is at hand, so it works one out from the points.
        return false;
    }
};

using kd_tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, point_cloud>, point_cloud, 2,
                                                    std::uint32_t>;

// Numbers the stations from 1 for the reader: members 0, 2 and 4 give "1, 3 and 5".
std::string station_list(const std::vector<int>& members)
{
    std::string s;
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (i > 0) s += i + 1 == members.size() ? " and " : ", ";
        s += std::to_string(members[i] + 1);
    }
    return s;
}

}  // namespace

// Filled once by prepare and afterwards only read, apart from scratch. The tree refers to cloud,
// and cloud to kp, so these are declared before the tree and outlive it on destruction.
struct class_method::impl {
    method kind = method::mean;
    method_options options;
    // Empty as long as the method can be used; fail is what fills it, and ok() looks at nothing
    // else.
    std::string problem;
    std::vector<std::string> warnings;
    // All stations given, also those without a value, so that an index here is the caller's index
    // and the place of the station's weight in w.
    std::vector<station_point> st;
    std::vector<int> valued;  // stations with a value

    // detrended_idw
    elevation_trend trend;
    // Mean elevation of the valued stations and, below, the sum of squared deviations from it.
    // Both are set only when a line could be fitted, and weigh reads them only when trend.used is
    // set.
    double trend_z_mean = 0;
    double trend_sxx = 0;

    // kriging
    variogram_fit vfit;
    variogram_model used_model;  // the fit, with a sill to krige with
    bool zero_sd = false;        // every value the same: the estimate is exact
    kriging_points kp;
    std::vector<int> group_start;   // members of kriging point g: group_member[group_start[g] .. group_start[g+1])
    std::vector<int> group_member;
    // After a successful kriging preparation either this or tree is set, never both. Which one it
    // is decides between one system for all points and a neighbourhood per point in krige, the
    // grid methods and key.
    std::unique_ptr<kriging_system> global;
    point_cloud cloud;
    std::unique_ptr<kd_tree> tree;

    /// What weighing a point by kriging changes as it goes: the latest
    /// neighbourhood's system and the buffers. One per thread.
    struct kriging_scratch {
        std::unique_ptr<kriging_system> local;  // the latest neighbourhood's system
        std::vector<std::uint32_t> knn_idx;
        std::vector<double> knn_d2;
        std::vector<int> knn_sorted;
        std::vector<double> group_w;   // weights per kriging point
        std::vector<double> member_w;  // weights per station of the system
    };
    // The const methods weigh_point and estimate_grid write to it when they krige by neighbourhood
    // or by single points, so two threads must not do that on one class_method at once. weigh_grid
    // makes a scratch per thread instead.
    kriging_scratch scratch;  // weigh_point's, and the grids weighed on one thread
    kriging_scratch make_scratch() const;

    // Returns false so that a preparation step can end with "return fail(...)". The text starts
    // with the label, if there is one, and the method's name.
    bool fail(std::string why)
    {
        problem = options.label.empty() ? std::string(method_name(kind)) + ": " + why
                                        : options.label + ", " + std::string(method_name(kind)) + ": " + why;
        return false;
    }

    bool prepare();
    bool prepare_trend();
    bool prepare_kriging();

    /// Inverse-distance-squared weights of the valued stations at (x, y)
    /// into w (every station; those without a value 0).
    void idw(double x, double y, std::span<double> w) const;
    /// Kriging weights per kriging point into s.group_w; false when singular.
    bool krige(double x, double y, double z, double* variance, std::string* why, kriging_scratch& s) const;
    /// The weights of every station and the estimate; `why` says why a
    /// kriging system is singular. Reads nothing of the object but `s`
    /// changes, so threads with a scratch each may share it.
    point_estimate weigh(double x, double y, double z, std::span<double> w, std::string* why, kriging_scratch& s) const;
};

// Lists the valued stations first, since every later check and sum runs over that list. A station
// without a value may therefore lack a position or an elevation without harm to the method.
bool class_method::impl::prepare()
{
    for (std::size_t k = 0; k < st.size(); ++k)
        if (has_value(st[k].value)) valued.push_back(static_cast<int>(k));
    if (valued.empty()) return fail("no station has a value");
    if (needs_elevation(kind))
        for (int k : valued)
            if (!std::isfinite(st[static_cast<std::size_t>(k)].elevation))
                return fail("station " + std::to_string(k + 1) + " has no elevation");
    // A coordinate that is not a number would break the ordering prepare_kriging sorts by and turn
    // every distance to the station into no number.
    for (int k : valued)
        if (!std::isfinite(st[static_cast<std::size_t>(k)].x) || !std::isfinite(st[static_cast<std::size_t>(k)].y))
            return fail("station " + std::to_string(k + 1) + " has a position that is no number");
    if (kind == method::legacy) return fail("the legacy weighting is computed by weight()");
    if (kind == method::detrended_idw) return prepare_trend();
    if (is_kriging(kind)) return prepare_kriging();
    // mean and idw need nothing beyond the list of valued stations.
    return true;
}

// Fits the least-squares line of value on elevation and decides by options.trend whether weigh may
// use it. Having no usable trend is not a failure: the result is true on every path, and the
// weights are then those of plain idw.
bool class_method::impl::prepare_trend()
{
    const auto n = static_cast<int>(valued.size());
    // Too few stations to test a line; trend stays as it was constructed.
    if (n < 4) return true;
    double zm = 0, vm = 0;
    for (int k : valued) {
        zm += st[static_cast<std::size_t>(k)].elevation;
        vm += st[static_cast<std::size_t>(k)].value;
    }
    zm /= n;
    vm /= n;
    double sxx = 0, sxy = 0, syy = 0;
    for (int k : valued) {
        const double dz = st[static_cast<std::size_t>(k)].elevation - zm;
        const double dv = st[static_cast<std::size_t>(k)].value - vm;
        sxx += dz * dz;
        sxy += dz * dv;
        syy += dv * dv;
    }
    // The spread is judged relative to the size of the elevations: around a mean of 1000 the
    // standard deviation must exceed about 1e-6. Less is rounding noise, and dividing by it would
    // give a meaningless slope. The negated form also catches a sum that is not a number.
    if (!(sxx > 1e-18 * std::max(1.0, zm * zm) * n)) {
        trend.reason = trend_reason::same_elevation;
        return true;
    }
    if (!(syy > 0)) {
        trend.reason = trend_reason::same_value;
        return true;
    }
    const double slope = sxy / sxx;
    const double ssr = slope * sxy;
    // For a nearly perfect line rounding can push the difference just below zero. An exact zero
    // makes f infinite on the next but one line, which every rule based on f takes as a trend.
    const double sse = std::max(0.0, syy - ssr);
    const int df = n - 2;
    const double f = sse > 0 ? ssr / (sse / df) : std::numeric_limits<double>::infinity();
    trend.n = n;
    trend.slope = slope;
    trend.intercept = vm - slope * zm;
    trend.r2 = ssr / syy;
    trend.p_value = f_test_p(f, df);
    // Leave-one-out residuals of the line, e / (1 - leverage), and of the mean.
    trend.press = 0;
    for (int k : valued) {
        const station_point& p = st[static_cast<std::size_t>(k)];
        // The leverage of the station. For elevations 0, 0, 0 and 100 the mean is 25 and sxx 7500,
        // so the last station has 1/4 + 5625/7500 = 1: without it the others have no slope at all.
        const double h = 1.0 / n + (p.elevation - zm) * (p.elevation - zm) / sxx;
        const double e = p.value - trend.intercept - slope * p.elevation;
        // A leverage of 1 makes the sum infinite, and it stays so whatever is added later; the
        // press rule then turns the trend down.
        trend.press = h < 1.0 ? trend.press + (e / (1.0 - h)) * (e / (1.0 - h)) : std::numeric_limits<double>::infinity();
    }
    // Leaving a value out of the mean stretches its residual by n / (n - 1), so the squares grow
    // by that factor squared: 16/9 for four stations.
    trend.press_mean = syy * n * n / ((n - 1.0) * (n - 1.0));
    switch (options.trend) {
    case trend_rule::press:
        trend.used = trend.press < trend.press_mean;
        break;
    case trend_rule::adjusted_r2:
        // f > 1 is the same condition as an adjusted r2 above zero. With 10 stations both mean an
        // r2 above 1/9.
        trend.used = f > 1.0;
        break;
    case trend_rule::f_test:
        trend.used = trend.p_value < trend_level;
        break;
    }
    trend.reason = trend.used ? trend_reason::used : trend_reason::no_better;
    trend_z_mean = zm;
    trend_sxx = sxx;
    return true;
}

// Merges stations at one position, finds the variogram, then either factors one system over all
// points or builds the search tree. From here on kriging works with point numbers g, which the
// group arrays lead back to stations.
bool class_method::impl::prepare_kriging()
{
    const bool drift = kind == method::kriging_elevation;
    // Stations at the same position become one kriging point: their mean.
    std::vector<int> order = valued;
    // Brings stations at the same position next to each other for the merging below. The index
    // decides ties, so the order does not depend on the sort.
    std::sort(order.begin(), order.end(), [&](int a, int b) {
        const station_point& p = st[static_cast<std::size_t>(a)];
        const station_point& q = st[static_cast<std::size_t>(b)];
        return p.x != q.x ? p.x < q.x : p.y != q.y ? p.y < q.y : a < b;
    });
    for (std::size_t i = 0; i < order.size();) {
        std::size_t j = i + 1;
        const station_point& p = st[static_cast<std::size_t>(order[i])];
        // Positions are compared exactly. Two points at one place would give the kriging system
        // two equal rows and make it singular, hence the merging.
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
        // Noted before the members are added, so it is where they begin. If stations 0 and 2 share
        // the first position and station 1 stands alone, group_start ends up as 0, 2, 3 and
        // group_member as 0, 2, 1.
        group_start.push_back(static_cast<int>(group_member.size()));
        group_member.insert(group_member.end(), members.begin(), members.end());
        kp.x.push_back(p.x);
        kp.y.push_back(p.y);
        kp.z.push_back(z / cnt);
        kp.v.push_back(v / cnt);
        if (members.size() > 1) {
            char pos[96];
            std::snprintf(pos, sizeof pos, "(%.6g, %.6g)", p.x, p.y);
            warnings.push_back("stations " + station_list(members) + " stand at the same position " + pos +
                               ": kriging takes their mean");
        }
        i = j;
    }
    // The closing entry gives the last group its end, so there is one entry more than there are
    // kriging points.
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
        // Without a spread in elevation the drift column would be a multiple of the constant one
        // and the system singular. The test uses the merged points, so two stations at one
        // position count once.
        if (n < 2 || !(sxx > 1e-18 * std::max(1.0, zm * zm) * static_cast<double>(n)))
            return fail("the elevations of the stations are all the same: elevation gives the kriging no drift");
        const double slope = sxy / sxx;
        for (std::size_t i = 0; i < n; ++i) r[i] = kp.v[i] - vm - slope * (kp.z[i] - zm);
    }
    // A model handed in is taken as it is and nothing is fitted. leave_one_out relies on this to
    // give every fold the variogram of all stations.
    if (options.variogram) {
        vfit = {};
        vfit.model = *options.variogram;
        vfit.outcome = fit_outcome::given;
    } else {
        vfit = fit_variogram(empirical_variogram(kp.x, kp.y, r));
    }
    // Kept apart from vfit, which goes on reporting the model as fitted or given even when the one
    // kriged with is replaced below.
    used_model = vfit.model;
    if (!(used_model.sill() > 0)) {
        // No variance in the variogram: take that of the data as a nugget;
        // with none there either every weighting that sums to 1 is exact.
        const double m = std::accumulate(r.begin(), r.end(), 0.0) / static_cast<double>(n);
        double ss = 0;
        for (double x : r) ss += (x - m) * (x - m);
        used_model = {variogram_shape::nugget, ss / static_cast<double>(n), 0, 0};
        if (!(used_model.nugget > 0)) {
            // The size does not matter, since scaling all covariances alike leaves the weights
            // unchanged; it only has to be positive for a system that can be solved. zero_sd then
            // makes every standard deviation 0 instead of one derived from this 1.
            used_model.nugget = 1;
            zero_sd = true;
        }
    }

    std::string why;
    // A limit of 50 puts 50 points into one system and 51 points into neighbourhoods. The floor of
    // 1 keeps a single point out of the tree whatever the option says.
    if (static_cast<int>(n) <= std::max(options.global_limit, 1)) {
        global = std::make_unique<kriging_system>(used_model, drift, static_cast<int>(n));
        std::vector<int> all(n);
        std::iota(all.begin(), all.end(), 0);
        // One system serves every place, so failing to factor it fails the method as a whole. A
        // singular neighbourhood, by contrast, shows only when a point is weighed.
        if (!global->factor(kp, all, why)) return fail(why);
    } else {
        // Must be set before the tree is made, because the tree reads the points through it while
        // it is being built.
        cloud.pts = &kp;
        tree = std::make_unique<kd_tree>(2, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10));
    }
    // Comes last because the buffers are sized by whichever of global and tree has been made.
    scratch = make_scratch();
    return true;
}

// Sizes the buffers for the way the method kriges. For methods other than kriging there are no
// kriging points and the result is empty, so weigh_cells can ask for one whatever the method.
class_method::impl::kriging_scratch class_method::impl::make_scratch() const
{
    kriging_scratch s;
    s.group_w.assign(kp.size(), 0.0);
    if (global) {
        s.member_w.assign(static_cast<std::size_t>(global->size()), 0.0);
    } else if (tree) {
        const bool drift = kind == method::kriging_elevation;
        // A drift adds a second unknown beside the constant, and one neighbour could not settle
        // both.
        const int k = std::max(options.neighbours, drift ? 2 : 1);
        s.local = std::make_unique<kriging_system>(used_model, drift, k);
        s.knn_idx.assign(static_cast<std::size_t>(k), 0);
        s.knn_d2.assign(static_cast<std::size_t>(k), 0.0);
        s.knn_sorted.reserve(static_cast<std::size_t>(k));
        s.member_w.assign(static_cast<std::size_t>(k), 0.0);
    }
    return s;
}

void class_method::impl::idw(double x, double y, std::span<double> w) const
{
    std::fill(w.begin(), w.end(), 0.0);
    // 1 / d^2 and their sum, until a station stands on the point: then the
    // stations there share the weight alike.
    double sum = 0;
    int close = 0;
    for (int k : valued) {
        const station_point& p = st[static_cast<std::size_t>(k)];
        const double dx = p.x - x, dy = p.y - y;
        const double d2 = dx * dx + dy * dy;
        // Only an exact hit counts. Its reciprocal would be infinite, and from the first hit on
        // the reciprocals of the other stations are not needed.
        if (d2 == 0.0) {
            ++close;
        } else if (close == 0) {
            w[static_cast<std::size_t>(k)] = 1.0 / d2;
            sum += w[static_cast<std::size_t>(k)];
        }
    }
    if (close > 0) {
        for (int k : valued) {
            const station_point& p = st[static_cast<std::size_t>(k)];
            const double dx = p.x - x, dy = p.y - y;
            // Writes every valued station again, since some may have got a reciprocal before the
            // first hit. Two stations on the point get 0.5 each.
            w[static_cast<std::size_t>(k)] = dx * dx + dy * dy == 0.0 ? 1.0 / close : 0.0;
        }
        return;
    }
    // Makes the weights sum to 1: distances 1 and 2 give 1 and 0.25, then 0.8 and 0.2.
    for (int k : valued) w[static_cast<std::size_t>(k)] /= sum;
}

// Uses the system over all points if there is one; otherwise it finds the nearest points and
// factors a system for them, unless the scratch still holds the one for the same neighbours.
bool class_method::impl::krige(double x, double y, double z, double* variance, std::string* why,
                               kriging_scratch& s) const
{
    const kriging_system* sys = global.get();
    if (!sys) {
        // The scratch is sized by the neighbours asked for, which may be more than there are
        // points.
        const auto k = std::min(s.knn_idx.size(), kp.size());
        const double q[2] = {x, y};
        const std::size_t found = tree->knnSearch(q, k, s.knn_idx.data(), s.knn_d2.data());
        // The search returns the neighbours by distance. Sorted by index, the same set looks the
        // same from every place: 7, 2, 5 and 5, 7, 2 both become 2, 5, 7 and need no new
        // factoring.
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
    // member_w follows the order of the system's members; here it is spread over all kriging
    // points, those outside the neighbourhood getting 0.
    std::fill(s.group_w.begin(), s.group_w.end(), 0.0);
    for (std::size_t i = 0; i < members.size(); ++i) s.group_w[static_cast<std::size_t>(members[i])] = s.member_w[i];
    return true;
}

// Fills w by the method's rule, then forms the estimate from those same weights, so the two agree.
// w must have a place for every station, valued or not.
point_estimate class_method::impl::weigh(double x, double y, double z, std::span<double> w, std::string* why,
                                         kriging_scratch& s) const
{
    point_estimate e;
    if (kind == method::mean) {
        std::fill(w.begin(), w.end(), 0.0);
        for (int k : valued) w[static_cast<std::size_t>(k)] = 1.0 / static_cast<double>(valued.size());
    } else if (kind == method::idw || kind == method::detrended_idw) {
        idw(x, y, w);
        // Gives the weights the effect of the line without touching the values. zu is the
        // elevation idw would estimate here; the corrections sum to zero, so the weights keep
        // their sum, and they shift the estimate by slope times z - zu. With z - zu = 100 and
        // trend_sxx = 20000, a station 50 above the mean gains 0.25. Weights can become negative.
        if (trend.used) {
            double zu = 0;
            for (int k : valued) zu += w[static_cast<std::size_t>(k)] * st[static_cast<std::size_t>(k)].elevation;
            const double t = (z - zu) / trend_sxx;
            for (int k : valued)
                w[static_cast<std::size_t>(k)] += t * (st[static_cast<std::size_t>(k)].elevation - trend_z_mean);
        }
    } else {
        double variance = 0;
        if (!krige(x, y, z, &variance, why, s)) return e;
        std::fill(w.begin(), w.end(), 0.0);
        for (std::size_t g = 0; g + 1 < group_start.size(); ++g) {
            const int b = group_start[g], end = group_start[g + 1];
            // The value of a kriging point is the mean of its stations, so each takes an equal
            // part of its weight: 0.6 over three stations is 0.2 each.
            const double share = s.group_w[g] / (end - b);
            for (int m = b; m < end; ++m) w[static_cast<std::size_t>(group_member[static_cast<std::size_t>(m)])] = share;
        }
        // Rounding can leave a variance slightly below zero, of which there is no root.
        e.sd = zero_sd ? 0.0 : std::sqrt(std::max(variance, 0.0));
    }
    double v = 0;
    // Runs over the valued stations only: a weight of 0 times a value that is not a number would
    // still spoil the sum.
    for (int k : valued) v += w[static_cast<std::size_t>(k)] * st[static_cast<std::size_t>(k)].value;
    e.value = v;
    e.ok = true;
    return e;
}

// Copies the stations, so the caller may change or drop them afterwards. What prepare returns is
// not needed here, as a failure is kept in problem and seen through ok().
class_method::class_method(method m, std::span<const station_point> stations, const method_options& options)
    : p_(std::make_unique<impl>())
{
    p_->kind = m;
    p_->options = options;
    p_->st.assign(stations.begin(), stations.end());
    p_->prepare();
}

// Defined where impl is complete, which unique_ptr needs to delete it. Moving hands over only the
// pointer, so the addresses held by cloud and tree stay valid; a class_method moved from must not
// be asked anything.
class_method::~class_method() = default;
class_method::class_method(class_method&&) noexcept = default;
class_method& class_method::operator=(class_method&&) noexcept = default;

method class_method::kind() const { return p_->kind; }
bool class_method::ok() const { return p_->problem.empty(); }
const std::string& class_method::problem() const { return p_->problem; }
const std::vector<std::string>& class_method::warnings() const { return p_->warnings; }
int class_method::stations_used() const { return static_cast<int>(p_->valued.size()); }
// Points into the object and is valid only as long as it lives.
const variogram_fit* class_method::variogram() const { return is_kriging(p_->kind) ? &p_->vfit : nullptr; }
const elevation_trend* class_method::trend() const
{
    return p_->kind == method::detrended_idw ? &p_->trend : nullptr;
}

// Collects the bits of the numbers, so keys compare exactly. Of a station's value only its
// presence is recorded here, since idw and mean weights do not read its size; what the values
// decide for other methods goes into made.
weights_key class_method::key() const
{
    const impl& p = *p_;
    weights_key k;
    k.kind = p.kind;
    k.stations.reserve(p.st.size() * 4);
    for (const station_point& s : p.st) {
        k.stations.push_back(std::bit_cast<std::uint64_t>(s.x));
        k.stations.push_back(std::bit_cast<std::uint64_t>(s.y));
        // A fixed 0 for methods that do not read elevations, so that a change of elevation leaves
        // their key alone.
        k.stations.push_back(std::bit_cast<std::uint64_t>(needs_elevation(p.kind) ? s.elevation : 0.0));
        k.stations.push_back(has_value(s.value) ? 1 : 0);
    }
    // The mean and spread of elevation that the trend weights use follow from the stations already
    // listed, so only the decision has to be added.
    if (p.kind == method::detrended_idw) k.made.push_back(p.trend.used ? 1 : 0);
    if (is_kriging(p.kind)) {
        const variogram_model& m = p.used_model;
        const bool structured = m.shape != variogram_shape::nugget && m.partial_sill > 0;
        if (structured) {
            k.made.push_back(static_cast<std::uint64_t>(m.shape));
            k.made.push_back(std::bit_cast<std::uint64_t>(m.range));
            // Weights depend on the nugget's part of the sill and not on its size: nugget 1 of
            // sill 4 and nugget 2 of sill 8 are both 0.25. A pure nugget needs none of these three
            // entries.
            k.made.push_back(std::bit_cast<std::uint64_t>(m.nugget / m.sill()));
        }
        k.made.push_back(p.zero_sd ? 1 : 0);
        k.made.push_back(p.global ? 1 : 0);
    }
    return k;
}

std::vector<double> class_method::kriging_leave_one_out() const
{
    const impl& p = *p_;
    std::vector<double> out;
    // The last test finds merged stations: five stations in four points have 5 + 1 against 5
    // entries. Leaving out a point would then drop several stations at once. An empty result sends
    // the caller to separate folds.
    if (!ok() || !is_kriging(p.kind) || !p.global || p.group_member.size() + 1 != p.group_start.size()) return out;
    std::vector<double> by_point(p.kp.size());
    p.global->leave_one_out(p.kp, by_point);
    out.assign(p.st.size(), nan);
    // Each group has exactly one member here, so its first entry is the station.
    for (std::size_t g = 0; g < by_point.size(); ++g)
        out[static_cast<std::size_t>(p.group_member[static_cast<std::size_t>(p.group_start[g])])] = by_point[g];
    return out;
}

point_estimate class_method::weigh_point(double x, double y, double z, std::span<double> weights) const
{
    // A method that is not ok, or weights of the wrong length, give an empty estimate rather than
    // an error. The reason for a singular system is not passed on from here either.
    if (!ok() || weights.size() != p_->st.size()) return {};
    return p_->weigh(x, y, z, weights, nullptr, p_->scratch);
}

void require_ok(const class_method& m)
{
    if (!m.ok()) stop(m.problem());
}

namespace {

/// Stops when the grid arguments do not fit the method's stations.
void check_grid(const class_method::impl& p, const grid_points& g, std::span<const float> elevation)
{
    if (!p.problem.empty()) stop(p.problem);
    // Tested before the casts below, which would turn a negative count into a huge one.
    if (g.rows < 0 || g.cols < 0) stop("a grid of " + std::to_string(g.rows) + " rows and " + std::to_string(g.cols) + " columns");
    const std::size_t cells = static_cast<std::size_t>(g.rows) * static_cast<std::size_t>(g.cols);
    if (needs_elevation(p.kind) && elevation.size() != cells)
        stop(std::string(method_name(p.kind)) + " needs the elevation of every cell of the grid");
}

// Row and column count from 1 in the message.
[[noreturn]] void stop_singular(const class_method::impl& p, int row, int col, const std::string& why)
{
    std::string s = p.options.label.empty() ? std::string() : p.options.label + ", ";
    stop(s + std::string(method_name(p.kind)) + ": at the cell of row " + std::to_string(row) + ", column " +
         std::to_string(col) + ", " + why);
}

}  // namespace

namespace {

/// Runs `rows_of(first, last)` over rows 1 … rows: a large grid (cells x
/// stations from 2^18 on) is shared with a second thread, the northern rows
/// to it. Each row is weighed on its own, so the weights do not depend on
/// who weighs it. What the second thread throws reaches the caller after
/// both have ended.
template <class fn>
void on_two_threads(int rows, std::size_t work, fn& rows_of)
{
    // Below this the work is left on the calling thread. A grid of 100 by 100 cells with 30
    // stations makes 300000 and is shared; with 20 stations it makes 200000 and is not.
    constexpr std::size_t shared_from = std::size_t{1} << 18;
    // Five rows give 1 to 2 here and 3 to 5 to the second thread. A single row gives half = 0 and
    // is not shared.
    const int half = rows / 2;
    std::thread second;
    std::exception_ptr second_failed;
    if (work >= shared_from && half >= 1) {
        try {
            second = std::thread([&rows_of, &second_failed, half, rows] {
                try {
                    rows_of(half + 1, rows);
                } catch (...) {
                    // An exception that left the thread's function would end the program, so it is
                    // carried over to the caller.
                    second_failed = std::current_exception();
                }
            });
        } catch (const std::system_error&) {
            // no second thread to be had: all rows here
        }
    }
    if (!second.joinable()) {
        rows_of(1, rows);
        return;
    }
    try {
        rows_of(1, half);
    } catch (...) {
        // The second thread still uses variables of this call, and destroying a thread that is not
        // joined ends the program. If both threads fail, the caller sees the exception of this
        // one.
        second.join();
        throw;
    }
    second.join();
    if (second_failed) std::rethrow_exception(second_failed);
}

}  // namespace

// Fills one plane of the grid per station, either a row at a time from the system over all points
// or cell by cell through weigh. Threads write to different rows only, so they need no lock.
void class_method::weigh_grid(const grid_points& g, std::span<const float> elevation, weight_grid& w,
                              std::span<float> sd) const
{
    impl& p = *p_;
    check_grid(p, g, elevation);
    const auto ng = static_cast<int>(p.st.size());
    if (w.rows != g.rows || w.cols != g.cols || w.stations != ng)
        stop("the weight array is not of the grid and the stations");
    const auto cols = static_cast<std::size_t>(g.cols);
    const auto plane = static_cast<std::size_t>(g.rows) * cols;
    // For methods other than kriging sd is left as it was given.
    const bool with_sd = !sd.empty() && is_kriging(p.kind);
    if (with_sd && sd.size() != plane) stop("the standard deviation array is not of the grid");
    // A station without a value weighs 0 everywhere; every other one is
    // written at every cell below.
    for (std::size_t k = 0; k < p.st.size(); ++k)
        if (!has_value(p.st[k].value))
            std::fill_n(w.data.begin() + static_cast<std::ptrdiff_t>(k * plane), plane, 0.0f);
    // Rows count from 1, columns from 0. On a grid of 10 rows and 20 columns, station 2, row 3,
    // column 4 is at 2 * 200 + 2 * 20 + 4 = 444.
    auto at = [&](int station, int row, std::size_t col) -> float& {
        return w.data[static_cast<std::size_t>(station) * plane + static_cast<std::size_t>(row - 1) * cols + col];
    };
    if (p.global && g.cols > 0) {
        // Over all stations, a row of cells at a time.
        auto weigh_rows = [&](int first, int last) {
            // The workspace, weights and variances are made inside the function, so each thread
            // has its own and only the factored system is shared.
            kriging_system::row_workspace ws;
            Eigen::MatrixXd wt(g.cols, p.global->size());
            // Left empty when no standard deviation is wanted; the loop that writes sd then runs
            // no times.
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
                    // Eigen stores a matrix by columns, so the weights of one kriging point along
                    // the row of cells lie side by side.
                    const double* in = wt.col(static_cast<Eigen::Index>(gi)).data();
                    for (int m = b; m < e; ++m) {
                        float* out = &at(p.group_member[static_cast<std::size_t>(m)], r, 0);
                        for (std::size_t c = 0; c < cols; ++c) out[c] = static_cast<float>(in[c] * share);
                    }
                }
            }
        };
        on_two_threads(g.rows, plane * p.kp.size(), weigh_rows);
        return;
    }
    // Cell by cell, a row into a stage of station rows and then into the
    // stations' planes; each thread with a kriging scratch of its own (the
    // latest neighbourhood's system).
    auto weigh_cells = [&](int first, int last) {
        impl::kriging_scratch scratch = p.make_scratch();
        std::vector<double> cell(p.st.size());
        // Collects a whole row per station first, so that w is written in runs of a row instead of
        // jumping from plane to plane at every cell.
        std::vector<float> stage(p.st.size() * cols);
        std::string why;
        for (int r = first; r <= last; ++r) {
            for (std::size_t c = 0; c < cols; ++c) {
                // Without elevations the cell gets no number; check_grid has already turned that
                // away for the methods that need one.
                const double z = elevation.empty() ? nan : elevation[static_cast<std::size_t>(r - 1) * cols + c];
                const point_estimate e =
                    p.weigh(g.x0 + static_cast<double>(c) * g.dx, g.y0 + (r - 1) * g.dy, z, cell, &why, scratch);
                // One singular neighbourhood ends the whole grid, possibly with rows already
                // written.
                if (!e.ok) stop_singular(p, r, static_cast<int>(c) + 1, why);
                if (with_sd) sd[static_cast<std::size_t>(r - 1) * cols + c] = static_cast<float>(e.sd);
                for (int k : p.valued)
                    stage[static_cast<std::size_t>(k) * cols + c] = static_cast<float>(cell[static_cast<std::size_t>(k)]);
            }
            for (int k : p.valued)
                std::copy_n(stage.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(k) * cols), cols, &at(k, r, 0));
        }
    };
    on_two_threads(g.rows, plane * p.valued.size(), weigh_cells);
}

// Takes one of three ways: the dual form when only kriging values are wanted, rows of weights when
// standard deviations are too, and weigh per cell without a system over all points. All of it runs
// on the calling thread.
void class_method::estimate_grid(const grid_points& g, std::span<const float> elevation, std::span<float> values,
                                 std::span<float> sd) const
{
    impl& p = *p_;
    check_grid(p, g, elevation);
    const auto cols = static_cast<std::size_t>(g.cols);
    const std::size_t cells = static_cast<std::size_t>(g.rows) * cols;
    if (values.size() != cells || (!sd.empty() && sd.size() != cells))
        stop("the value array is not of the grid");
    const bool with_sd = !sd.empty() && is_kriging(p.kind);
    if (p.global && g.cols > 0) {
        if (!with_sd) {
            // The dual form: one covariance per station and cell.
            Eigen::VectorXd alpha, beta;
            // Solved once for the whole grid, after which a cell costs only a sum over the points
            // plus its drift terms. It yields no weights and no variance, hence the other way when
            // sd is wanted.
            p.global->dual(p.kp, alpha, beta);
            const int n = p.global->size();
            double f[2] = {1.0, 0.0};
            for (int r = 1; r <= g.rows; ++r) {
                const double y = g.y0 + (r - 1) * g.dy;
                for (std::size_t c = 0; c < cols; ++c) {
                    const double x = g.x0 + static_cast<double>(c) * g.dx;
                    double v = 0;
                    for (int a = 0; a < n; ++a)
                        v += alpha(a) * p.used_model.covariance(std::hypot(p.kp.x[static_cast<std::size_t>(a)] - x,
                                                                           p.kp.y[static_cast<std::size_t>(a)] - y));
                    const std::size_t i = static_cast<std::size_t>(r - 1) * cols + c;
                    p.global->drift_of(elevation.empty() ? nan : elevation[i], f);
                    for (int k = 0; k < p.global->drift_terms(); ++k) v += beta(k) * f[k];
                    values[i] = static_cast<float>(v);
                }
            }
            return;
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
                // Summed over kriging points, whose values are already the means of their
                // stations, so no splitting among stations is needed.
                for (std::size_t a = 0; a < p.kp.size(); ++a) v += wt(static_cast<Eigen::Index>(c), static_cast<Eigen::Index>(a)) * p.kp.v[a];
                values[row0 + c] = static_cast<float>(v);
                sd[row0 + c] = p.zero_sd ? 0.0f : static_cast<float>(std::sqrt(std::max(var[c], 0.0)));
            }
        }
        return;
    }
    std::vector<double> cell(p.st.size());
    std::string why;
    for (int r = 1; r <= g.rows; ++r)
        for (std::size_t c = 0; c < cols; ++c) {
            const std::size_t i = static_cast<std::size_t>(r - 1) * cols + c;
            const double x = g.x0 + static_cast<double>(c) * g.dx, y = g.y0 + (r - 1) * g.dy;
            const double z = elevation.empty() ? nan : elevation[i];
            const point_estimate e = p.weigh(x, y, z, cell, &why, p.scratch);
            if (!e.ok) stop_singular(p, r, static_cast<int>(c) + 1, why);
            values[i] = static_cast<float>(e.value);
            if (with_sd) sd[i] = static_cast<float>(e.sd);
        }
}

// Compares each estimate with the true value and with the mean of the other stations as a
// baseline. The total is needed before any baseline can be formed, hence two passes.
void summarise_loo(loo_result& r, std::span<const station_point> stations)
{
    double total = 0;
    int valued = 0;
    for (const station_point& s : stations)
        if (has_value(s.value)) {
            total += s.value;
            ++valued;
        }
    double sq = 0, ab = 0, sum = 0, base_sq = 0;
    r.n = 0;
    for (std::size_t k = 0; k < stations.size() && k < r.estimate.size(); ++k) {
        const double v = stations[k].value;
        if (!has_value(v) || !std::isfinite(r.estimate[k]) || valued < 2) continue;
        const double e = r.estimate[k] - v;
        // The mean of the others without summing them anew: of values 1, 2 and 6, leaving out 6
        // gives (9 - 6) / 2 = 1.5 and a baseline error of -4.5.
        const double base = (total - v) / (valued - 1) - v;
        ++r.n;
        sq += e * e;
        ab += std::fabs(e);
        sum += e;
        base_sq += base * base;
    }
    // Stations with a value but no finite estimate. A lone valued station has no others to be
    // estimated from and is not counted as failed.
    r.failed = std::max(valued, 0) - r.n;
    if (valued < 2) r.failed = 0;
    if (r.n == 0) {
        r.rmse = r.mae = r.bias = r.skill = nan;
        return;
    }
    r.rmse = std::sqrt(sq / r.n);
    r.mae = ab / r.n;
    r.bias = sum / r.n;
    const double base_rmse = std::sqrt(base_sq / r.n);
    // 1 is a perfect estimate, 0 is no better than the mean of the others, and below 0 is worse:
    // an rmse of 2 against 4 gives 0.5. When all values are alike the baseline has no error and
    // there is no skill to state.
    r.skill = base_rmse > 0 ? 1.0 - r.rmse / base_rmse : nan;
}

// Prepares the method on all stations first, for its problem, variogram and trend, then estimates
// each valued station, from the closed form where there is one and otherwise by a method prepared
// without it.
loo_result leave_one_out(method m, std::span<const station_point> stations, const method_options& options)
{
    loo_result r;
    r.kind = m;
    r.estimate.assign(stations.size(), nan);
    if (m == method::legacy) {
        r.problem = "the legacy weighting's leave-one-out is computed with weight()";
        return r;
    }
    method_options o = options;
    std::vector<double> closed;  // kriging's estimates from the system of all stations
    {
        const class_method all(m, stations, options);
        if (!all.ok()) {
            r.problem = all.problem();
            return r;
        }
        // The variogram of all stations serves every station left out.
        if (is_kriging(m)) {
            r.variogram = *all.variogram();
            o.variogram = r.variogram->model;
            closed = all.kriging_leave_one_out();
        }
        // Only reported. Each detrended_idw fold fits and tests its own trend on the stations left
        // to it.
        if (all.trend()) r.trend = *all.trend();
    }
    r.ok = true;
    // A working copy in which one value at a time is blanked. The station keeps its place, so
    // indices stay the same in every fold.
    std::vector<station_point> others(stations.begin(), stations.end());
    std::vector<double> w(stations.size());
    for (std::size_t k = 0; k < stations.size(); ++k) {
        if (!has_value(stations[k].value)) continue;
        // A closed estimate that is not finite falls through to a fold of its own.
        if (k < closed.size() && std::isfinite(closed[k])) {
            r.estimate[k] = closed[k];
            continue;
        }
        // The others' own system: stations merged at one position,
        // neighbourhoods, or a station the others' system may not do without.
        others[k].value = nan;
        const class_method fold(m, others, o);
        // Put back at once: the fold has its own copy of the stations, and the early exit below
        // cannot leave this one blanked for the next fold.
        others[k].value = stations[k].value;
        // The estimate stays no number, and summarise_loo counts the station as failed.
        if (!fold.ok()) continue;
        const point_estimate e = fold.weigh_point(stations[k].x, stations[k].y, stations[k].elevation, w);
        if (e.ok) r.estimate[k] = e.value;
    }
    summarise_loo(r, stations);
    return r;
}

}  // namespace dpx
