#pragma once
// Presets: a named selection of development or editing settings, their file text, and applying a development
// preset to settings. The same record under the name "copy" carries copied development settings.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "adjust/adjustments.h"
#include "color/mode.h"
#include "develop/develop.h"

enum class PresetKind : uint8_t { Develop = 0, Edit = 1 };

enum class PresetGroup : uint8_t {
  Balance = 0, Tone, Presence, Color, Detail, Lens, Aberration, Masks,
  Light, EditColor, Curves, Grade, Film
};

struct PresetFile {
  std::string name;
  std::vector<PresetGroup> groups;  // only groups of its kind, in canonical order, no repeats
  std::string body;
  PresetKind kind = PresetKind::Develop;
  bool operator==(const PresetFile&) const = default;
};

// Why a preset text was not taken.
enum class PresetReadError : uint8_t { NotUtf8, NoHeader, NoKind, NoName };

struct PresetRead {
  std::optional<PresetFile> preset;
  PresetReadError error = PresetReadError::NoHeader;  // meaningful only without a preset
};

namespace preset {

// The file word of a group ("balance", ... "film") and its interface label key ("preset.g.balance", ...).
const char* group_word(PresetGroup g);
const char* group_label_key(PresetGroup g);
PresetKind group_kind(PresetGroup g);
const char* kind_word(PresetKind k);
const char* read_error_message(PresetReadError e);

}  // namespace preset

// The cleaned name: control characters and \ / : * ? " < > | become spaces, white space runs collapse to one
// space and the ends are trimmed, then at most 80 characters are kept.
std::string preset_file_stem(std::string_view name);
// The groups of the kind's canonical list that occur in the input, in canonical order.
std::vector<PresetGroup> filter_preset_groups(PresetKind kind, const std::vector<uint8_t>& groups);
std::vector<PresetGroup> filter_preset_groups(PresetKind kind, const std::vector<PresetGroup>& groups);
// Walks a "groups=" value: the next recognised group word, consuming the text up to and including it.
std::optional<PresetGroup> next_preset_group(std::string_view& text);
PresetFile make_develop_preset(std::string_view name, const Develop& develop, const std::vector<PresetGroup>& groups);
// An editing preset of an adjustment layer's settings; the body starts with the document's mode ("mode=rgb").
PresetFile make_edit_preset(std::string_view name, const Adjustments& adjustments,
                            const std::vector<PresetGroup>& groups, Mode mode);
// The whole file text, starting with the line "kestrava-preset=1".
std::string preset_file_text(const PresetFile& preset);
// Reads the text of one preset file; a text without the header line, a kind or a non-empty name is refused.
PresetRead read_preset_text(std::string_view text);
// `current` with the preset's groups copied from its body; an editing preset returns it unchanged.
Develop apply_develop_preset(const PresetFile& preset, const Develop& current);
// `current` with the editing preset's groups copied from its body, its curves and levels carried from the mode
// it was saved in to `mode`; grades reach only RGB and Lab, film all but CMYK; a development preset returns
// `current` unchanged.
Adjustments apply_edit_preset(const PresetFile& preset, const Adjustments& current, Mode mode);
