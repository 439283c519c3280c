/*
 * Builds the 64-bit keys by which analysis results are recognised, and picks the reduced size of a
 * mask's coverage. Each key function writes its inputs into one byte buffer in a fixed order and
 * hashes it with SipHash. A setting that must not change a key is neutralised on a copy of the
 * development before its text is written.
 */
#include "develop/analysis_jobs.h"

#include <algorithm>
#include <bit>
#include <string_view>

#include "develop/prepared.h"
#include "raster/raster_hash.h"

namespace {

// Numbers go in low byte first on every machine. Floats go in by bit pattern, so 0 and -0 give
// different bytes.
struct Bytes {
  std::vector<uint8_t> b;
  void byte(uint8_t v) { b.push_back(v); }
  void u32(uint32_t v) {
    for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void f32(float v) { u32(std::bit_cast<uint32_t>(v)); }
  void text(std::string_view t) { b.insert(b.end(), t.begin(), t.end()); }
  // A text of a key: its bytes closed by 0xFF.
  void closed_text(std::string_view t) {
    text(t);
    byte(0xFF);
  }
  void u64(uint64_t v) {
    for (int i = 0; i < 8; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  uint64_t hash() const { return raster_detail::siphash13(b.data(), b.size()); }
};

constexpr std::string_view MODE_NAMES[3] = {"add", "sub", "and"};

}  // namespace

uint64_t haze_job_key(uint64_t identity, const Develop& develop) {
  Develop d = develop;
  // Developments that differ only in this amount therefore share one haze result.
  d.dehaze = 0;
  Bytes k;
  k.u64(identity);
  k.closed_text(d.to_text());
  return k.hash();
}

uint64_t mask_parts_key(const std::vector<rawmask::Part>& parts) {
  Bytes out;
  for (const rawmask::Part& p : parts) {
    // A mode value above 2 is written as "and" instead of reading past the names.
    out.text(MODE_NAMES[std::min<size_t>(static_cast<size_t>(p.mode), 2)]);
    out.byte(0xFF);
    out.byte(p.invert ? 1 : 0);
    out.u32(p.shape.tag);
    switch (p.shape.tag) {
      case 0:
        for (float v : {p.shape.linear.a.x, p.shape.linear.a.y, p.shape.linear.b.x, p.shape.linear.b.y}) out.f32(v);
        break;
      case 1: {
        const rawmask::Radial& r = p.shape.radial;
        for (float v : {r.center.x, r.center.y, r.radii.x, r.radii.y, r.angle, r.feather}) out.f32(v);
        break;
      }
      // Every tag other than 0 and 1 is taken as a brush; one without a stroke list adds nothing
      // after its tag.
      default:
        if (p.shape.brush.strokes)
          for (const rawmask::Stroke& s : *p.shape.brush.strokes) {
            for (float v : {s.r, s.feather, s.flow, s.density}) out.f32(v);
            out.byte(s.erase ? 1 : 0);
            out.byte(s.automatic ? 1 : 0);
            for (const rawmask::Point& q : s.points) {
              out.f32(q.x);
              out.f32(q.y);
            }
          }
    }
  }
  return out.hash();
}

uint64_t mask_job_key(uint64_t identity, uint64_t index, const std::vector<rawmask::Part>& parts,
                      const Develop& develop) {
  Bytes k;
  k.u64(identity);
  k.u64(index);
  k.u64(mask_parts_key(parts));
  k.closed_text(develop.to_text());
  return k.hash();
}

uint64_t bw_types_job_key(uint64_t identity, const Develop& develop, std::string_view geometry_text,
                          uint64_t photo_width, uint64_t photo_height, uint64_t width, uint64_t height) {
  Develop d = prepare_develop(develop).get();
  // Removed after preparation, so the rest of the text is that of the prepared settings.
  d.bw.reset();
  Bytes k;
  k.u64(identity);
  k.closed_text(d.to_text());
  k.closed_text(geometry_text);
  for (uint64_t v : {photo_width, photo_height, width, height}) k.u64(v);
  return k.hash();
}

// Both sides are rounded up: 6000 x 4000 tries steps 1 and 2 (6000, 3000) and stops at 4 with 1500
// x 1000. An empty size gives step 1 and 1 x 1.
CoverageSize coverage_size(uint64_t width, uint64_t height) {
  const uint64_t side = std::max(width, height);
  uint64_t k = 1;
  while ((side + k - 1) / k > 2048) k *= 2;
  return {k, std::max<uint64_t>(1, (width + k - 1) / k), std::max<uint64_t>(1, (height + k - 1) / k)};
}
