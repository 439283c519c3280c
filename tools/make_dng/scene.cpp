/*
 * Computes a synthetic outdoor picture in linear RGB, one row at a time, with bright sources left
 * far above 1.0. The constructor works out the hill and meadow edge for each column; row() then
 * reads those edges and layers the elements from the sky forward, so the order of its blocks
 * decides what hides what. Each element gets a pixel box, a signed distance and a coverage, and is
 * blended over what the row already holds. Texture comes from hashed lattice noise that depends on
 * position and seed alone, so a row comes out the same whichever rows were drawn before it.
 */
#include "scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace synth {

namespace {

constexpr float PI = std::numbers::pi_v<float>;

float clamp01(float v) { return std::clamp(v, 0.0f, 1.0f); }

// The edges may be given in falling order, which turns the ramp round: smoothstep(1.3, 0.5, 0.9)
// has t = -0.4 / -0.8 = 0.5 and returns 0.5, while x below 0.5 gives 1. The two edges must differ,
// or the division has no meaning.
float smoothstep(float e0, float e1, float x) {
  const float t = clamp01((x - e0) / (e1 - e0));
  return t * t * (3.0f - 2.0f * t);
}

// Coverage of a pixel whose centre lies at signed distance d (pixels, negative inside) from an edge.
float cov(float d, float aa = 1.0f) { return clamp01(0.5f - d / aa); }

// Remainder with the sign of the divisor.
float floor_mod(float a, float b) { return a - std::floor(a / b) * b; }

// Integer lattice -> uniform [0, 1).
float hash2(int64_t ix, int64_t iy, uint32_t seed) {
  // The casts wrap modulo 2^32, so negative lattice indices are valid and still hash to
  // well-defined values.
  uint32_t h = (static_cast<uint32_t>(ix) * 0x8DA6B343u) ^ (static_cast<uint32_t>(iy) * 0xD8163841u) ^
               (seed * 0x9E3779B9u + 0x632BE5ABu);
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  // Only the top 24 bits are kept because a float holds them exactly. The largest result is
  // 16777215 / 16777216; converting all 32 bits could round up to 1.0.
  return static_cast<float>(h >> 8) * (1.0f / 16777216.0f);
}

// Callers pass values that have been through floor already. The cast truncates towards zero, so
// raw coordinates such as -0.5 and 0.5 would land in the same cell.
float hash2f(float ix, float iy, uint32_t seed) {
  return hash2(static_cast<int64_t>(ix), static_cast<int64_t>(iy), seed);
}

// Value noise with cells of cx by cy pixels, in [0, 1].
float vnoise(float x, float y, float cx, float cy, uint32_t seed) {
  const float gx = x / cx, gy = y / cy;
  const float fx = std::floor(gx), fy = std::floor(gy);
  // The fractions are eased before mixing so that the slope is zero at each lattice line; with
  // plain linear weights the cell borders would show as creases.
  const float sx = smoothstep(0.0f, 1.0f, gx - fx), sy = smoothstep(0.0f, 1.0f, gy - fy);
  const auto ix = static_cast<int64_t>(fx), iy = static_cast<int64_t>(fy);
  const float r0 = hash2(ix, iy, seed) * (1 - sx) + hash2(ix + 1, iy, seed) * sx;
  const float r1 = hash2(ix, iy + 1, seed) * (1 - sx) + hash2(ix + 1, iy + 1, seed) * sx;
  return r0 * (1 - sy) + r1 * sy;
}

// Dividing by the summed weights keeps the result in [0, 1]: four octaves weigh 1 + 0.5 + 0.25 +
// 0.125 = 1.875. At least one octave is needed, or this is 0 / 0. The seed moves by 101 an octave
// so that the layers do not repeat one lattice.
float fbm(float x, float y, float cx, float cy, int octaves, uint32_t seed) {
  float acc = 0, amp = 1, total = 0;
  for (int o = 0; o < octaves; ++o) {
    acc += vnoise(x, y, cx, cy, seed + 101 * static_cast<uint32_t>(o)) * amp;
    total += amp;
    amp *= 0.5f;
    cx *= 0.5f;
    cy *= 0.5f;
  }
  return acc / total;
}

// Value noise along one row: the lattice column under the last pixel is kept, so a row walks each cell's hashes
// once instead of four times a pixel.
class RowNoise {
 public:
  // RowFbm holds an array of these and assigns the real ones afterwards, which is why a default
  // state exists.
  RowNoise() = default;
  // The row's y is fixed for the object's life, so the vertical cell and its blend weight are
  // worked out once here.
  RowNoise(float y, float cx, float cy, uint32_t seed) : cx_(cx), seed_(seed) {
    const float gy = y / cy, fy = std::floor(gy);
    iy_ = static_cast<int64_t>(fy);
    sy_ = smoothstep(0.0f, 1.0f, gy - fy);
  }
  // Gives the same blend as vnoise() for the row's y, but mixes vertically first and horizontally
  // second. Calls may come in any order of x; going left to right is what makes the cache pay. It
  // changes the object, so an instance must not be shared between threads.
  float at(float x) {
    const float gx = x / cx_, fx = std::floor(gx);
    const auto ix = static_cast<int64_t>(fx);
    if (!valid_ || ix != ix_) {
      // Moving one cell to the right turns the old right column into the new left one, so only one
      // column is hashed. A first call, a jump over a cell or a step back recomputes both, which
      // also covers octaves whose cells are narrower than a pixel.
      c0_ = valid_ && ix == ix_ + 1 ? c1_ : column(ix);
      c1_ = column(ix + 1);
      ix_ = ix;
      valid_ = true;
    }
    const float sx = smoothstep(0.0f, 1.0f, gx - fx);
    return c0_ * (1 - sx) + c1_ * sx;
  }

 private:
  float column(int64_t ix) const { return hash2(ix, iy_, seed_) * (1 - sy_) + hash2(ix, iy_ + 1, seed_) * sy_; }

  float cx_ = 1, sy_ = 0;
  uint32_t seed_ = 0;
  int64_t iy_ = 0, ix_ = 0;
  // False until the first at(); without it, the initial ix_ of 0 would pass for a cached column 0
  // and return zeros.
  bool valid_ = false;
  float c0_ = 0, c1_ = 0;
};

// Octaves of value noise along one row, each half the cell size and half the weight of the one before.
class RowFbm {
 public:
  // Uses the same seeds, weights and halved cells as fbm(). The arrays below hold five entries, so
  // octaves must lie between 1 and 5.
  RowFbm(float y, float cx, float cy, int octaves, uint32_t seed) : octaves_(octaves) {
    float amp = 1;
    for (int o = 0; o < octaves; ++o) {
      noise_[o] = RowNoise(y, cx, cy, seed + 101 * static_cast<uint32_t>(o));
      amp_[o] = amp;
      total_ += amp;
      amp *= 0.5f;
      cx *= 0.5f;
      cy *= 0.5f;
    }
  }
  float at(float x) {
    float acc = 0;
    for (int o = 0; o < octaves_; ++o) acc += noise_[o].at(x) * amp_[o];
    return acc / total_;
  }

 private:
  int octaves_;
  RowNoise noise_[5];
  float amp_[5] = {};
  float total_ = 0;
};

struct Rgb {
  float r, g, b;
};

// Moves the pixel a fraction a of the way to c: 0 leaves it alone and 1 replaces it. Colours are
// not limited to 1, so half coverage of a source of 60 over black still gives 30, and its rim
// clips too.
void paint(float* px, float a, Rgb c) {
  px[0] += a * (c.r - px[0]);
  px[1] += a * (c.g - px[1]);
  px[2] += a * (c.b - px[2]);
}

// Adds without covering what is there, as glare does. A later paint() at full coverage removes it
// again, so glows go in before the disc that emits them.
void add_light(float* px, float k, Rgb c) {
  px[0] += k * c.r;
  px[1] += k * c.g;
  px[2] += k * c.b;
}

// Signed distance to an axis-aligned box given by its centre and half sizes.
float box_distance(float x, float y, float cx, float cy, float hx, float hy) {
  // The larger of the two axis distances keeps the corners square. Beyond a corner it is less than
  // the true distance, which does not matter within the half pixel that cov() looks at.
  return std::max(std::fabs(x - cx) - hx, std::fabs(y - cy) - hy);
}

// The pixels an element may touch: columns [c0, c1) and rows [r0, r1) around x in [xa, xb], y in [ya, yb].
struct Box {
  int c0, c1, r0, r1;
  // An element wholly to the left or right of the frame ends up with c0 >= c1 after clamping, and
  // one above or below it with r0 >= r1; both are rejected here.
  bool has_row(int y) const { return c0 < c1 && y >= r0 && y < r1; }
};

// The upper ends are exclusive: x from 2.3 to 5.2 gives c0 = 2 and c1 = 7, so columns 2 to 6 are
// visited. Clamping to the frame is what keeps the callers' loops inside the row buffer.
Box region(double xa, double xb, double ya, double yb, int w, int h) {
  return {std::max(0, static_cast<int>(std::floor(xa))), std::min(w, static_cast<int>(std::ceil(xb)) + 1),
          std::max(0, static_cast<int>(std::floor(ya))), std::min(h, static_cast<int>(std::ceil(yb)) + 1)};
}

// The patch values are gamma-encoded while everything here mixes in linear light; 115, for
// instance, becomes about 0.17.
Rgb srgb_to_linear(int r, int g, int b) {
  auto lin = [](int v8) {
    const double v = v8 / 255.0;
    return static_cast<float>(v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4));
  };
  return {lin(r), lin(g), lin(b)};
}

// The colour checker's 24 patches, sRGB 8-bit averages.
const std::array<Rgb, 24>& checker() {
  // Built on the first call and read-only afterwards. C++ guarantees that a local static is
  // initialised once even when several threads arrive together.
  static const std::array<Rgb, 24> patches = [] {
    constexpr int v[24][3] = {{115, 82, 68},   {194, 150, 130}, {98, 122, 157},  {87, 108, 67},  {133, 128, 177},
                              {103, 189, 170}, {214, 126, 44},  {80, 91, 166},   {193, 90, 99},  {94, 60, 108},
                              {157, 188, 64},  {224, 163, 46},  {56, 61, 150},   {70, 148, 73},  {175, 54, 60},
                              {231, 199, 31},  {187, 86, 149},  {8, 133, 161},   {243, 243, 242}, {200, 200, 200},
                              {160, 160, 160}, {122, 122, 121}, {85, 85, 85},    {52, 52, 52}};
    std::array<Rgb, 24> out{};
    for (int k = 0; k < 24; ++k) out[k] = srgb_to_linear(v[k][0], v[k][1], v[k][2]);
    return out;
  }();
  return patches;
}

struct Vec3 {
  float x, y, z;
};

Vec3 normalised(double x, double y, double z) {
  const double n = std::sqrt(x * x + y * y + z * z);
  return {static_cast<float>(x / n), static_cast<float>(y / n), static_cast<float>(z / n)};
}

// The sun comes from the upper right.
const Vec3 LIGHT = normalised(0.45, -0.55, 0.70);
// The direction halfway between the sun and a viewer looking straight along z, hence the 1.0 added
// to l.z. A surface facing this way mirrors the sun at the viewer, so the highlight is measured
// against it.
const Vec3 HALF = [] {
  const Vec3 l = normalised(0.45, -0.55, 0.70);
  return normalised(l.x, l.y, l.z + 1.0);
}();

struct Sphere {
  double x, y, r;  // centre and radius in fractions of the frame (the radius of its height)
  Rgb albedo;
};
constexpr Sphere SPHERES[3] = {{0.835, 0.745, 0.085, {0.72f, 0.020f, 0.025f}},
                               {0.945, 0.845, 0.045, {0.025f, 0.06f, 0.62f}},
                               {0.735, 0.900, 0.038, {0.80f, 0.55f, 0.010f}}};

}  // namespace

// Both edges are kept in pixels from the top. The hill edge lies no lower than 0.553 H and the
// meadow edge no higher than 0.587 H, so a band of hills remains in every column; changing the
// amplitudes can close that gap.
Scene::Scene(int width, int height) : w_(width), h_(height), hills_top_(width), meadow_top_(width) {
  const float H = static_cast<float>(h_);
  for (int x = 0; x < w_; ++x) {
    const float X = static_cast<float>(x) + 0.5f;
    const float tw = 2 * PI * (X / static_cast<float>(w_));
    // The y argument stays at 0.5, so this is noise along x alone and gives one tree height a
    // column.
    const float trees = fbm(X, 0.5f, 0.010f * H, 1.0f, 4, 31);
    hills_top_[x] = H * (0.505f + 0.030f * std::sin(tw * 1.3f + 0.5f) + 0.018f * std::sin(tw * 3.7f + 1.3f)) -
                    0.016f * H * trees;
    meadow_top_[x] = H * (0.615f + 0.020f * std::sin(tw * 0.8f + 2.0f) + 0.008f * std::sin(tw * 2.3f + 0.3f));
  }
}

// rgb must have room for 3 * width floats, interleaved. The sky assigns every pixel before
// anything blends, so the buffer may hold old data on entry. Nothing but that buffer and locals is
// written.
void Scene::row(int y, float* rgb) const {
  const int w = w_;
  const double W = w_, H = h_;
  const float Hf = static_cast<float>(H);
  const float Y = static_cast<float>(y) + 0.5f;
  auto X = [](int x) { return static_cast<float>(x) + 0.5f; };
  auto px = [rgb](int x) { return rgb + 3 * x; };

  // Sky: a vertical gradient, warmer and brighter towards the sun.
  {
    // Reaches the horizon colour at 0.56 of the height and stays there. The exponent holds the
    // dark blue longer: halfway down, at 0.28, t is about 0.38 instead of 0.5.
    const float t = std::pow(clamp01((Y / Hf) / 0.56f), 1.4f);
    const Rgb top{0.030f, 0.080f, 0.36f}, hor{0.46f, 0.58f, 0.78f};
    const Rgb base{top.r + (hor.r - top.r) * t, top.g + (hor.g - top.g) * t, top.b + (hor.b - top.b) * t};
    const float sunx = static_cast<float>(0.80 * W), suny = static_cast<float>(0.13 * H);
    const bool clouds = Y < 0.47f * Hf;
    // Clouds thin out between 0.41 and 0.47 of the height, so no cut shows where the test on
    // clouds stops them.
    const float cloud_fade = clamp01((0.47f * Hf - Y) / (0.06f * Hf));
    RowFbm density(Y, 0.11f * Hf, 0.04f * Hf, 5, 11);
    for (int x = 0; x < w; ++x) {
      float* p = px(x);
      p[0] = base.r, p[1] = base.g, p[2] = base.b;
      const float dx = X(x) - sunx, dy = Y - suny;
      const float dsun = std::sqrt(dx * dx + dy * dy);
      add_light(p, 0.30f * std::exp(-dsun / (0.30f * Hf)), {1.0f, 0.85f, 0.60f});
      add_light(p, 1.6f * std::exp(-dsun / (0.022f * Hf)) + 0.25f * std::exp(-dsun / (0.09f * Hf)),
                {1.0f, 0.93f, 0.80f});
      // Clouds: smooth and low in frequency, brighter near the sun, where some clip.
      if (clouds) {
        const float dens = density.at(X(x));
        // Noise below 0.52 leaves clear sky and above 0.74 gives full cloud; 0.63 lies midway and
        // gives 0.5 before the fade.
        const float m = smoothstep(0.52f, 0.74f, dens) * cloud_fade;
        if (m > 0) {
          const float shade = 0.70f + 0.9f * (dens - 0.5f) + 1.4f * std::exp(-dsun / (0.10f * Hf));
          paint(p, m * 0.93f, {shade, shade * 0.985f, shade * 0.96f});
        }
      }
    }
    // The sun: a disc far above white.
    const double sr = 0.022 * H;
    // Two spare pixels on each side leave room for the soft rim of the disc.
    const Box b = region(0.80 * W - sr - 2, 0.80 * W + sr + 2, 0.13 * H - sr - 2, 0.13 * H + sr + 2, w_, h_);
    if (b.has_row(y))
      for (int x = b.c0; x < b.c1; ++x) {
        const float dx = X(x) - sunx, dy = Y - suny;
        paint(px(x), cov(std::sqrt(dx * dx + dy * dy) - static_cast<float>(sr)), {60.0f, 58.0f, 52.0f});
      }
  }

  // Far hills with a tree line, hazier towards their top.
  RowFbm hills_texture(Y, 0.012f * Hf, 0.008f * Hf, 4, 32);
  for (int x = 0; x < w; ++x) {
    const float hf = hills_top_[x];
    // The distance is positive above the edge, so everything below it is filled down to the bottom
    // of the frame. The meadow and later elements then cover what should not show.
    const float a = cov(hf - Y);
    if (a <= 0) continue;
    const float tex = hills_texture.at(X(x));
    // Haze is 0.35 at the tree line and gone 0.06 H below it.
    const float haze = clamp01(1.0f - (Y - hf) / (0.06f * Hf)) * 0.35f;
    paint(px(x), a,
          {(0.10f + 0.08f * tex) * (1 - haze) + haze * 0.40f, (0.17f + 0.10f * tex) * (1 - haze) + haze * 0.50f,
           (0.15f + 0.06f * tex) * (1 - haze) + haze * 0.66f});
  }

  // The meadow: grass at pixel scale, streaked upright, in patches, with at most one flower a lattice cell.
  {
    // The flower cell never drops below 12 pixels, which keeps flowers whole on small frames.
    const float cf = static_cast<float>(std::max(12.0, 0.011 * H));
    const float depth = 0.8f + 0.4f * clamp01((Y - 0.6f * Hf) / (0.4f * Hf));
    constexpr Rgb flowers[4] = {{0.70f, 0.025f, 0.03f}, {0.85f, 0.62f, 0.02f}, {0.32f, 0.05f, 0.62f},
                                {0.85f, 0.85f, 0.82f}};
    const float cy = std::floor(Y / cf);
    RowFbm patches(Y, 0.15f * Hf, 0.05f * Hf, 3, 21);
    // These cells are in pixels and do not scale with the frame, so the grass has pixel-scale
    // detail at any size. They are four to five times as tall as wide, which makes the upright
    // streaks.
    RowNoise blades(Y, 1.3f, 6.0f, 22), tufts(Y, 2.7f, 13.0f, 23), clumps(Y, 6.0f, 26.0f, 24);
    for (int x = 0; x < w; ++x) {
      const float hn = meadow_top_[x];
      const float a = cov(hn - Y);
      if (a <= 0) continue;
      float* p = px(x);
      const float Xx = X(x);
      const float patch = smoothstep(0.40f, 0.70f, patches.at(Xx));
      const float g = 0.35f * blades.at(Xx) + 0.35f * tufts.at(Xx) + 0.30f * clumps.at(Xx);
      const float br = (0.30f + 1.6f * g * g) * depth;
      paint(p, a, {(0.055f + 0.10f * patch) * br, (0.140f + 0.05f * patch) * br, (0.020f + 0.02f * patch) * br});
      if (!(Y > hn + cf)) continue;
      const float cx = std::floor(Xx / cf);
      // About one cell in six has a flower. Each property draws from its own seed with the same
      // cell indices, so all pixels of a cell agree on one flower.
      if (!(hash2f(cx, cy, 41) < 0.16f)) continue;
      const float rad = cf * (0.12f + 0.13f * hash2f(cx, cy, 42));
      // The centre stays within 0.3 to 0.7 of the cell and the radius below 0.25, leaving at least
      // 0.05 of a cell, 0.6 pixels at the smallest size. The half-pixel soft rim therefore never
      // crosses into a neighbour, which would not draw it.
      const float fx = (cx + 0.3f + 0.4f * hash2f(cx, cy, 43)) * cf;
      const float fy = (cy + 0.3f + 0.4f * hash2f(cx, cy, 44)) * cf;
      const int kind = std::min(3, static_cast<int>(hash2f(cx, cy, 45) * 4));
      const float d = std::sqrt((Xx - fx) * (Xx - fx) + (Y - fy) * (Y - fy)) - rad;
      paint(p, cov(d), flowers[kind]);
    }
  }

  // The spheres' shadows on the meadow.
  for (const Sphere& s : SPHERES) {
    const double cxp = s.x * W, cyp = s.y * H, r = s.r * H;
    // The ellipse is shifted down and to the left, away from the sun, and flattened as if lying on
    // the ground.
    const double ex = cxp - 0.7 * r, ey = cyp + 0.85 * r, rx = 1.5 * r, ry = 0.38 * r;
    const Box b = region(ex - 2 * rx, ex + 2 * rx, ey - 2 * ry, ey + 2 * ry, w_, h_);
    if (!b.has_row(y)) continue;
    const float qy = (Y - static_cast<float>(ey)) / static_cast<float>(ry);
    for (int x = b.c0; x < b.c1; ++x) {
      const float qx = (X(x) - static_cast<float>(ex)) / static_cast<float>(rx);
      // The light falls to 0.3 inside half the ellipse's radius and is untouched from 1.3
      // outwards. The box reaches 2, so it leaves no visible border. Shadows multiply, so
      // overlapping ones deepen, and whatever is painted later is not darkened.
      const float k = 1.0f - 0.7f * smoothstep(1.3f, 0.5f, std::sqrt(qx * qx + qy * qy));
      float* p = px(x);
      p[0] *= k, p[1] *= k, p[2] *= k;
    }
  }

  // The house: a brick wall in running bond with mortar joints.
  const double bx0 = 0.04 * W, bx1 = 0.34 * W, by0 = 0.28 * H, by1 = 0.76 * H;
  if (const Box b = region(bx0 - 1, bx1 + 1, by0 - 1, by1 + 1, w_, h_); b.has_row(y)) {
    const float bh = static_cast<float>(0.0135 * H);
    const float bw = 2.3f * bh;
    const float mt = std::max(1.2f, 0.11f * bh);
    const float course = std::floor((Y - static_cast<float>(by0)) / bh);
    const float ly = (Y - static_cast<float>(by0)) - course * bh;
    // Every second course moves by half a brick. The box begins a little above the wall, where
    // course is -1; floor_mod gives 1 there, while a plain fmod would give -1 and shift the other
    // way.
    const float shift = floor_mod(course, 2.0f) * (0.5f * bw);
    RowNoise grain(Y, 2.0f, 2.0f, 53);
    for (int x = b.c0; x < b.c1; ++x) {
      const float Xx = X(x);
      const float a = cov(box_distance(Xx, Y, static_cast<float>((bx0 + bx1) / 2), static_cast<float>((by0 + by1) / 2),
                                       static_cast<float>((bx1 - bx0) / 2), static_cast<float>((by1 - by0) / 2)));
      const float xx = Xx - static_cast<float>(bx0) + shift;
      const float col = std::floor(xx / bw);
      const float lx = xx - col * bw;
      // Distance to the nearest side of the brick. A joint is centred on that side, so each brick
      // gives up mt / 2 and two neighbours together show a joint mt wide.
      const float dm = std::min(std::min(lx, bw - lx), std::min(ly, bh - ly));
      const float am = cov(dm - mt / 2);
      // Hashed by brick and not by pixel, so a whole brick has one tone and one hue.
      const float h1 = hash2f(col, course, 51), h2 = hash2f(col, course, 52);
      const float fine = grain.at(Xx) - 0.5f;
      const float k = (0.70f + 0.55f * h1) * (1 + 0.35f * fine);
      const Rgb brick{(0.30f + 0.06f * h2) * k, (0.095f + 0.06f * h2) * k, (0.050f + 0.03f * h2) * k};
      const float mortar = 0.40f + 0.25f * fine;
      paint(px(x), a,
            {brick.r + am * (mortar - brick.r), brick.g + am * (mortar * 0.97f - brick.g),
             brick.b + am * (mortar * 0.90f - brick.b)});
    }
  }

  // Windows: white frames, glass brighter towards the bottom, a cross of muntins; the sun is reflected, clipped,
  // in the two right-hand panes of the upper rows.
  {
    // The first number is a fraction of the wall's width, the second of the frame's height. The
    // bottom row has no middle window because the door stands there.
    constexpr double windows[8][2] = {{0.2, 0.36}, {0.5, 0.36}, {0.8, 0.36}, {0.2, 0.50},
                                      {0.5, 0.50}, {0.8, 0.50}, {0.2, 0.64}, {0.8, 0.64}};
    const double hw = 0.022 * W, hh = 0.045 * H, ft = 0.007 * H;
    for (int i = 0; i < 8; ++i) {
      const double wx = bx0 + windows[i][0] * (bx1 - bx0), wy = windows[i][1] * H;
      const Box b = region(wx - hw - 2, wx + hw + 2, wy - hh - 2, wy + hh + 2, w_, h_);
      if (!b.has_row(y)) continue;
      const float ay = std::fabs(Y - static_cast<float>(wy));
      const float v = (Y - static_cast<float>(wy - hh)) / static_cast<float>(2 * hh);
      for (int x = b.c0; x < b.c1; ++x) {
        const float ax = std::fabs(X(x) - static_cast<float>(wx));
        const float d_out = std::max(ax - static_cast<float>(hw), ay - static_cast<float>(hh));
        const float d_in = std::max(ax - static_cast<float>(hw - ft), ay - static_cast<float>(hh - ft));
        // The smaller value makes a union: a pixel inside either bar is negative, which gives the
        // cross.
        const float d_mul = std::min(ax - static_cast<float>(ft * 0.35), ay - static_cast<float>(ft * 0.35));
        float glass[3] = {0.030f + 0.07f * v, 0.045f + 0.09f * v, 0.070f + 0.13f * v};
        if (i == 2 || i == 5) {
          // The weights 0.55 and 0.83 form a vector of nearly unit length, so band is roughly a
          // distance in pixels from a slanted stripe and can go straight into cov().
          const float band = std::fabs((X(x) - static_cast<float>(wx)) * 0.55f + (Y - static_cast<float>(wy)) * 0.83f +
                                       static_cast<float>(0.2 * hh)) -
                             static_cast<float>(0.12 * hh);
          paint(glass, cov(band, 2.0f), {9.0f, 8.6f, 7.8f});
        }
        float* p = px(x);
        paint(p, cov(d_out), {0.80f, 0.78f, 0.72f});
        // The frame colour was laid over the full window first; glass is left out under the bars,
        // so they show in that same colour.
        paint(p, cov(d_in) * (1 - cov(d_mul)), {glass[0], glass[1], glass[2]});
      }
    }
  }

  // The door: green panels, a brass knob with a clipped glint.
  {
    const double dx0 = bx0 + 0.43 * (bx1 - bx0), dx1 = bx0 + 0.57 * (bx1 - bx0), dy0 = 0.60 * H;
    if (const Box b = region(dx0 - 1, dx1 + 1, dy0 - 1, by1 + 1, w_, h_); b.has_row(y)) {
      const float kx = static_cast<float>(dx1 - 0.015 * W), ky = static_cast<float>(0.69 * H);
      const float kr = static_cast<float>(0.006 * H);
      for (int x = b.c0; x < b.c1; ++x) {
        const float Xx = X(x);
        const float d = box_distance(Xx, Y, static_cast<float>((dx0 + dx1) / 2), static_cast<float>((dy0 + by1) / 2),
                                     static_cast<float>((dx1 - dx0) / 2), static_cast<float>((by1 - dy0) / 2));
        const float groove =
            std::fabs(floor_mod((Xx - static_cast<float>(dx0)) / static_cast<float>(0.012 * W), 1.0f) - 0.5f);
        const float panel = 0.85f + (groove < 0.04f ? 0.3f : 0.0f);
        float* p = px(x);
        paint(p, cov(d), {0.015f * panel, 0.10f * panel, 0.045f * panel});
        const float dk = std::sqrt((Xx - kx) * (Xx - kx) + (Y - ky) * (Y - ky));
        paint(p, cov(dk - kr), {0.55f, 0.38f, 0.06f});
        // The glint sits up and to the right, towards the sun. Its far side is at about 0.67 of
        // the knob's radius, so it stays within the brass.
        const float gx = Xx - (kx + 0.3f * kr), gy = Y - (ky - 0.3f * kr);
        paint(p, cov(std::sqrt(gx * gx + gy * gy) - 0.25f * kr), {6.0f, 5.0f, 3.0f});
      }
    }
  }

  // The roof: a triangle of slate courses.
  {
    const double apx = 0.19 * W, apy = 0.13 * H, ex0 = 0.025 * W, ex1 = 0.355 * W, ey = 0.285 * H;
    if (const Box b = region(ex0 - 1, ex1 + 1, apy - 1, ey + 1, w_, h_); b.has_row(y)) {
      // Signed distance to the line p -> q, positive on its right-hand side.
      auto side = [&](double px0, double py0, double qx, double qy, float x) {
        const double nx = qy - py0, ny = -(qx - px0), n = std::hypot(nx, ny);
        return (x - static_cast<float>(px0)) * static_cast<float>(nx / n) +
               (Y - static_cast<float>(py0)) * static_cast<float>(ny / n);
      };
      const float course = static_cast<float>(0.008 * H);
      const float cr = std::floor((Y - static_cast<float>(apy)) / course);
      const float lyc = (Y - static_cast<float>(apy)) - cr * course;
      const float line = cov(lyc - 1.2f);
      for (int x = b.c0; x < b.c1; ++x) {
        const float Xx = X(x);
        // The edges run from the left eave to the apex and on to the right eave, so both are
        // positive outside the roof. The maximum with the eave line is negative only where all
        // three are, which is the triangle.
        const float d = std::max(std::max(side(ex0, ey, apx, apy, Xx), side(apx, apy, ex1, ey, Xx)),
                                 Y - static_cast<float>(ey));
        // Adding half a slate for each course staggers the joints; the course number is also
        // hashed, so slates in one column differ in tone.
        const float jit = 0.8f + 0.4f * hash2f(std::floor(Xx / static_cast<float>(0.012 * W) + cr * 0.5f), cr, 61);
        const float s = (0.065f * jit) * (1 - 0.6f * line);
        paint(px(x), cov(d), {s, s * 1.05f, s * 1.18f});
      }
    }
  }

  // A pole, a sagging wire from the house to it, and nine bulbs on the wire, clipped, with a wide glow.
  {
    const double px0 = 0.615 * W, px1 = 0.622 * W;
    if (const Box b = region(px0 - 1, px1 + 1, 0.30 * H, 0.70 * H, w_, h_); b.has_row(y)) {
      const float mid = static_cast<float>((px0 + px1) / 2), half = static_cast<float>((px1 - px0) / 2);
      for (int x = b.c0; x < b.c1; ++x) {
        const float d = box_distance(X(x), Y, mid, static_cast<float>(0.50 * H), half, static_cast<float>(0.20 * H));
        // The brightest line lies a quarter of the width right of the middle, on the sunlit side.
        // At the left edge the cosine is negative, and the clamp leaves 0.3.
        const float sh =
            0.3f + 0.7f * clamp01(std::cos((X(x) - static_cast<float>((px0 + px1) / 2 + 0.25 * (px1 - px0))) /
                                           static_cast<float>(px1 - px0) * PI));
        paint(px(x), cov(d), {0.06f * sh, 0.042f * sh, 0.025f * sh});
      }
    }
    const double ax = 0.34 * W, ay = 0.33 * H, bx = 0.618 * W, by = 0.32 * H, sag = 0.05 * H;
    if (const Box b = region(ax, bx, std::min(ay, by) - 3, std::max(ay, by) + sag + 3, w_, h_); b.has_row(y)) {
      for (int x = b.c0; x < b.c1; ++x) {
        const float tt = (X(x) - static_cast<float>(ax)) / static_cast<float>(bx - ax);
        // The last term is zero at both ends and equals sag at tt = 0.5; y grows downwards, so
        // adding it lowers the wire.
        const float yw = static_cast<float>(ay) + static_cast<float>(by - ay) * tt + static_cast<float>(4 * sag) * tt * (1 - tt);
        const float dy = (static_cast<float>(by - ay) + static_cast<float>(4 * sag) * (1 - 2 * tt)) /
                         static_cast<float>(bx - ax);
        // Dividing the vertical gap by the slope's length approximates the perpendicular distance,
        // so the wire keeps its thickness where it is steep.
        const float dist = std::fabs(Y - yw) / std::sqrt(1 + dy * dy);
        paint(px(x), cov(dist - 0.6f), {0.015f, 0.015f, 0.015f});
      }
    }
    const double lr = 0.005 * H;
    for (int j = 0; j < 9; ++j) {
      const double tj = 0.1 + 0.1 * j;
      // The same curve as the wire, plus 2.2 radii so that each bulb hangs below it.
      const double lx = ax + (bx - ax) * tj, ly = ay + (by - ay) * tj + 4 * sag * tj * (1 - tj) + 2.2 * lr;
      // Twelve radii hold the glow: at that distance it has fallen to about 0.014.
      const Box b = region(lx - 12 * lr, lx + 12 * lr, ly - 12 * lr, ly + 12 * lr, w_, h_);
      if (!b.has_row(y)) continue;
      const float lrf = static_cast<float>(lr);
      for (int x = b.c0; x < b.c1; ++x) {
        const float dx = X(x) - static_cast<float>(lx), dyl = Y - static_cast<float>(ly);
        const float dl = std::sqrt(dx * dx + dyl * dyl);
        float* p = px(x);
        add_light(p, 0.9f * std::exp(-dl / (1.6f * lrf)) + 0.15f * std::exp(-dl / (5 * lrf)), {1.0f, 0.62f, 0.28f});
        paint(p, cov(dl - lrf), {30.0f, 21.0f, 10.0f});
      }
    }
  }

  // The colour checker: 6 x 4 patches on a black board.
  {
    const double gx0 = 0.40 * W, gx1 = 0.70 * W, gy0 = 0.64 * H, gy1 = 0.905 * H;
    if (const Box b = region(gx0 - 1, gx1 + 1, gy0 - 1, gy1 + 1, w_, h_); b.has_row(y)) {
      const double pw = (gx1 - gx0) / 6.0, ph = (gy1 - gy0) / 4.0, gap = 0.09 * std::min(pw, ph);
      for (int x = b.c0; x < b.c1; ++x) {
        float* p = px(x);
        paint(p, cov(box_distance(X(x), Y, static_cast<float>((gx0 + gx1) / 2), static_cast<float>((gy0 + gy1) / 2),
                                  static_cast<float>((gx1 - gx0) / 2), static_cast<float>((gy1 - gy0) / 2))),
              {0.025f, 0.025f, 0.025f});
        for (int k = 0; k < 24; ++k) {
          // Patches run along the rows: k = 20 is column 2, row 3. Each patch is inset by gap on
          // every side, so the black board shows 2 * gap wide between neighbours.
          const double cxp = gx0 + (k % 6 + 0.5) * pw, cyp = gy0 + (k / 6 + 0.5) * ph;
          const float dp = box_distance(X(x), Y, static_cast<float>(cxp), static_cast<float>(cyp),
                                        static_cast<float>(pw / 2 - gap), static_cast<float>(ph / 2 - gap));
          if (dp < 0.5f) paint(p, cov(dp), checker()[k]);
        }
      }
    }
  }

  // A star chart of 36 spokes on a white card, greyed where the spokes get narrower than a pixel.
  {
    const double scx = 0.19 * W, scy = 0.86 * H, half = 0.082 * H, sr = 0.072 * H;
    constexpr float spokes = 36;
    if (const Box b = region(scx - half - 1, scx + half + 1, scy - half - 1, scy + half + 1, w_, h_); b.has_row(y)) {
      const float yg = Y - static_cast<float>(scy);
      for (int x = b.c0; x < b.c1; ++x) {
        const float xg = X(x) - static_cast<float>(scx);
        float* p = px(x);
        paint(p, cov(std::max(std::fabs(xg), std::fabs(yg)) - static_cast<float>(half)), {0.82f, 0.82f, 0.80f});
        const float r = std::sqrt(xg * xg + yg * yg);
        const float th = std::atan2(yg, xg) * spokes;
        const float s = std::sin(th);
        // The sine changes sign at multiples of PI. At th = 0.9 PI the remainder is 0.4 PI, so the
        // edge is 0.1 PI away; divided by the spokes and multiplied by r = 100 that is about 0.87
        // pixels of arc.
        const float edge = std::fabs(floor_mod(th + PI / 2, PI) - PI / 2) / spokes * r;  // pixels to the nearest edge
        const float sign = s > 0 ? 1.0f : (s < 0 ? -1.0f : 0.0f);
        float dark = clamp01(0.5f + sign * edge);
        // r * PI / spokes is the width of one spoke in pixels. Contrast is zero up to 1 pixel,
        // half at 2 and full from 3, so the centre fades to an even grey instead of aliasing.
        const float contrast = clamp01((r * (PI / spokes) - 1.0f) / 2.0f);
        dark = contrast * dark + (1 - contrast) * 0.5f;
        const float v = 0.80f + (0.03f - 0.80f) * dark;
        paint(p, cov(r - static_cast<float>(sr)), {v, v, v * 0.98f});
      }
    }
  }

  // The spheres: Lambert shading, a Phong highlight far above white, a little sky from above.
  for (const Sphere& s : SPHERES) {
    const double cxp = s.x * W, cyp = s.y * H, r = s.r * H;
    const Box b = region(cxp - r - 1, cxp + r + 1, cyp - r - 1, cyp + r + 1, w_, h_);
    if (!b.has_row(y)) continue;
    const float rf = static_cast<float>(r);
    const float ny = (Y - static_cast<float>(cyp)) / rf;
    for (int x = b.c0; x < b.c1; ++x) {
      const float nx = (X(x) - static_cast<float>(cxp)) / rf;
      const float rr = nx * nx + ny * ny;
      // On the soft rim rr goes slightly over 1; the clamp keeps the root real and treats the
      // point as lying on the outline.
      const float nz = std::sqrt(clamp01(1 - rr));
      const float lam = clamp01(nx * LIGHT.x + ny * LIGHT.y + nz * LIGHT.z);
      const float spec = std::pow(clamp01(nx * HALF.x + ny * HALF.y + nz * HALF.z), 90.0f) * 14.0f;
      // y grows downwards, so -ny is positive on the upper half, the part that faces the sky.
      const float sky = 0.05f * clamp01(-ny);
      const float shade = 0.07f + 0.95f * lam;
      paint(px(x), cov(std::sqrt(rr) * rf - rf),
            {s.albedo.r * shade + spec + sky * 0.4f, s.albedo.g * shade + spec + sky * 0.5f,
             s.albedo.b * shade + spec + sky * 0.8f});
    }
  }

  // The grey strip: a smooth logarithmic ramp above a 17-step wedge, 0.002 to 2.0 (the right end clips).
  {
    const double sx0 = 0.04 * W, sx1 = 0.96 * W, sy0 = 0.950 * H, sy1 = 0.990 * H;
    if (const Box b = region(sx0 - 1, sx1 + 1, sy0 - 1, sy1 + 1, w_, h_); b.has_row(y)) {
      const double m = 0.004 * H, ix0 = sx0 + m, ix1 = sx1 - m, mid = (sy0 + sy1) / 2;
      for (int x = b.c0; x < b.c1; ++x) {
        const float Xx = X(x);
        float* p = px(x);
        paint(p, cov(box_distance(Xx, Y, static_cast<float>((sx0 + sx1) / 2), static_cast<float>((sy0 + sy1) / 2),
                                  static_cast<float>((sx1 - sx0) / 2), static_cast<float>((sy1 - sy0) / 2))),
              {0.02f, 0.02f, 0.02f});
        const float tx = clamp01((Xx - static_cast<float>(ix0)) / static_cast<float>(ix1 - ix0));
        // Ten stops from 2^-9, about 0.002, to 2^1. Equal distances along the strip are equal
        // ratios of light.
        const float ramp = std::exp2(-9.0f + 10.0f * tx);
        // Each step is 10 / 16 = 0.625 stops. At tx = 0.5 the index is floor(8.5) = 8, which gives
        // 2^-4, the same as the ramp directly above it.
        const float steps = std::exp2(-9.0f + 10.0f * std::floor(tx * 17.0f) / 16.0f);
        const float cx = static_cast<float>((ix0 + ix1) / 2), hx = static_cast<float>((ix1 - ix0) / 2);
        const float dr = box_distance(Xx, Y, cx, static_cast<float>((sy0 + m + mid) / 2), hx,
                                      static_cast<float>((mid - sy0 - m) / 2));
        const float ds = box_distance(Xx, Y, cx, static_cast<float>((mid + sy1 - m) / 2), hx,
                                      static_cast<float>((sy1 - m - mid) / 2));
        paint(p, cov(dr), {ramp, ramp, ramp});
        paint(p, cov(ds), {steps, steps, steps});
      }
    }
  }

  // Lens vignetting: half a stop darker in the corners.
  {
    // This has to come last, since the falloff applies to the finished picture, light sources
    // included.
    const float cx = static_cast<float>(W / 2), cy = static_cast<float>(H / 2);
    const float norm = static_cast<float>((W / 2) * (W / 2) + (H / 2) * (H / 2));
    const float dy2 = (Y - cy) * (Y - cy);
    for (int x = 0; x < w; ++x) {
      // The bracket is 0 in the centre and 1 in the extreme corners, where k is 0.71, close to the
      // 0.707 of half a stop.
      const float k = 1.0f - 0.29f * (((X(x) - cx) * (X(x) - cx) + dy2) / norm);
      float* p = px(x);
      p[0] *= k, p[1] *= k, p[2] *= k;
    }
  }
}

}  // namespace synth
