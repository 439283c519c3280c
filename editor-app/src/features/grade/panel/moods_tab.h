#pragma once
// The Moods tab: twelve ready-made looks as tiles with a small picture of the photo as it enters the node,
// graded with each look on the thread "mood thumbnails"; a click applies the look to the node's grade.
#include <imgui.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "document/document.h"
#include "host/feature.h"
#include "io/oneshot.h"

struct Grade;

struct MoodPicture {
  uint64_t width = 0, height = 0;
  std::vector<uint8_t> rgba;  // 8-bit display RGBA rows
};

// What the thumbnails reach outside themselves; the program's own unless a test replaces them.
struct MoodHooks {
  std::function<std::optional<RasterRgbaF32>(const Document&)> composite;  // every layer of the snapshot
  std::function<ImTextureID(int w, int h, const uint8_t* rgba)> create;
  std::function<void(ImTextureID)> destroy;
};

struct MoodThumbnails {
  std::optional<std::string> key;  // what the shown pictures were made of
  std::vector<ImTextureID> textures;
  std::vector<std::pair<uint64_t, uint64_t>> sizes;
  struct Pending {
    std::string key;
    io::OneShot<std::vector<MoodPicture>>::Receiver receiver;
  };
  std::optional<Pending> pending;
  std::optional<MoodHooks> hooks;
  uint64_t started = 0;  // jobs started, for the tests' count
  bool failure_logged = false;
};

// The document restricted to the layers the thumbnails show: from the bottom up to the active layer, the
// active layer left out when it is an adjustment layer (the node being graded).
Document mood_source(const Document& document);
// The key of that source: the document's identity and format, and each included layer's settings, adjustment
// settings and the fingerprints of its rasters and masks.
std::string mood_key(uint64_t document_id, const Document& source);
// The job's work: the composite scaled to cover 264 x 172, graded by each mood's 17-point grid; none when
// cancelled or the composite fails.
std::optional<std::vector<MoodPicture>> make_mood_pictures(const Document& source, const MoodHooks& hooks,
                                                           const std::atomic<bool>* cancelled);

// The thumbnails' upkeep of the frame: the finished job's pictures shown, a new job when the key moved and
// no pointer button is held.
void mood_thumbnails_step(feature::Context& cx, bool pointer_held);

// Draws the tab; a click on a tile applies its mood to `g`.
void grade_moods_tab(feature::Context& cx, Grade& g);
