#pragma once
// What the raw panel switches on for the canvas to show over the photo. Shared by the panel that toggles a view
// and the canvas part that draws it, so it sits in the feature's shared folder rather than in either part.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace feature {

// A hover record between the black-and-white panel and the photo: what is pointed at and in which frame. A reader
// uses it only up to two frames after its write.
struct BwHover {
  bool set = false;
  uint32_t index = 0;  // a zone 0..10, or a mixer control
  uint64_t frame = 0;
  bool current(uint64_t now) const { return set && now <= frame + 2; }
};

// The mixer control the panel points at: -1 none, 0 a family, 1 a free point.
struct BwMixHover {
  int kind = -1;
  uint64_t index = 0;
  uint64_t frame = 0;
  bool current(uint64_t now) const { return kind >= 0 && now <= frame + 2; }
};

// The hue sampled under the pointer on the photo.
struct BwPhotoHue {
  bool set = false;
  float hue = 0;
  uint64_t frame = 0;
  bool current(uint64_t now) const { return set && now <= frame + 2; }
};

// A zones drag on the photo: the zone, the pointer's place on the zone scale, the press and the zones then.
struct BwZoneDrag {
  bool active = false;
  uint32_t zone = 0;
  float position = 0;
  float press_y = 0;
  std::array<float, 11> zones{};
};

// A mixer drag on the photo: a new free point not inserted yet, a family or a free point.
enum class BwMixTarget : uint8_t { None, NewPoint, Family, FreePoint };
struct BwMixDrag {
  BwMixTarget target = BwMixTarget::None;
  uint64_t index = 0;
  float hue = 0, press_y = 0, start_value = 0;
};

// The text shown next to the pointer on the photo, with the frame it was written in.
struct BwReadout {
  std::optional<std::string> text;
  float x = 0, y = 0;
  uint64_t frame = 0;
};

struct RawViewState {
  // The blue veil where the photo's haze model finds haze.
  bool haze_view = false;
  // The black-and-white panel's switches: the type previews, the mixer and the zones on the photo, and the
  // overlays (colour families, zone map). At most one photo mode and one overlay are on.
  bool bw_types_view = false;
  bool bw_mix_on_photo = false;
  bool bw_zones_on_photo = false;
  bool bw_families_view = false;
  bool bw_zone_map = false;
  BwHover bw_strip_hover, bw_photo_zone_hover;
  BwMixHover bw_mix_hover;
  BwPhotoHue bw_photo_hue;
  BwZoneDrag bw_zone_drag;
  BwMixDrag bw_mix_drag;
  BwReadout bw_canvas_readout;

  // The toggles with their side effects, as the panel's buttons and the commands run them.
  void toggle_bw_mix_on_photo() {
    bw_mix_on_photo = !bw_mix_on_photo;
    if (bw_mix_on_photo) bw_zones_on_photo = false;
    end_bw_drags();
  }
  void toggle_bw_zones_on_photo() {
    bw_zones_on_photo = !bw_zones_on_photo;
    if (bw_zones_on_photo) bw_mix_on_photo = false;
    end_bw_drags();
  }
  void toggle_bw_families_view() {
    bw_families_view = !bw_families_view;
    if (bw_families_view) bw_zone_map = false;
  }
  void toggle_bw_zone_map() {
    bw_zone_map = !bw_zone_map;
    if (bw_zone_map) bw_families_view = false;
  }
  void end_bw_drags() {
    bw_mix_drag = {};
    bw_zone_drag.active = false;
  }
};

}  // namespace feature
