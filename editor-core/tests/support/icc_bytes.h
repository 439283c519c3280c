#pragma once
// ICC profiles as the bytes a file embeds, made with lcms2 for the tests that write them into images.
#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace icc_test {

// The bytes of `profile`, which this closes.
inline std::vector<uint8_t> profile_bytes(cmsHPROFILE profile) {
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(profile, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(profile, bytes.data(), &n);
  cmsCloseProfile(profile);
  return bytes;
}

// A gray profile whose tone curve is the power `gamma` (1 for linear light).
inline std::vector<uint8_t> gray_profile_bytes(double gamma) {
  cmsToneCurve* g = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), g);
  cmsFreeToneCurve(g);
  return profile_bytes(p);
}

}  // namespace icc_test
