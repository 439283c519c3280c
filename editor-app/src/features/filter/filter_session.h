#pragma once
// The filter or Apply Image dialog open on a tab: the document as it was at opening (what Cancel restores and
// the undo step records), the settings being edited, the live preview on the reduced copy, the 100 % view
// computed on the thread "filter dialog: 100 % view", and the full-size preview computed on the thread
// "full-preview" and put into the document itself, so that Apply is often instant.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "host/canvas_input.h"
#include "host/dialogs.h"
#include "parts/preview_request.h"
#include "parts/preview_texture.h"
#include "document/history.h"
#include "filters/filter_preview.h"
#include "host/feature.h"
#include "host/tab_mode.h"
#include "shell/full_preview.h"

struct OpenDocument;

namespace filterui {

// A region of the image, in image pixels.
struct Region {
  uint64_t x = 0, y = 0, w = 0, h = 0;
  bool operator==(const Region&) const = default;
};

// What the 100 % view shows: the settings (none: the unfiltered photo) and the visible region.
struct LoupeInputs {
  std::optional<FilterOp> op;
  Region region;
  bool operator==(const LoupeInputs&) const = default;
};

// The 100 % view's picture: w x h display RGBA bytes.
struct LoupeImage {
  uint64_t width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

// The Apply Image source built for one source (document, Merged or a layer): none when it could not be built.
struct SourceKey {
  uint64_t doc = 0;
  ApplySourceKind kind = ApplySourceKind::Merged;
  uint64_t layer = 0;
  bool operator==(const SourceKey&) const = default;
};
SourceKey source_key(const ApplyImageSettings& a);
struct CachedSource {
  SourceKey key;
  std::optional<RasterRgba16> raster;
};

using FullSlot = FullPreviewSlot<FilterOp, LayerRaster>;

// What the dialog's window sends back for the frame: nothing, apply or cancel.
enum class Verdict : uint8_t { Cancel = 0, Apply = 1, None = 2 };

class FilterSession final : public feature::TabSession {
 public:
  FilterSession(Snapshot snapshot, Document reduced_before, FilterOp op, uint64_t target_layer, bool target_mask,
                float centre_x, float centre_y);
  ~FilterSession() override;

  TabMode mode() const override { return TabMode::Filter; }
  std::string_view modal_id() const override { return {}; }
  bool allows(Command c) const override { return mode_allows(mode(), c); }
  // The frame's host step: the 100 % view, the window, then apply, cancel or the preview upkeep.
  bool draw(feature::Context& cx) override;
  // A click on the photo moves the 100 % view there.
  bool canvas_input(feature::Context& cx, const CanvasInput& in) override;
  // The outline of the region the 100 % view shows.
  void canvas_overlay(feature::Context& cx, const CanvasInput& view) override;

  // The state the window, the steps and the tests read and change.
  Snapshot snapshot;
  Document reduced_before;
  FilterOp op;
  std::optional<FilterOp> shown;  // what the reduced copy shows; none: the unfiltered layer
  uint64_t target_layer = 0;
  bool target_mask = false;
  bool preview = true;
  std::shared_ptr<std::atomic<bool>> cancel_flag = std::make_shared<std::atomic<bool>>(false);
  std::optional<CachedSource> reduced_source, full_source;
  FullSlot full;
  // The 100 % view.
  float centre_x = 0, centre_y = 0;
  preview::Request<LoupeInputs, LoupeImage> loupe_request;
  std::optional<LoupeInputs> loupe_shown;
  std::optional<LoupeImage> loupe_image;  // the picture waiting for the texture, or last uploaded
  bool loupe_uploaded = false;
  PreviewTexture loupe_texture{TextureFilter::Nearest};
  // The tab's edit origin was set by this dialog (and is cleared when it ends).
  bool owns_edit_origin = false;

  // Ends the dialog's work in flight: previews still computing find nobody to receive their results.
  void end_work();
};

// The dialog of the active tab, if one is open.
FilterSession* open_session(const feature::Context& cx);
// Keeps an ended dialog, its work stopped, until the next frame: one ended by its own window is not destroyed
// while it draws.
void retire_session(feature::Context& cx, std::unique_ptr<FilterSession> f);

}  // namespace filterui
