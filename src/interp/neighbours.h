// The nearest stations of a point: a k-d tree over the stations' positions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace dpx {

/// The points (x[i], y[i]) indexed for the search of a point's nearest
/// ones. The positions are not copied: they must outlive the index and
/// stay as they are.
class nearest_points {
public:
    nearest_points(std::span<const double> x, std::span<const double> y);
    ~nearest_points();
    nearest_points(const nearest_points&) = delete;
    nearest_points& operator=(const nearest_points&) = delete;

    /// The up to `k` points nearest (x, y): their indices into `index` and
    /// their squared distances into `d2` (both of k elements), nearest
    /// first; returns how many were found.
    std::size_t nearest(double x, double y, std::size_t k, std::uint32_t* index, double* d2) const;

    /// The points less than `radius` from (x, y): their indices and squared
    /// distances into `found` (emptied first), in no order.
    void within(double x, double y, double radius, std::vector<std::pair<std::uint32_t, double>>& found) const;

private:
    struct tree;
    std::unique_ptr<tree> tree_;
};

}  // namespace dpx
