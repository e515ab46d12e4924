// Block kriging: the kriging methods' estimate of the weighted average of
// a block of lattice points and its kriging standard deviation, from the
// block's average covariances: with itself (a double sum over its points,
// taken by offsets through fast Fourier transforms on a large block) and
// with single points.
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <limits>
#include <numbers>
#include <vector>

#include "interp/class_method_impl.h"
#include "interp/kriging.h"
#include "interp/threads.h"

namespace dpx {

namespace {

/// The length of (dx, dy): the plain root, without hypot's guard against
/// overflow (the block's distances are far from it) and at a fraction of its
/// cost in the loops over every point of a block.
inline double distance(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }

/// The points of a block, each with its share of the block's weight.
struct block_points {
    std::vector<double> x, y, w;
    std::vector<int> row, col;  // from 0
    int row_lo = 0, row_hi = -1, col_lo = 0, col_hi = -1;  // bounding box, from 0
    std::size_t size() const { return w.size(); }
};

block_points gather(const grid_points& g, std::span<const double> weight)
{
    block_points b;
    const auto cols = static_cast<std::size_t>(std::max(g.cols, 0));
    const std::size_t cells = static_cast<std::size_t>(std::max(g.rows, 0)) * cols;
    double total = 0;
    std::size_t m = 0;
    for (std::size_t i = 0; i < cells && i < weight.size(); ++i)
        if (weight[i] > 0 && std::isfinite(weight[i])) {
            total += weight[i];
            ++m;
        }
    if (!(total > 0) || !std::isfinite(total)) return b;
    for (auto* v : {&b.x, &b.y, &b.w}) v->reserve(m);
    b.row.reserve(m);
    b.col.reserve(m);
    for (std::size_t i = 0; i < cells && i < weight.size(); ++i) {
        if (!(weight[i] > 0) || !std::isfinite(weight[i])) continue;
        const int r = static_cast<int>(i / cols), c = static_cast<int>(i % cols);
        if (b.w.empty()) {
            b.row_lo = b.row_hi = r;
            b.col_lo = b.col_hi = c;
        }
        b.row_hi = r;
        b.col_lo = std::min(b.col_lo, c);
        b.col_hi = std::max(b.col_hi, c);
        b.x.push_back(g.x0 + c * g.dx);
        b.y.push_back(g.y0 + r * g.dy);
        b.w.push_back(weight[i] / total);
        b.row.push_back(r);
        b.col.push_back(c);
    }
    return b;
}

/// An in-place discrete Fourier transform of n = 2^k complex values,
/// X_j = sum_t x_t exp(-2 pi i j t / n): radix 2, decimation in time.
class fourier {
public:
    explicit fourier(std::size_t n) : n_(n), twiddle_(n / 2), reversed_(n)
    {
        for (std::size_t k = 0; k < n / 2; ++k) {
            const double a = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
            twiddle_[k] = {std::cos(a), std::sin(a)};
        }
        int bits = 0;
        while ((std::size_t{1} << bits) < n) ++bits;
        for (std::size_t i = 0; i < n; ++i) {
            std::size_t r = 0;
            for (int b = 0; b < bits; ++b)
                if (i & (std::size_t{1} << b)) r |= std::size_t{1} << (bits - 1 - b);
            reversed_[i] = r;
        }
    }

    void transform(std::complex<double>* x) const
    {
        for (std::size_t i = 0; i < n_; ++i)
            if (i < reversed_[i]) std::swap(x[i], x[reversed_[i]]);
        for (std::size_t len = 2; len <= n_; len *= 2) {
            const std::size_t half = len / 2, step = n_ / len;
            for (std::size_t start = 0; start < n_; start += len)
                for (std::size_t k = 0; k < half; ++k) {
                    const std::complex<double> t = twiddle_[k * step] * x[start + k + half];
                    x[start + k + half] = x[start + k] - t;
                    x[start + k] += t;
                }
        }
    }

private:
    std::size_t n_;
    std::vector<std::complex<double>> twiddle_;
    std::vector<std::size_t> reversed_;
};

std::size_t power_of_two_from(std::size_t n)
{
    std::size_t p = 1;
    while (p < n) p *= 2;
    return p;
}

/// The 2-D transform of `a` (rows x cols, row-major) in place, as far as
/// it is needed: the rows from `rows_set` on are known to be 0 and left as
/// they are in the row pass; only the columns before `cols_out` are
/// transformed in the column pass.
void transform_2d(std::vector<std::complex<double>>& a, std::size_t rows, std::size_t cols, std::size_t rows_set,
                  std::size_t cols_out, const fourier& along_rows, const fourier& along_cols,
                  std::vector<std::complex<double>>& column)
{
    for (std::size_t r = 0; r < rows_set; ++r) along_rows.transform(a.data() + r * cols);
    for (std::size_t c = 0; c < cols_out; ++c) {
        for (std::size_t r = 0; r < rows; ++r) column[r] = a[r * cols + c];
        along_cols.transform(column.data());
        for (std::size_t r = 0; r < rows; ++r) a[r * cols + c] = column[r];
    }
}

}  // namespace

double block_self_covariance(const variogram_model& model, const grid_points& g, std::span<const double> weight,
                             long long direct_points)
{
    const block_points b = gather(g, weight);
    const std::size_t m = b.size();
    if (m == 0) return std::numeric_limits<double>::quiet_NaN();
    if (static_cast<long long>(m) <= direct_points) {
        double self = 0, pairs = 0;
        for (std::size_t a = 0; a < m; ++a) {
            self += b.w[a] * b.w[a];
            double row = 0;
            for (std::size_t k = 0; k < a; ++k) row += b.w[k] * model.covariance(distance(b.x[a] - b.x[k], b.y[a] - b.y[k]));
            pairs += b.w[a] * row;
        }
        return self * model.covariance(0) + 2.0 * pairs;
    }

    // The weights' autocorrelation A(dr, dc) = sum_a w_a w_(a + (dr, dc)) over
    // the bounding box padded to at least twice its size, so that no offset
    // wraps onto another: the inverse transform of |W|^2, W the transform of
    // the weights. |W|^2 is real and even, so its inverse transform is its
    // forward one over the number of values.
    const auto rows = static_cast<std::size_t>(b.row_hi - b.row_lo + 1);
    const auto cols = static_cast<std::size_t>(b.col_hi - b.col_lo + 1);
    const std::size_t nr = power_of_two_from(2 * rows - 1), nc = power_of_two_from(2 * cols - 1);
    std::vector<std::complex<double>> a(nr * nc);
    for (std::size_t k = 0; k < m; ++k) {
        const auto r = static_cast<std::size_t>(b.row[k] - b.row_lo), c = static_cast<std::size_t>(b.col[k] - b.col_lo);
        a[r * nc + c] = b.w[k];
    }
    const fourier along_rows(nc), along_cols(nr);
    std::vector<std::complex<double>> column(nr);
    // The transform of real weights is conjugate symmetric, W(-k) = W(k)*:
    // |W|^2 of the columns up to nc / 2 gives the others.
    transform_2d(a, nr, nc, rows, nc / 2 + 1, along_rows, along_cols, column);
    for (std::size_t r = 0; r < nr; ++r)
        for (std::size_t c = 0; c <= nc / 2; ++c) a[r * nc + c] = std::norm(a[r * nc + c]);
    for (std::size_t r = 0; r < nr; ++r)
        for (std::size_t c = nc / 2 + 1; c < nc; ++c) a[r * nc + c] = a[((nr - r) % nr) * nc + (nc - c)];
    // The autocorrelation is real and even, A(-d) = A(d): its columns before
    // `cols` hold every offset the sum needs.
    transform_2d(a, nr, nc, nr, cols, along_rows, along_cols, column);
    const double scale = 1.0 / static_cast<double>(nr * nc);

    // The covariance depends on |dr| and |dc| alone: once for each, times
    // the autocorrelation at the (up to) four offsets of that size.
    double sum = 0;
    for (std::size_t dr = 0; dr < rows; ++dr) {
        const double hy = static_cast<double>(dr) * g.dy;
        for (std::size_t dc = 0; dc < cols; ++dc) {
            // A(dr, dc), A(-dr, -dc) = A(dr, dc), A(dr, -dc) = A(-dr, dc)
            const double here = a[dr * nc + dc].real(), mirrored = a[((nr - dr) % nr) * nc + dc].real();
            const double at = dc == 0 ? (dr == 0 ? here : 2.0 * here) : dr == 0 ? 2.0 * here : 2.0 * (here + mirrored);
            sum += at * model.covariance(distance(static_cast<double>(dc) * g.dx, hy));
        }
    }
    return sum * scale;
}

void block_point_covariances(const variogram_model& model, const grid_points& g, std::span<const double> weight,
                             std::span<const double> x, std::span<const double> y, std::span<double> out)
{
    const block_points b = gather(g, weight);
    const std::size_t m = b.size();
    auto points = [&](int first, int last) {
        for (int i = first; i <= last; ++i) {
            const auto k = static_cast<std::size_t>(i - 1);
            const double px = x[k], py = y[k];
            double s = 0;
            for (std::size_t a = 0; a < m; ++a) s += b.w[a] * model.covariance(distance(px - b.x[a], py - b.y[a]));
            out[k] = m > 0 ? s : std::numeric_limits<double>::quiet_NaN();
        }
    };
    on_two_threads(static_cast<int>(out.size()), out.size() * m, points);
}

block_estimate class_method::estimate_block(const grid_points& g, std::span<const float> elevation,
                                            std::span<const double> weight) const
{
    const impl& p = *p_;
    block_estimate b;
    if (!ok() || !is_kriging(p.kind) || g.rows < 0 || g.cols < 0) return b;
    const auto cols = static_cast<std::size_t>(g.cols);
    const std::size_t cells = static_cast<std::size_t>(g.rows) * cols;
    const bool drift = needs_elevation(p.kind);
    if (weight.size() != cells || (drift && elevation.size() != cells)) return b;
    std::vector<float> held_copy;
    elevation = p.held(elevation, held_copy);
    const auto z_of = [&](std::size_t i) { return elevation.empty() ? std::numeric_limits<double>::quiet_NaN() : static_cast<double>(elevation[i]); };

    // The block's points, their weights summing to 1.
    std::vector<double> w(cells, 0.0);
    double total = 0;
    for (std::size_t i = 0; i < cells; ++i)
        if (weight[i] > 0 && std::isfinite(weight[i]) && !(drift && std::isnan(z_of(i)))) {
            w[i] = weight[i];
            total += w[i];
            ++b.points;
        }
    if (b.points == 0 || !std::isfinite(total)) return b;
    for (double& v : w) v /= total;
    const auto x_of = [&](std::size_t i) { return g.x0 + static_cast<double>(i % cols) * g.dx; };
    const auto y_of = [&](std::size_t i) { return g.y0 + static_cast<double>(i / cols) * g.dy; };

    // The block's weights are the average of the points' own. Its kriging
    // variance: with the system of all stations, from the block's average
    // covariances and drift; otherwise (by neighbourhoods, where each point
    // has a system of its own, or a kriging method that keeps its own
    // state) the variance of the error of that average,
    //   cbb - 2 sum_i l_i cbar_i + sum_i sum_j l_i l_j C(x_i, x_j),
    // which the weights' unbiasedness (each point's reproduces the drift, so
    // their average reproduces the block's) makes the variance whatever the
    // drift's coefficients; for the system of all stations it is the same as
    // the system's.
    const variogram_model& model = p.used_model;
    const double cbb = block_self_covariance(model, g, w);
    double value = 0, variance = 0;
    if (p.global) {
        const std::size_t n = p.kp.size();
        std::vector<double> cbar(n);
        block_point_covariances(model, g, w, p.kp.x, p.kp.y, cbar);
        const auto terms = static_cast<std::size_t>(p.global->drift_terms());
        std::vector<double> f(terms), fbar(terms, 0.0);
        for (std::size_t i = 0; i < cells; ++i) {
            if (w[i] == 0.0) continue;
            p.global->drift_of(z_of(i), f.data());
            for (std::size_t k = 0; k < terms; ++k) fbar[k] += w[i] * f[k];
        }
        const std::span<const int> members = p.global->members();
        std::vector<double> c(members.size()), lambda(members.size());
        for (std::size_t a = 0; a < members.size(); ++a) c[a] = cbar[static_cast<std::size_t>(members[a])];
        p.global->weigh_block(c, fbar.data(), cbb, lambda.data(), &variance);
        for (std::size_t a = 0; a < members.size(); ++a) value += lambda[a] * p.kp.v[static_cast<std::size_t>(members[a])];
    } else {
        // Each point's station weights, as the method weighs a point, summed
        // into one of two parts of the block, each in the block's order: the
        // same sums whether one thread or two do them.
        const std::size_t stations = p.st.size(), half = cells / 2;
        const method_steps& steps = steps_of(p.kind);
        std::vector<double> part[2] = {std::vector<double>(stations, 0.0), std::vector<double>(stations, 0.0)};
        bool failed[2] = {false, false};
        auto weigh_part = [&](int first, int last) {
            for (int k = first; k <= last; ++k) {
                const auto h = static_cast<std::size_t>(k - 1);
                weigh_scratch s = p.make_scratch();
                std::vector<double> point(stations);
                std::vector<double>& sum = part[h];
                for (std::size_t i = h == 0 ? 0 : half; i < (h == 0 ? half : cells); ++i) {
                    if (w[i] == 0.0) continue;
                    if (!steps.weigh_point(p, x_of(i), y_of(i), z_of(i), point, nullptr, s).ok) {
                        failed[h] = true;
                        break;
                    }
                    for (const int v : p.valued) sum[static_cast<std::size_t>(v)] += w[i] * point[static_cast<std::size_t>(v)];
                }
            }
        };
        on_two_threads(2, static_cast<std::size_t>(b.points) * stations, weigh_part);
        if (failed[0] || failed[1]) return {};
        std::vector<double> x, y, l;
        for (const int v : p.valued) {
            const auto k = static_cast<std::size_t>(v);
            const double lk = part[0][k] + part[1][k];
            value += lk * p.st[k].value;
            if (lk == 0.0) continue;
            x.push_back(p.st[k].x);
            y.push_back(p.st[k].y);
            l.push_back(lk);
        }
        std::vector<double> cbar(l.size());
        block_point_covariances(model, g, w, x, y, cbar);
        double cross = 0, among = 0;
        for (std::size_t a = 0; a < l.size(); ++a) {
            cross += l[a] * cbar[a];
            double row = 0;
            for (std::size_t k = 0; k < a; ++k) row += l[k] * model.covariance(std::hypot(x[a] - x[k], y[a] - y[k]));
            among += l[a] * (2.0 * row + l[a] * model.covariance(0));
        }
        variance = cbb - 2.0 * cross + among;
    }
    b.ok = true;
    b.value = value;
    b.sd = p.zero_sd ? 0.0 : std::sqrt(std::max(variance, 0.0));
    return b;
}

}  // namespace dpx
