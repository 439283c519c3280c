#pragma once
// What the lens step of a development applies: the lens profile of the shot evaluated for the frame, the amounts
// of its corrections and the chromatic-aberration fit in force; and the lens kernel's parameters and tables for a
// part of the frame, worked out on the CPU.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "develop/analysis_types.h"
#include "develop/develop.h"
#include "develop/lensprofile.h"
#include "develop/rawlayer.h"

namespace lens {

inline constexpr size_t PRM_COUNT = 21;
inline constexpr size_t TABLE_SIZE = 4096;

struct Geometry {
  std::optional<lensprofile::Profile> profile;  // none: no profile applies
  lensprofile::Amounts amounts;
  CaFit fit;
};

// The geometry of a W x H frame.
Geometry lens_geometry(const ShotInfo& shot, const Develop& develop, const CaFit& measured, uint64_t width,
                       uint64_t height);
// The same from a profile already looked up (none: no lens profile).
Geometry geometry_of(std::optional<lensprofile::Profile> profile, const Develop& develop, const CaFit& measured);

// The manual scale of a channel from ca_red or ca_blue: 0.997 .. 1.003.
float manual_scale(float v);
// Whether the lens step leaves the image as it is.
bool does_nothing(const Geometry& g, const Develop& develop);
// The key of the step's result: the incoming key when it does nothing, else the incoming key chained with the
// geometry, the fit, the manual distortion and scales.
uint64_t geometry_key(uint64_t key, const Geometry& g, const Develop& develop);

// A part of the whole frame.
struct Part {
  uint64_t width = 0, height = 0;        // the part's size
  uint64_t full_width = 0, full_height = 0;
  uint64_t left = 0, top = 0;
};

struct Kernel {
  std::vector<float> prm;  // PRM_COUNT
  std::vector<float> tab;  // four tables of TABLE_SIZE: kd(r), kr(rg), kb(rg), gain(rg)
};
// distortion: the manual distortion; red, blue: the manual scales.
Kernel lens_kernel_params(const Geometry& g, float distortion, float red, float blue, const Part& part);

// The fill that keeps the corrected frame's border inside the source (1 without a distortion to fill).
double auto_fill(const Geometry& g, uint64_t width, uint64_t height);

}  // namespace lens
