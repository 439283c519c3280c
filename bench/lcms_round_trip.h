#pragma once
// The reference for the CMYK round trip: lcms2's two float transforms alone over a whole image, on every core
// (TBB's default arena), quantised back to 16 bits the way Kestrava's route is.
#include <lcms2.h>
#include <tbb/blocked_range.h>
#include <tbb/parallel_for.h>

#include <cstdint>
#include <vector>

#include "base/numeric.h"
#include "color/cmyk.h"

inline void lcms_round_trip(const cmyk::CmykTransforms& tr, const Rgba16* src, Rgba16* dst, uint64_t width,
                            uint64_t height) {
  tbb::parallel_for(tbb::blocked_range<uint64_t>(0, height, 16), [&](const tbb::blocked_range<uint64_t>& rows) {
    const size_t n = (rows.end() - rows.begin()) * width;
    std::vector<float> rgb(n * 3), ink(n * 4);
    const Rgba16* s = &src[rows.begin() * width];
    for (size_t i = 0; i < n; ++i)
      for (int c = 0; c < 3; ++c) rgb[i * 3 + c] = unorm16(s[i][c]);
    cmsDoTransform(tr.rgb_to_cmyk.get(), rgb.data(), ink.data(), static_cast<cmsUInt32Number>(n));
    cmsDoTransform(tr.cmyk_to_rgb.get(), ink.data(), rgb.data(), static_cast<cmsUInt32Number>(n));
    Rgba16* d = &dst[rows.begin() * width];
    for (size_t i = 0; i < n; ++i)
      d[i] = {quantize16(rgb[i * 3]), quantize16(rgb[i * 3 + 1]), quantize16(rgb[i * 3 + 2]), s[i].a};
  });
}
