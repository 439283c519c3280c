#pragma once
// What the side column and its layers panel remember between frames (the feature's state, one per App).
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "panels/layer_thumbnails.h"
#include "parts/layers_model.h"

struct LayersPanelState {
  // A rename in progress: the document, the layer and the text typed so far.
  struct Rename {
    uint64_t document = 0;
    uint64_t layer = 0;
    std::string text;
  };
  std::optional<Rename> rename_edit;
  bool rename_focus_pending = false;
  // The layers being dragged from a row, until the first frame with no button held.
  std::optional<std::vector<uint64_t>> layer_drag_ids;
  // The current press started a drag: its release is no click.
  bool drag_in_gesture = false;
  bool channels_tab = false;
  float side_scroll_offset = 0.0f;
  // The raw development box shown last frame: its document and the height it took.
  struct RawBox {
    uint64_t document = 0;
    float height = 0.0f;
  };
  std::optional<RawBox> raw_box_record;
  float raw_box_height = 0.0f;  // of the box itself, last frame
  // The row records of this frame's list, top first, and where its free space begins.
  std::vector<layers::LayerDropTarget> rows;
  // Thumbnails per open document, by document id; `hooks` empty means the window's renderer.
  std::map<uint64_t, layers::DocumentThumbnails> thumbnails;
  layers::TextureHooks hooks;
  size_t uploads = 0;  // pictures uploaded so far, for the tests and the benchmark
};
