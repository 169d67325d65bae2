// A mask as OpenCV's baselines take it: an 8-bit image, 255 for a set pixel
// and 0 for a clear one, prepared once outside the timed loops.  Include it
// only where OpenCV is found.
#ifndef PELMAP_BENCH_OPENCV_IMAGE_H
#define PELMAP_BENCH_OPENCV_IMAGE_H

#include "pelmap.h"

#include <opencv2/core.hpp>

namespace bench {

inline cv::Mat image_of(const pelmap_t* m)
{
    cv::Mat r(m->h, m->w, CV_8UC1, cv::Scalar(0));
    for (int y = 0; y < m->h; ++y)
        for (int x = 0; x < m->w; ++x)
            r.at<unsigned char>(y, x) = pelmap_getbit(m, x, y) ? 255 : 0;
    return r;
}

} // namespace bench

#endif
