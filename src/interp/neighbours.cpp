// The nearest stations of a point by nanoflann's k-d tree.
#include "interp/neighbours.h"

#include <nanoflann.hpp>

namespace dpx {

namespace {

/// The points as nanoflann reads them.
struct point_cloud {
    std::span<const double> x;
    std::span<const double> y;
    // The count comes from x alone, so y must hold at least as many values.
    std::size_t kdtree_get_point_count() const { return x.size(); }
    double kdtree_get_pt(std::size_t i, std::size_t dim) const { return dim == 0 ? x[i] : y[i]; }
    template <class box>
    bool kdtree_get_bbox(box&) const
    {
        // False tells nanoflann to work out the bounding box itself from the points.
        return false;
    }
};

using kd_tree = nanoflann::KDTreeSingleIndexAdaptor<nanoflann::L2_Simple_Adaptor<double, point_cloud>, point_cloud, 2,
                                                    std::uint32_t>;

}  // namespace

struct nearest_points::tree {
    // Must stay declared before index, which keeps a reference to it and is initialised after it.
    point_cloud cloud;
    kd_tree index;
    tree(std::span<const double> x, std::span<const double> y)
        : cloud{x, y}, index(2, cloud, nanoflann::KDTreeSingleIndexAdaptorParams(10))
    {
    }
};

nearest_points::nearest_points(std::span<const double> x, std::span<const double> y)
    : tree_(std::make_unique<tree>(x, y))
{
}

// Defined here, where tree is complete, as the unique_ptr needs to delete it.
nearest_points::~nearest_points() = default;

std::size_t nearest_points::nearest(double x, double y, std::size_t k, std::uint32_t* index, double* d2) const
{
    const double q[2] = {x, y};
    // With fewer than k points, the elements from the returned count on hold no result.
    return tree_->index.knnSearch(q, k, index, d2);
}

void nearest_points::within(double x, double y, double radius,
                            std::vector<std::pair<std::uint32_t, double>>& found) const
{
    const double q[2] = {x, y};
    nanoflann::SearchParams params;
    params.sorted = false;
    // The L2 metric compares squared distances, so a radius of 5 is passed as 25.
    tree_->index.radiusSearch(q, radius * radius, found, params);
}

}  // namespace dpx
