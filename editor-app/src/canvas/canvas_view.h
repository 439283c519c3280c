#pragma once
// The canvas's state: per tab the GPU views of the document (the full-resolution composite, the reduced view),
// what the screen texture shows, the guides and the comparison; per application the checkerboard, the
// brush-sizing gesture and the once-only log flags. Touched on the interface thread only.
#include <imgui.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <tuple>
#include <unordered_map>

#include "canvas/canvas_cursor.h"
#include "canvas/compare.h"
#include "canvas/compare_job.h"
#include "composite/layer_images.h"
#include "composite/part_job.h"
#include "composite/screen.h"
#include "composite/view_composite.h"
#include "gpu/submit.h"
#include "canvas/guides.h"
#include "kit/view_mapping.h"
#include "canvas/view_readback.h"
#include "canvas/view_stream.h"

class UiRenderer;
struct TextureWriter;

// A screen texture of the canvas: the presented image of a source at screen resolution, uploaded to the
// interface renderer. Re-presented only when its key changes, so a still view does no GPU work.
struct CanvasTexture {
  struct Key {
    uint64_t source = 0;
    uint64_t width = 0, height = 0;
    double ox = 0, oy = 0, step = 0;
    uint8_t display[3] = {0, 2, 0};
    bool operator==(const Key& o) const {
      return source == o.source && width == o.width && height == o.height && ox == o.ox && oy == o.oy &&
             step == o.step && display[0] == o.display[0] && display[1] == o.display[1] &&
             display[2] == o.display[2];
    }
  };
  std::optional<Key> key;
  gpu::screen::Screen screen;
  ImTextureID texture = nullptr;
  int texture_width = 0, texture_height = 0;
  RectF last_rect;  // where it was painted last
  uint64_t presents = 0;  // presents made (a still view adds none)
  UiRenderer* owner = nullptr;
  // The texture is a registration of the presented image itself (no read-back); after a failure of that
  // path the slot stays on the read-back path.
  bool native = false;
  bool native_failed = false;
  std::vector<uint8_t> pixels;  // the last read-back, kept so that each frame reuses its pages
  // On the read-back path a pan (a key that differs only by its offset) is presented and copied without
  // waiting: the shown image and its key stay until the copy has landed on a later frame. At most one in
  // flight; it holds the screen's read-back buffer meanwhile.
  bool pan_ahead = false;
  // The same for a newer image of the same view (a key that differs only by its source: the next development
  // of a raw photo's part during a slider drag): the interface never waits for the device, which may be busy
  // with a full-size development, and a landed image older than the one wanted is still taken. The canvas
  // repaints until the image has landed.
  bool newer_ahead = false;
  struct Pending {
    Key key;
    gpu::Buffer buffer;
    std::shared_ptr<std::atomic<int>> state;  // 0 in flight, 1 mapped, 2 failed
  };
  std::optional<Pending> pending;
  // A newer image's read-back submitted while `pending` is in flight (where newer images go ahead): the device
  // runs it behind that one instead of behind the next development, which a wait for the landing would put
  // first. Set only while `pending` is.
  std::optional<Pending> queued;
  gpu::Buffer spare_readback;  // the second read-back buffer, kept as the screen's own is
  uint64_t uploads = 0;  // new images put into the texture (a stale frame adds none)
  // Every pixel of the uploaded image is opaque, so nothing under it shows; known on the read-back path only.
  bool opaque = false;

  // Shows the source with the mapping; the texture, or the failure's kind. With a renderer on the image
  // processing's own device the presented image is registered with it directly; a failure there is logged
  // once per process through `log_once` and the read-back path is used.
  gpu::Result<ImTextureID> show(UiRenderer& renderer, const gpu::screen::ScreenSource& source, const Key& key,
                                gpu::screen::ShowOptions options, bool& log_once);
  void drop();
  // Forgets the read-backs in flight.
  void drop_pending() {
    pending.reset();
    queued.reset();
  }
  // Takes the image the writer makes without the GPU (width x height RGBA8, premultiplied) as the shown image,
  // written straight into the renderer's upload memory; `opaque`, read once the writer has run, says whether
  // every pixel it wrote is. It has no key, so the next show presents its source again; false when no texture
  // could be made.
  bool take_written(UiRenderer& renderer, int width, int height, const TextureWriter& writer, const bool& opaque);
  // Takes an image presented elsewhere for the key (key.width x key.height RGBA8, rows top first, as a show's
  // read-back has it) as the shown image, uploaded unless the key is shown already; read-backs in flight are
  // older and go.
  gpu::Result<ImTextureID> take_presented(UiRenderer& renderer, const Key& k, const uint8_t* rgba);

 private:
  // Takes a landed pending read-back into the texture (unless `wanted` is what is shown already).
  void poll_pending(UiRenderer& renderer, const Key& wanted);
  // The presented image copied into a read-back buffer without waiting, into `pending` or (behind it) `queued`.
  bool begin_pending(const Key& k);
  bool begin_queued(const Key& k);
  std::optional<Pending> start_read_back(const Key& k);
};

// A composite image of the view with its read-back cache.
struct ViewImage {
  gpu::ViewOutput output;
  std::shared_ptr<ReadBackCache> cache = std::make_shared<ReadBackCache>();
};

struct CanvasTab {
  // View fields.
  bool view_valid = false;
  DocRect visible_rect;
  float view_scale = 0.0f;
  gpu::LayerTextureCache full_view;
  gpu::LayerTextureCache reduced_cache;
  std::optional<ViewImage> canvas_composite;
  uint64_t canvas_generation = 0;
  std::optional<ViewImage> reduced_view;
  std::optional<ViewImage> parked_reduced_view;
  uint64_t reduced_generation = 0;
  bool reduced_view_stale = false;
  bool view_gpu_failed = false;
  // The first composite of a tab waited one frame because that frame had already done long work.
  bool first_view_deferred = false;
  // The first view came from the reduced copy and the full-resolution composite has not begun yet.
  bool full_view_owed = false;
  bool first_view_reduced = false;  // once per tab
  // The first view was made on the processors (canvas/first_view_cpu.h); once per tab.
  bool first_view_cpu_tried = false;
  // The view step left this frame's composite for the canvas to show the first view that way.
  bool first_view_cpu_wanted = false;
  bool slow_view = false;
  double part_time_gpu = 0.0, part_time_cpu = 0.0;
  PrefetchRequest prefetch;
  std::optional<uint64_t> base_bound;
  bool stream_flag = false;
  CanvasTexture main_slot, overlay_slot;
  // The sharp on-screen part of a zoomed raw photo, drawn over the reduced view (set by the development step).
  std::optional<ShownPart> screen_part;
  // The part shows settings that the document's full-size pixels do not have yet.
  bool screen_part_newer = false;
  CanvasTexture part_slot;
  // Slow documents: the full-resolution composite made part by part, and what is learned from finished work.
  struct Notice {
    gpu::DoneNotice notice;
    std::chrono::steady_clock::time_point at;
    uint64_t parts_run = 0, whole_parts = 0;
    // The layers a step of a long composite walked (0: not such a step).
    uint64_t walk_layers = 0;
  };
  std::optional<Notice> whole_notice, parts_notice;
  // The layers one step of a long composite walks, learned from the device's time for the last step (0: the
  // default). A CPU device runs a step while the next frames wait for it.
  uint64_t walk_step = 0;
  // A full-resolution composite too long for one frame (thousands of layers): finished over the next frames.
  std::optional<gpu::ViewComposite> finishing;
  // The same for the reduced copy of a document of many layers, with the submission its next step waits for.
  std::optional<gpu::ViewComposite> reduced_finishing;
  std::optional<Notice> reduced_notice;
  std::optional<gpu::ViewComposite> streamed;
  std::optional<DocRect> streamed_region;
  bool waits_for_release = false;
  // Guides and comparison.
  GuideState guides;
  CompareState compare;
  CanvasTexture compare_texture;
  std::optional<double> full_res_wait_since;
};

// The brush-sizing gesture while it runs.
struct BrushSizing {
  ImVec2 start;
  float start_size = 0, start_hardness = 1, scale = 1;
  uint8_t kind = 255;
};

// What the comparison needs of the development jobs: the decoded photo of a RAW layer when it is held, a
// development request for a layer whose photo is not decoded yet, and the development itself. Unset parts
// start no run.
struct CompareServices {
  std::function<std::shared_ptr<const DecodedRaw>(const Document&, size_t layer)> find_developed_raw;
  std::function<void(uint64_t tab_id, size_t layer)> request_develop;
  // Whether the layer's photo can never be decoded as things stand (unset: it can).
  std::function<bool(const Document&, size_t layer)> cannot_decode;
  CompareDeveloper develop;
};

struct CanvasState {
  CompareServices compare_services;
  std::unordered_map<uint64_t, std::unique_ptr<CanvasTab>> tabs;
  ImTextureID checker = nullptr;
  UiRenderer* checker_owner = nullptr;
  std::optional<BrushSizing> sizing;
  bool readback_failure_logged = false;
  std::optional<CanvasCursor> cursor;  // asked for this frame while hovering
  bool split_dragging = false;
  // The pointer as the last canvas frame saw it (screen points), for the overlays.
  std::optional<Vec2f> pointer;
  // A primary-button drag on the canvas was under way in the last frame (what the tools' record compares).
  bool tool_dragging = false;
  double last_time = 0.0;

  CanvasTab& tab(uint64_t id);
};

// The failure kind's user text key.
const char* view_failure_key(gpu::GpuDevelopError kind);
// The source keys of the canvas textures.
inline uint64_t canvas_source_key(uint64_t canvas_generation, uint64_t channel) {
  return canvas_generation * 32 + channel;
}
inline uint64_t reduced_source_key(uint64_t reduced_generation, uint64_t channel) {
  return reduced_generation * 32 + 16 + channel;
}
inline uint64_t plane_source_key(uint64_t fingerprint) { return fingerprint * 16 + 15; }

// The composite image reduced on the GPU to a size (clamped to 1..its own) through its read-back cache;
// nothing when it cannot be read back.
std::optional<RasterRgbaF32> read_back_composite(const ViewImage& image, uint64_t width, uint64_t height);
// The composite of a tab at a size for the tools: the canvas composite when no part of it is pending, else
// the reduced view when it is current and at least that large; nothing otherwise.
std::optional<RasterRgbaF32> composite_rgb_at_size(const CanvasTab& tab, uint64_t width, uint64_t height);
// The parts of the streamed composite in the visible area that are not composited yet.
std::vector<DocRect> visible_tiles_to_refine(const CanvasTab& tab);
