#pragma once
// The development service: how raw photos are developed while the program runs. It keeps the development jobs
// (the decodes held for each photo, the running decode, the white balances asked for) and the scheduler's slots
// (the running development, the part shown of a zoomed photo, the document wanted at full size now); and the code
// that makes them at start, reads the decode and the white balance each frame, runs the frame's raw phase, hands
// a raw photo's open over to the jobs with the wait for its whole decode, and writes a closing document's
// development to its photo's sidecar and catalog row. It also shows a raw photo's embedded preview on the empty
// canvas while the photo opens. The App owns it in its store; features reach it through `Context::develop()`, as
// feature::DevelopService.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "host/services/develop/develop_service.h"
#include "host/services/files/open_job.h"
#include "canvas/opening_preview.h"
#include "canvas/raw_preview.h"
#include "io/oneshot.h"

class App;
class WindowContext;
struct DevelopJobs;
struct DevelopSlots;
struct OpenDocument;

// The opening-preview slot: the preview channel of the raw photo being opened, and its path.
struct OpeningPreview {
  std::filesystem::path path;
  std::shared_ptr<io::OneShot<RawPreview>::Receiver> receiver;
};

class Development final : public feature::DevelopService {
 public:
  explicit Development(App& app) : app_(app) {}
  Development(const Development&) = delete;
  Development& operator=(const Development&) = delete;

  // The frame's window, for what shows a message; null where no frame runs, where nothing that needs it may be
  // called.
  Development& in_frame(WindowContext* window) {
    window_ = window;
    return *this;
  }

  // ---- What it keeps; both are made at start (install) and live as long as the App.
  std::shared_ptr<DevelopJobs> jobs;
  // The running development of a raw layer and the session that wants full size without a pause.
  std::shared_ptr<DevelopSlots> slots;
  // The preview channel of the raw photo being opened now: set as the open starts, cleared as it ends.
  std::optional<OpeningPreview> open_preview;
  // The arrived preview's texture, freed once no such open runs.
  OpeningPreviewTexture opening_texture;

  // ---- Start and the frame's steps.
  // Makes the empty job record with the program's decoders and the App's thread spawner, and the slots.
  void install();
  // The frame's reading of the decode slot: a finished decode is kept with its source's decodes, a failed one
  // shown as a toast; either way the slot is free again and the window repaints.
  void poll_decode(WindowContext& window);
  // The answer of the job "white balance", applied or told once it has come.
  void poll_white_balance(WindowContext& window);
  // The frame's raw phase: collects and installs developments and starts the next one.
  void run_coordinator(WindowContext& window);
  // A raw photo's open handed to the jobs: its whole decode now, or the wait for the one its raw load job makes.
  void adopt_open(OpenDocument& tab, OpenedDocument::Raw raw);
  // Writes the document's development still to be written to its photo's sidecar and catalog row, and waits
  // until it is written.
  void flush_pending(uint64_t document_id);
  // The jobs can still develop the layer (its key has not failed, its source is not waiting).
  bool may_run(const OpenDocument& doc, size_t layer_index) const;
  // A raw layer of the document has a development that is still due and can still run.
  bool due(const OpenDocument& doc) const;
  // The embedded preview of the raw photo being opened, drawn dimmed on the empty canvas.
  void draw_opening_preview(WindowContext& window);

  // ---- What the features ask (feature::DevelopService).
  bool active_layer_is_raw() override;
  void white_balance(const WbRequest& request) override;
  std::shared_ptr<const DecodedRaw> decoded_photo(const RawLayer& raw) override;
  std::vector<InFlightDecode> held_decodes() override;
  std::shared_ptr<const DecodedRaw> raw_decode(const RawLayer& raw) override;
  bool raw_source_read(const RawLayer& raw) override;
  bool development_busy() override;
  void request_develop(const RawLayer& raw) override;
  bool develop_active_raw_now() override;
  std::optional<std::pair<float, float>> auto_white(const RawLayer& raw) override;

 private:
  WindowContext& window() const { return *window_; }
  App& app_;
  WindowContext* window_ = nullptr;
};
