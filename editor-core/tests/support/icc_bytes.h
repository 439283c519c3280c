#pragma once
// ICC profiles as the bytes a file embeds, made with lcms2 for the tests that write them into images.
#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace icc_test {

// A gray profile whose tone curve is the power `gamma` (1 for linear light).
inline std::vector<uint8_t> gray_profile_bytes(double gamma) {
  cmsToneCurve* g = cmsBuildGamma(nullptr, gamma);
  cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), g);
  cmsFreeToneCurve(g);
  cmsUInt32Number n = 0;
  cmsSaveProfileToMem(p, nullptr, &n);
  std::vector<uint8_t> bytes(n);
  cmsSaveProfileToMem(p, bytes.data(), &n);
  cmsCloseProfile(p);
  return bytes;
}

}  // namespace icc_test
