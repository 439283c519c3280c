#pragma once
// The filter and Apply Image dialog: the commands that open it with the settings remembered for the kind, what
// it allows while open, and its three ends (apply, cancel, repeat). One dialog serves the nine filters and
// Apply Image; it edits the active layer's pixels, or its mask when the mask is the paint target.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "filters/filter_preview.h"

struct Session;
struct Defringe;

namespace feature {
class Context;
class Registry;
}  // namespace feature

namespace filterui {

// What the run remembers (never written to the settings file).
struct FilterMemory {
  std::map<uint8_t, FilterParams> per_kind;  // the settings last applied with each kind
  std::optional<FilterParams> last;          // the last applied filter, for Repeat
  std::optional<ApplyImageSettings> apply_image;
};

// The name key of a filter kind ("filter.gaussian" ...), the window's title and the undo label.
std::string_view kind_name_key(uint8_t kind);

FilterOp filter_dialog_defaults(const feature::Context& cx, uint8_t kind);
// None without an active document.
std::optional<FilterOp> apply_image_defaults(const feature::Context& cx);

// The active layer can take a filter: its mask when the mask is the paint target, else its pixels (no raw).
bool valid_target(const feature::Context& cx);

// The loupe's first centre: the middle of the selection's bounds cut to the image, else the image's middle.
std::pair<float, float> loupe_centre(const Session& session);

// Every open document (id, title) in tab order; the pixel layers (id, name) of one, top layer first.
std::vector<std::pair<uint64_t, std::string>> list_open_documents(const feature::Context& cx);
std::vector<std::pair<uint64_t, std::string>> list_pixel_layers(const feature::Context& cx, uint64_t doc);
// The colour-fringe controls of the development panel over the settings, through their panel slot.
void draw_fringe_controls(feature::Context& cx, Defringe& defringe);

void open_filter_dialog(feature::Context& cx, FilterOp op);
void apply_filter_dialog(feature::Context& cx);
void cancel_filter(feature::Context& cx);
void repeat_last_filter(feature::Context& cx);

}  // namespace filterui

void install_filter_dialog(feature::Registry& registry);
