#pragma once
// What every brush dab shares: the brush's parameters, the dab centre, what a plain paint dab does, and the
// ways a dab call refuses its input.
#include <cstdint>
#include <variant>

namespace brush {

// Diameter in pixels, hardness (share of the radius at full weight, held to 0..0.99 where used) and flow
// (a factor on every weight; dodge and burn pass their exposure here).
struct Brush {
  float size = 0.0f, hardness = 0.0f, flow = 0.0f;
};

// A dab centre in pixel units; the centre of pixel (i, j) is at (i + 0.5, j + 0.5).
struct DabPoint {
  float x = 0.0f, y = 0.0f;
};

struct PaintColor {
  float r = 0.0f, g = 0.0f, b = 0.0f;  // straight, in the document's encoding, 0..1
};
struct PaintErase {};
using PaintMode = std::variant<PaintColor, PaintErase>;

// A segment that needs more dabs than this is refused rather than laid: the tools pass one centre per call, and
// a segment this long can only come from a broken caller.
inline constexpr uint64_t MAX_STROKE_DABS = uint64_t{1} << 24;

enum class BrushError : uint8_t {
  NotFinite,     // a size, hardness, flow, exposure, centre or offset that is NaN or infinite
  SizeMismatch,  // a source or snapshot raster that is not the target's size where it must be
  BadStroke,     // mixer state whose cells do not match its side
  TooLong,       // a segment that would need more than MAX_STROKE_DABS dabs
};

}  // namespace brush
