#pragma once
// The channels tab of the side column's layers area: one row per channel of the open document (composite,
// colour channels of its mode, the active layer's mask, the alpha channels) with its thumbnail, clicked to
// show and edit that channel or Ctrl-clicked to load it as the selection; and the action row under it.
#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/feature.h"
#include "host/open_document.h"
#include "host/services/view/view_service.h"

struct ChannelEntry {
  ChannelView view;
  std::string label;
};

// The rows, in order; none without a document.
std::vector<ChannelEntry> channel_entries(const Document& document, uint8_t lang);

// What a click on a row does to the tab: the view chosen, the changed flag set, the paint target by kind and
// then by the active layer (not pixels: the mask; pixels without a mask: the pixels).
void choose_channel(OpenDocument& tab, ChannelView view);

// The thumbnails of one document's rows, kept between frames and made again only when their key changes.
struct ChannelThumbnails {
  struct Thumb {
    ImTextureID texture = nullptr;
    int width = 0, height = 0;
  };
  struct Record {
    size_t entries = 0;
    std::optional<uint64_t> active;
    std::optional<uint64_t> generation;
    bool operator==(const Record&) const = default;
  };
  // How images reach the screen and the composite is read; the window's renderer and the view by default.
  struct Hooks {
    std::function<std::optional<feature::ViewPixels>(uint64_t w, uint64_t h)> read;
    std::function<ImTextureID(int w, int h, const uint8_t* rgba)> upload;
    std::function<void(ImTextureID)> destroy;
  };
  std::vector<std::optional<Thumb>> thumbs;
  std::vector<uint64_t> keys;
  std::optional<Record> record;

  // Brings the thumbnails up to date for this frame. Returns the repaint delay asked for, if any (0.2 s while
  // a button is held, 0.016 s while the composite is not ready).
  std::optional<double> refresh(const Session& session, const std::vector<ChannelEntry>& entries,
                                std::optional<uint64_t> generation, bool pointer_held, const Hooks& hooks);
  void release(const Hooks& hooks);
};

// The thumbnail size of a document: its longer side 64 px.
std::pair<int, int> channel_thumbnail_size(uint64_t width, uint64_t height);

// Draws the rows inside the current window (44 px each) and handles their clicks.
void channel_rows(feature::Context& cx, const std::vector<ChannelEntry>& entries,
                  const std::vector<std::optional<ChannelThumbnails::Thumb>>* thumbs);
// The list with its scroll area and thumbnails (the channels tab of the layers area).
void channels_list(feature::Context& cx);
// The three buttons of the action strip: load, save and delete.
void channel_actions_row(feature::Context& cx);
// Replaces how the thumbnails are read and uploaded (tests without a window).
void set_channel_thumbnail_hooks(feature::Context& cx, ChannelThumbnails::Hooks hooks);

void install_channels_panel(feature::Registry& registry);
