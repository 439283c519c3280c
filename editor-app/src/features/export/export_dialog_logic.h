#pragma once
// The export dialog's decisions without a window: the format a choice may take, the writers' format byte pair,
// the preview's view rectangle and the centre that a drag or a new size moves, the size fields' arithmetic, the
// estimate line, and the file name that the save step settles on. The drawing and the frame procedure call
// these and do nothing of their own with numbers.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/export.h"
#include "settings/settings.h"

struct Document;

namespace export_dialog {

// Psd while the document is itself a PSD, or Dng without an eligible raw layer, counts as Jpeg.
Kind corrected_kind(Kind kind, bool allow_psd, bool has_dng);
// Jpeg -> JPEG with the quality; Tiff -> TIFF with the 16-bit flag; WebP -> WebP; Png, Psd, Dng -> PNG.
io::OutputFormat output_format(const ExportPrefs& prefs);

// The largest side the size fields allow for the kind (WebP's encoder stops below 16,384).
uint64_t largest_side(Kind kind);
// Nearest integer (halves away from zero), negative and NaN giving 0, then limited to 1..m.
uint64_t side_from(double v, uint64_t m);

struct SizeCells {
  uint64_t width = 1, height = 1;
  bool keep_proportions = true;
};
// Both sides scaled down (floors, at least 1) when the larger exceeds m.
void fit_largest_side(SizeCells& c, uint64_t m);
// A width, height or scale (percent) as typed or dragged; proportions follow the document's aspect.
void set_width(SizeCells& c, double typed, uint64_t doc_w, uint64_t doc_h, uint64_t m);
void set_height(SizeCells& c, double typed, uint64_t doc_w, uint64_t doc_h, uint64_t m);
void set_scale(SizeCells& c, double percent, uint64_t doc_w, uint64_t doc_h, uint64_t m);
// The lock switched on: the height follows the width.
void lock_proportions(SizeCells& c, uint64_t doc_w, uint64_t doc_h, uint64_t m);
// The scale field: its value and its range's top, in percent.
double scale_percent(uint64_t width, uint64_t doc_w);
double scale_maximum(uint64_t doc_w, uint64_t doc_h, uint64_t m);

// The preview: the view rectangle in pixels of the image at export size, always inside it.
struct ViewRect {
  uint64_t x = 0, y = 0, width = 1, height = 1;
  bool operator==(const ViewRect&) const = default;
};
ViewRect view_rect(uint64_t W, uint64_t H, float centre_x, float centre_y, uint64_t box_w, uint64_t box_h);
// One axis of a drag: `delta` points moved, `p` pixels per point, `half` half the view in points, `extent`
// the image's side at export size. The image follows the pointer and never leaves the view's edges.
float dragged_centre(float centre, float delta, float p, float half, uint64_t extent);
// A new export size keeps the centre on the same part of the picture.
float rescaled_centre(float centre, uint64_t old_side, uint64_t new_side);

// The estimate line. A finished estimate in KB or MB; an estimate that could not be made reads unknown.
enum class EstimateState : uint8_t { Waiting, Known, Failed };
std::string estimate_size_text(uint64_t bytes);
// The estimate is out of date when the options it was made for differ from the current ones in format, size
// or matte.
bool estimate_outdated(const std::optional<io::ExportOptions>& shown, io::OutputFormat format, uint64_t width,
                       uint64_t height, const float matte[3]);

// The save step.
struct FormatFilter {
  const char* name;
  std::vector<std::string> extensions;  // the first is the default
};
FormatFilter format_filter(Kind kind);
// "{name}-{suffix}.{first extension}".
std::string default_file_name(std::string_view name, std::string_view suffix, Kind kind);
// A path with one of the format's extensions (any case) is kept; any other gets the first extension in place
// of its own. `ask_again` is set when that corrected name names an existing file: the save dialog is shown
// again, preset to it.
struct NameChoice {
  std::filesystem::path path;
  bool ask_again = false;
};
NameChoice corrected_path(const std::filesystem::path& chosen, Kind kind);

// Dots per inch from the document's resolution resource (16.16 fixed point); absent below 1.0.
std::optional<float> document_dpi(const Document& document);

}  // namespace export_dialog
