#pragma once
// The embedded lens database (the Lensfun data in a line format of our own, one gzip member), the lookups that
// work on camera and lens names, the lens of a shot, and a lens's calibrations evaluated for a shot.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "develop/develop.h"
#include "develop/rawlayer.h"

namespace lensprofile {

struct PtLens {
  double a = 0, b = 0, c = 0;
  bool operator==(const PtLens&) const = default;
};
struct DistPoly3 {
  double k1 = 0;
  bool operator==(const DistPoly3&) const = default;
};
struct Poly5 {
  double k1 = 0, k2 = 0;
  bool operator==(const Poly5&) const = default;
};
using DistortionModel = std::variant<PtLens, DistPoly3, Poly5>;
struct TcaLinear {
  double kr = 1, kb = 1;
  bool operator==(const TcaLinear&) const = default;
};
struct TcaPoly3 {
  double vr = 1, vb = 1, cr = 0, cb = 0, br = 0, bb = 0;
  bool operator==(const TcaPoly3&) const = default;
};
using TcaModel = std::variant<TcaLinear, TcaPoly3>;

struct DistortionCal {
  float focal = 0;
  DistortionModel model;
};
struct TcaCal {
  float focal = 0;
  TcaModel model;
};
struct VignettingCal {
  float focal = 0, aperture = 0, distance = 0;
  double k1 = 0, k2 = 0, k3 = 0;
};

struct Camera {
  std::string maker, model, variant, mount;
  float crop = 0;
};
struct Lens {
  std::string maker, model;
  std::vector<std::string> mounts;
  std::vector<DistortionCal> dist;
  std::vector<TcaCal> tca;
  std::vector<VignettingCal> vig;
  float crop = 0, aspect = 0;
  bool fisheye = false;

  std::string display_name() const;
  uint64_t id() const;
};

struct LensDb {
  std::vector<Camera> cameras;
  std::vector<Lens> lenses;
  std::string identity;
  static LensDb parse(std::string_view text);
};

// The process-wide database, decompressed and parsed on first use.
const LensDb& ensure_lens_db();
// (display name, lens index), ordered by lower-cased name, then crop, then database order.
const std::vector<std::pair<std::string, size_t>>& ensure_sorted_lens_names();
std::vector<std::pair<std::string, size_t>> build_sorted_lens_names(const LensDb& db);
// Decompresses one gzip member; the text read up to an error is kept, invalid UTF-8 gives an empty text.
std::string gunzip_text(const uint8_t* data, size_t size);

std::vector<std::string> name_tokens(std::string_view text);
const Camera* find_camera(const LensDb& db, std::string_view text);

struct LensMatch {
  const Lens* lens = nullptr;
  std::optional<float> camera_crop;
};
// The lens of a shot in a database: the chosen `lens_id`, else the one its names (or its camera's mount) find.
std::optional<LensMatch> lens_profile_for_shot(const LensDb& db, const ShotInfo& shot, const Develop& develop);
// The same on the embedded database, with the process-wide match cache.
std::optional<LensMatch> lens_profile_for_shot(const ShotInfo& shot, const Develop& develop);

struct Profile {
  std::optional<std::array<double, 3>> vig;
  std::optional<TcaModel> tca;
  std::optional<DistortionModel> dist;
  double mm_per_px = 0, hugin_mm = 0, vig_mm = 0;
  bool fisheye = false;
  static Profile evaluate(const Lens& lens, std::optional<float> camera_crop, float focal, float aperture,
                          uint64_t width, uint64_t height);
  std::string to_text() const;
};

struct Amounts {
  float distortion = 1, vignetting = 1, ca = 1;
  static Amounts of(const Develop& d) { return {d.lens_distortion, d.lens_vignetting, d.lens_ca}; }
  std::string to_text() const;
};

uint64_t chain_key(uint64_t key, std::string_view text);

// Every border point, divided by the scale and moved by the distortion, stays inside the frame (half a pixel
// of slack); stops at the first that does not.
bool lens_points_inside(const std::vector<std::pair<double, double>>& points, double s, const Profile& profile,
                        float amount, double half_width, double half_height);

}  // namespace lensprofile
