#pragma once
// ICC profiles of the spaces and transforms between profiles, through lcms2 (included only by the .cpp).
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "color/space.h"

namespace color {

// lcms2's handles are plain pointers (cmsHPROFILE, cmsHTRANSFORM); the deleters call it from color.cpp.
using IccHandle = void*;
struct ProfileCloser {
  void operator()(void* p) const;
};
struct TransformDeleter {
  void operator()(void* t) const;
};
using IccProfile = std::unique_ptr<void, ProfileCloser>;
using IccTransform = std::unique_ptr<void, TransformDeleter>;

// The built-in profile of a space (Srgb for any value other than 1..3); null only when lcms2 fails.
IccProfile built_in_profile(Space s);
// A profile parsed from bytes (an embedded profile of a file); null when the bytes are not a profile.
IccProfile parse_icc_profile(std::span<const uint8_t> bytes);
// f32 transform between two profiles for RGB (3 floats) or RGBA (4 floats) pixels, default intent, no cache
// so that threads may share it; null when lcms2 cannot make it.
IccTransform make_float_transform(IccHandle from, IccHandle to, bool with_alpha);

// The Space (0..3) the profile describes, or 255.
uint8_t space_of_icc_profile(IccHandle profile);
// The space's profile as bytes; empty on failure.
std::vector<uint8_t> icc_profile_bytes(Space s);

}  // namespace color
