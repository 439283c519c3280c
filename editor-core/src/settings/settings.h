#pragma once
// Everything the program remembers between runs: one `Settings` record with its nested tool preferences and
// lists, its one-line settings text and the reader of that text.
//
// C++ names differ from the text's names where the text reuses one: the six records the text calls `Prefs`
// are SizePrefs, RefinePrefs, ContentFillPrefs, FeatherPrefs, ExportPrefs and GradientSettings; the two `Unit`
// enumerations are SizeUnit and RulerUnit; `View`, `Output` and `Source` are RefineView, RefineOutput and
// GradientSource; the text's `Preset` record is GradientPreset. `default` being a keyword, the default
// records come from `Settings::defaults()` and `GradientSettings::defaults()`.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"

enum class Lang : uint8_t { Es = 0, En = 1 };

struct CropRatio {
  enum class Tag : uint8_t { Free = 0, Original = 1, Fixed = 2 };
  Tag tag = Tag::Free;
  uint32_t width = 0;   // Fixed only
  uint32_t height = 0;  // Fixed only
  bool operator==(const CropRatio&) const = default;
  static CropRatio fixed(uint32_t w, uint32_t h) { return CropRatio{Tag::Fixed, w, h}; }
};

enum class SizeUnit : uint8_t { Px = 0, Percent = 1, Cm = 2, In = 3 };
enum class Fill : uint8_t { Transparent = 0, White = 1, Black = 2, Main = 3, Secondary = 4 };
struct SizePrefs {
  SizeUnit unit = SizeUnit::Px;
  SizeUnit canvas_unit = SizeUnit::Px;
  Fill fill = Fill::White;
  bool relative = false;
  bool operator==(const SizePrefs&) const = default;
};

enum class SelMode : uint8_t { New = 0, Add = 1, Subtract = 2, Intersect = 3 };

enum class RefineView : uint8_t { Overlay = 0, OnBlack = 1, OnWhite = 2, Mask = 3 };
enum class RefineOutput : uint8_t { Selection = 0, LayerMask = 1, NewLayerWithMask = 2 };
struct RefinePrefs {
  RefineView view = RefineView::Overlay;
  float radius = 10.0f;
  bool smart = true;
  float smooth = 0.0f;
  float feather = 0.0f;
  float contrast = 0.0f;
  float shift = 0.0f;
  bool decontaminate = false;
  float amount = 1.0f;
  RefineOutput output = RefineOutput::Selection;
  bool all_layers = false;
  bool operator==(const RefinePrefs&) const = default;
};

struct ContentFillPrefs {
  bool all_layers = false;
  bool new_layer = true;
  bool operator==(const ContentFillPrefs&) const = default;
};

enum class Side : uint8_t { Outside = 0, Center = 1, Inside = 2 };
struct FeatherPrefs {
  Side side = Side::Center;
  float width = 0.01f;
  bool operator==(const FeatherPrefs&) const = default;
};

// The export format kept in the settings.
enum class Kind : uint8_t { Jpeg = 0, Png = 1, Tiff = 2, WebP = 3, Psd = 4, Dng = 5 };
struct ExportPrefs {
  Kind kind = Kind::Jpeg;
  uint8_t quality = 90;
  bool sixteen_bit = false;
  std::array<float, 3> matte{1.0f, 1.0f, 1.0f};
  bool to_srgb = true;
  bool keep_cmyk = true;
  bool operator==(const ExportPrefs&) const = default;
};

enum class RulerUnit : uint8_t { Px = 0, Cm = 1, In = 2 };

// The stops as the settings file keeps them, plain numbers (the gradient code has its own stop records).
using ColorStopValues = std::array<float, 5>;  // position, red, green, blue, midpoint
using AlphaStopValues = std::array<float, 3>;  // position, opacity, midpoint

struct GradientPreset {
  std::string name;
  std::vector<ColorStopValues> colors;
  std::vector<AlphaStopValues> alphas;
  bool operator==(const GradientPreset&) const = default;
};

enum class GradientSource : uint8_t { Swatches = 0, SwatchToClear = 1, Custom = 2 };
struct GradientSettings {
  uint64_t shape = 0;  // 0 linear .. 4 diamond
  GradientSource source = GradientSource::Swatches;
  std::vector<ColorStopValues> colors;
  std::vector<AlphaStopValues> alphas;
  uint64_t interp = 0;  // 0 perceptual, 1 linear light, 2 classic
  uint64_t mode = 0;    // blend mode 0..25
  float opacity = 1.0f;
  bool reverse = false;
  bool dither = true;
  bool transparency = true;
  std::vector<GradientPreset> presets;
  bool operator==(const GradientSettings&) const = default;

  // Black to white, both opaque, midpoints 0.5, no presets.
  static GradientSettings defaults();
};

struct ScannerCal {
  std::string device;
  std::array<float, 3> log_sum{0.0f, 0.0f, 0.0f};
  uint32_t frames = 0;
  bool operator==(const ScannerCal&) const = default;
};

using BrushValues = std::array<float, 3>;  // size, hardness, flow
inline constexpr BrushValues DEFAULT_BRUSH{60.0f, 0.6f, 0.35f};
inline constexpr size_t RECENT_LIMIT = 10;

// Ranges of the fields that index tables; the reader clamps them so that a hand-edited file can never index
// past a table.
inline constexpr uint64_t LIQUIFY_MODE_MAX = 5;
inline constexpr uint64_t TONE_RANGE_MAX = 2;
inline constexpr uint8_t LIBRARY_SORT_MAX = 2;
inline constexpr uint64_t GRADIENT_SHAPE_MAX = 4;
inline constexpr uint64_t GRADIENT_INTERP_MAX = 2;
inline constexpr uint64_t BLEND_MODE_MAX = 25;

struct Settings {
  Lang lang = Lang::En;
  BrushValues brush = DEFAULT_BRUSH;
  std::vector<std::pair<std::string, BrushValues>> brushes;
  std::string brush_tool = "Brush";
  bool marquee_ellipse = false;
  bool clone_all_layers = false;
  CropRatio crop_ratio;
  SizePrefs size;
  uint64_t liquify_mode = 0;
  float liquify_size = 200.0f;
  float liquify_pressure = 0.5f;
  float mixer_wet = 0.5f;
  float mixer_load = 0.5f;
  float mixer_mix = 0.5f;
  bool mixer_clean = false;
  bool mixer_all_layers = false;
  uint64_t tone_range = 1;
  float tone_exposure = 0.5f;
  bool tone_protect = true;
  SelMode sel_mode = SelMode::New;
  float mag_width = 10.0f;
  float mag_contrast = 0.1f;
  float mag_frequency = 57.0f;
  float bucket_tolerance = 32.0f;
  float bucket_opacity = 1.0f;
  bool bucket_anti_alias = true;
  bool bucket_contiguous = true;
  bool bucket_all_layers = false;
  bool patch_destination = false;
  RefinePrefs refine;
  ContentFillPrefs content_fill;
  FeatherPrefs feather;
  bool psd_16bit = true;
  ExportPrefs export_;  // "export" in the text
  uint32_t history_gb = 3;
  uint32_t autosave_minutes = 2;
  std::vector<std::string> recent;  // file paths as the system gives them, newest first
  float library_cell = 180.0f;
  uint8_t library_sort = 0;
  bool layers_folded = false;
  bool rulers = false;
  bool guides_hidden = false;
  RulerUnit ruler_unit = RulerUnit::Px;
  float layers_h = 0.0f;
  bool side_hidden = false;
  std::vector<ScannerCal> scanners;
  GradientSettings gradient = GradientSettings::defaults();
  bool check_updates = true;

  bool operator==(const Settings&) const = default;

  // The default record; the language follows the system's interface language, asked on every call.
  static Settings defaults();
  // Spanish when the user's first interface language starts with "es", English otherwise.
  static Lang system_lang();
};

// The written settings text and the recent paths left out of it because they are not UTF-8 (they cannot
// become text; everything else is still saved).
struct SettingsText {
  std::string text;
  std::vector<std::string> skipped_paths;
};
SettingsText write_settings_text(const Settings& s);

// Why a settings text was not read.
enum class SettingsReadErrorKind : uint8_t {
  Syntax = 0,            // a missing "(", ")", "[", "]", ":" or ",", or an unexpected character
  Eof,                   // the text ended inside a value (an empty text included)
  InvalidUtf8,
  UnterminatedString,
  UnterminatedComment,
  BadEscape,
  TrailingCharacters,    // more than white space and comments after the closing parenthesis
  TooDeep,               // values nested more than 128 levels deep
  WrongRecordName,       // a name before "(" that is not the record's
  DuplicateField,        // names the field and the record
  MissingField,          // a Preset without name, colors or alphas
  UnknownVariant,        // names the enumeration
  WrongLength,           // a group with too few values; carries the expectation text
  WrongKind,             // a value of another kind than the field's
  IntegerOutOfRange,     // negative or too large for the field's type
};

struct SettingsReadError {
  SettingsReadErrorKind kind = SettingsReadErrorKind::Syntax;
  std::string field;     // DuplicateField, MissingField
  std::string record;    // DuplicateField, MissingField (record name), UnknownVariant (enumeration name)
  std::string expected;  // WrongLength: "a tuple of size 3" ...
  size_t line = 1;       // 1-based position where the failure was found
  size_t column = 1;
  bool operator==(const SettingsReadError&) const = default;
};

// Reads a whole settings text; never a partial record.
Result<Settings, SettingsReadError> read_settings_text(std::string_view text);

// The enumeration's name in the text ("DuplicateField" ...).
const char* settings_read_error_kind_name(SettingsReadErrorKind k);

// Text form helpers shared with the readers of other structured texts.
namespace settings_form {
// The float form: shortest digits at 32 bits, positional, ".0" on whole values, "NaN", "inf", "-inf".
std::string f32(float v);
// A quoted text with the escapes of the settings text; invalid UTF-8 bytes are written as U+FFFD.
void append_quoted(std::string& out, std::string_view text);
}  // namespace settings_form
