// The OpenCV baseline: 8-bit masks, bitwise_and of the intersecting regions
// into a preallocated buffer, then countNonZero.
#include "baselines.h"
#include "opencv_image.h"

#include <opencv2/core.hpp>

#include <algorithm>

namespace baseline {

// Counts common pixels with OpenCV over the same two-way range of offsets as the naive sweep. The
// constructor converts both masks and allocates one scratch image, which every area count then
// overwrites, so a sweep allocates no pixel storage but changes the object it is given.
struct cv_masks::impl {
    cv::Mat a, b, buffer;
};

namespace {
long long area(const cv::Mat& a, const cv::Mat& b, cv::Mat& buffer, int xo, int yo)
{
    const int x0 = std::max(0, xo), x1 = std::min(a.cols, xo + b.cols);
    const int y0 = std::max(0, yo), y1 = std::min(a.rows, yo + b.rows);
    // Leaves before a rectangle of zero or negative size is built.
    if (x0 >= x1 || y0 >= y1)
        return 0;
    const cv::Rect in_a(x0, y0, x1 - x0, y1 - y0);
    const cv::Rect in_b(x0 - xo, y0 - yo, x1 - x0, y1 - y0);
    cv::Mat out = buffer(cv::Rect(0, 0, x1 - x0, y1 - y0));
    cv::bitwise_and(a(in_a), b(in_b), out);
    return cv::countNonZero(out);
}
} // namespace

cv_masks::cv_masks(const pelmap_t* a, const pelmap_t* b) : p(new impl)
{
    p->a = bench::image_of(a);
    p->b = bench::image_of(b);
    // Takes the larger height and width, so that any intersection fits in either order of the
    // masks.
    p->buffer = cv::Mat(std::max(a->h, b->h), std::max(a->w, b->w), CV_8UC1, cv::Scalar(0));
}
cv_masks::~cv_masks() { delete p; }

long long opencv_sweep(cv_masks& m)
{
    const cv::Mat& a = m.p->a;
    const cv::Mat& b = m.p->b;
    long long sum = 0;
    for (int y = -b.rows; y <= a.rows; ++y)
        for (int x = -b.cols; x <= a.cols; ++x)
            sum += area(a, b, m.p->buffer, x, y);
    for (int y = -a.rows; y <= b.rows; ++y)
        for (int x = -a.cols; x <= b.cols; ++x)
            sum += area(b, a, m.p->buffer, x, y);
    return sum;
}

} // namespace baseline
