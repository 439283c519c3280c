/*
 * Turns format choices, typed sizes, drags and resource bytes into bounded values, keeping no
 * state between calls. Width, height and scale edits all end in side_from, which holds a side
 * within 1..m. Proportions are taken from the document's size and not from the current cells, so
 * repeated edits do not add up rounding errors. The default file name and the corrected path both
 * take their extensions from format_filter, which keeps the two in agreement.
 */
#include "features/export/export_dialog_logic.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "document/document.h"
#include "kit/extension_rule.h"

namespace export_dialog {

// A kind whose number is above 5 also becomes Jpeg, so a value cast from an out-of-range integer
// goes no further.
Kind corrected_kind(Kind kind, bool allow_psd, bool has_dng) {
  if (kind == Kind::Psd && !allow_psd) return Kind::Jpeg;
  if (kind == Kind::Dng && !has_dng) return Kind::Jpeg;
  if (static_cast<uint8_t>(kind) > 5) return Kind::Jpeg;
  return kind;
}

// The second byte depends on the format: the quality for JPEG, the 16-bit flag for TIFF and PNG,
// and 0 for WebP. A quality of 0 becomes 1, and 255 becomes 100.
io::OutputFormat output_format(const ExportPrefs& p) {
  switch (p.kind) {
    case Kind::Jpeg:
      return {io::OutputFormat::Jpeg, std::clamp<uint8_t>(p.quality, 1, 100)};
    case Kind::Tiff:
      return {io::OutputFormat::Tiff, uint8_t(p.sixteen_bit ? 1 : 0)};
    case Kind::WebP:
      return {io::OutputFormat::WebP, 0};
    default:
      return {io::OutputFormat::Png, uint8_t(p.sixteen_bit ? 1 : 0)};
  }
}

uint64_t largest_side(Kind kind) { return kind == Kind::WebP ? 16383 : 30000; }

// The comparison with m comes before the cast, because converting a double too large for the
// integer type is undefined; infinity thus gives m. A value of 2.5 gives 3, while 0.4 rounds to 0
// and is raised to 1. m must be at least 1.
uint64_t side_from(double v, uint64_t m) {
  if (!(v > 0.0)) return 1;  // NaN, zero and negative
  double r = std::round(v);
  if (r >= double(m)) return m;
  return std::max<uint64_t>(1, static_cast<uint64_t>(r));
}

// One factor serves both sides: with m at 30000, 60000 x 20001 is halved to 30000 x 10000, the
// 10000.5 being cut. A very thin image keeps a side of at least 1.
void fit_largest_side(SizeCells& c, uint64_t m) {
  uint64_t larger = std::max(c.width, c.height);
  if (larger <= m) return;
  double s = double(m) / double(larger);
  c.width = std::max<uint64_t>(1, static_cast<uint64_t>(std::floor(double(c.width) * s)));
  c.height = std::max<uint64_t>(1, static_cast<uint64_t>(std::floor(double(c.height) * s)));
}

namespace {
// Each side counts as at least 1, so an empty document cannot cause a division by zero.
double aspect(uint64_t doc_w, uint64_t doc_h) {
  return double(std::max<uint64_t>(doc_w, 1)) / double(std::max<uint64_t>(doc_h, 1));
}
}  // namespace

// The height follows the stored width, not the typed one: in a 6000 x 4000 document 1500.4 becomes
// 1500, and the height 1500 / 1.5 = 1000.
void set_width(SizeCells& c, double typed, uint64_t doc_w, uint64_t doc_h, uint64_t m) {
  c.width = side_from(typed, m);
  if (c.keep_proportions) c.height = side_from(double(c.width) / aspect(doc_w, doc_h), m);
}

void set_height(SizeCells& c, double typed, uint64_t doc_w, uint64_t doc_h, uint64_t m) {
  c.height = side_from(typed, m);
  if (c.keep_proportions) c.width = side_from(double(c.height) * aspect(doc_w, doc_h), m);
}

// NaN is replaced first, since a clamp would let it through. Both sides come from the document, so
// a free ratio is dropped and the lock goes on: 6000 x 4000 at 12.5 gives 750 x 500. The clamp
// needs a maximum of at least 0.1, which holds while the document's longer side is at most 1000
// times m.
void set_scale(SizeCells& c, double percent, uint64_t doc_w, uint64_t doc_h, uint64_t m) {
  percent = std::clamp(std::isnan(percent) ? 100.0 : percent, 0.1, scale_maximum(doc_w, doc_h, m));
  c.width = side_from(double(doc_w) * percent / 100.0, m);
  c.height = side_from(double(doc_h) * percent / 100.0, m);
  c.keep_proportions = true;
}

// The width wins: 3000 x 500 in a 6000 x 4000 document becomes 3000 x 2000.
void lock_proportions(SizeCells& c, uint64_t doc_w, uint64_t doc_h, uint64_t m) {
  c.keep_proportions = true;
  c.height = side_from(double(c.width) / aspect(doc_w, doc_h), m);
}

double scale_percent(uint64_t width, uint64_t doc_w) {
  return double(width) / double(std::max<uint64_t>(doc_w, 1)) * 100.0;
}

// The scale at which the longer side reaches m, so that the shorter one fits too: 6000 x 4000 with
// m at 30000 gives 500.
double scale_maximum(uint64_t doc_w, uint64_t doc_h, uint64_t m) {
  return double(m) / double(std::max<uint64_t>(std::max(doc_w, doc_h), 1)) * 100.0;
}

// For an image 4000 wide and a box of 600, a centre of 3900 asks for x = 3600 and gets 3400, the
// last place where the view fits. A centre of 100 gives x = 0.
ViewRect view_rect(uint64_t W, uint64_t H, float centre_x, float centre_y, uint64_t box_w, uint64_t box_h) {
  W = std::max<uint64_t>(W, 1);
  H = std::max<uint64_t>(H, 1);
  ViewRect r;
  r.width = std::max<uint64_t>(1, std::min(W, box_w));
  r.height = std::max<uint64_t>(1, std::min(H, box_h));
  auto corner = [](float centre, uint64_t view, uint64_t extent) -> uint64_t {
    double v = std::round(double(centre) - double(view) * 0.5);  // halves away from zero
    if (!(v > 0.0)) return 0;                                      // NaN and negatives
    // Values near the top of the 64-bit range are replaced before the cast, which would be
    // undefined beyond it. The subtraction cannot wrap, because the view was already limited to
    // the image's side.
    return std::min<uint64_t>(v >= 1.8e19 ? UINT64_MAX : static_cast<uint64_t>(v), extent - view);
  };
  r.x = corner(centre_x, r.width, W);
  r.y = corner(centre_y, r.height, H);
  return r;
}

// The movement is subtracted because pulling the picture right brings its left part into view: at
// 2 pixels per point, 10 points move a centre of 2000 to 1980.
float dragged_centre(float centre, float delta, float p, float half, uint64_t extent) {
  const float e = static_cast<float>(extent);
  const float hw = half * p;
  // For a side of 4000 and a half view of 600 pixels the centre may lie in 600..3400. For a side
  // of 800 both limits become 400, so a picture smaller than the view stays centred and lo does
  // not exceed hi, as the clamp requires.
  const float lo = std::min(hw, e / 2.0f), hi = std::max(e - hw, e / 2.0f);
  float c = centre - delta * p;
  if (std::isnan(c)) c = e / 2.0f;
  return std::clamp(c, lo, hi);
}

// A centre of 3000 on a side of 4000 becomes 1500 on a side of 2000. Without an old side there is
// no ratio, so the middle is taken.
float rescaled_centre(float centre, uint64_t old_side, uint64_t new_side) {
  if (old_side == 0) return static_cast<float>(new_side) * 0.5f;
  return centre * (static_cast<float>(new_side) / static_cast<float>(old_side));
}

std::string estimate_size_text(uint64_t b) {
  char buf[64];
  // Units are powers of 1024. 300 bytes read "1 KB" and not "0 KB", and 2621440 bytes read "2.5
  // MB".
  if (b < 1048576) {
    std::snprintf(buf, sizeof buf, "%.0f KB", std::max(double(b) / 1024.0, 1.0));
  } else {
    std::snprintf(buf, sizeof buf, "%.1f MB", double(b) / 1048576.0);
  }
  return buf;
}

// With nothing shown yet there is nothing to be outdated. The matte is compared exactly and for
// every format, so any change of it counts.
bool estimate_outdated(const std::optional<io::ExportOptions>& shown, io::OutputFormat format, uint64_t width,
                       uint64_t height, const float matte[3]) {
  if (!shown) return false;
  return !(shown->format == format) || shown->width != width || shown->height != height ||
         shown->matte[0] != matte[0] || shown->matte[1] != matte[1] || shown->matte[2] != matte[2];
}

FormatFilter format_filter(Kind kind) {
  switch (kind) {
    case Kind::Png: return {"PNG", {"png"}};
    case Kind::Tiff: return {"TIFF", {"tif", "tiff"}};
    case Kind::WebP: return {"WebP", {"webp"}};
    case Kind::Psd: return {"PSD", {"psd"}};
    case Kind::Dng: return {"DNG", {"dng"}};
    default: return {"JPEG", {"jpg", "jpeg"}};
  }
}

// The name "photo" with the suffix "copy" gives "photo-copy.tif" for Tiff. Taking the first
// extension requires each list in format_filter to have an entry.
std::string default_file_name(std::string_view name, std::string_view suffix, Kind kind) {
  return std::string(name) + "-" + std::string(suffix) + "." + format_filter(kind).extensions.front();
}

NameChoice corrected_path(const std::filesystem::path& chosen, Kind kind) {
  const ExtensionChoice c = corrected_extension(chosen, format_filter(kind).extensions);
  return {c.path, c.ask_again};
}

std::optional<float> document_dpi(const Document& d) {
  if (!d.resources) return std::nullopt;
  for (const ImageResource& r : *d.resources) {
    // The first resource with this id decides: if it is too short or its value is below 1, the
    // result is absent and no later one is tried.
    if (r.id != 1005) continue;
    if (r.data.size() < 4) return std::nullopt;
    // The four bytes are read with the highest first: 01 2C 00 00 is 19660800, and divided by
    // 65536 that gives 300.
    uint32_t fixed = (uint32_t(r.data[0]) << 24) | (uint32_t(r.data[1]) << 16) | (uint32_t(r.data[2]) << 8) |
                     uint32_t(r.data[3]);
    float dpi = static_cast<float>(double(fixed) / 65536.0);
    if (!(dpi >= 1.0f)) return std::nullopt;
    return dpi;
  }
  return std::nullopt;
}

}  // namespace export_dialog
