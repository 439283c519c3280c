#include "features/scan/workers/hint.h"

#include "host/open_document.h"
#include "host/services/view/view_service.h"
#include "kit/i18n.h"
#include "scan/frame.h"
#include "scan/sample.h"
#include "features/scan/workers/measure.h"
#include "features/scan/workers/worker_thread.h"
#include "shell/window.h"
#include "shell/repaint.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace scanui {

void start_scan_hint(feature::Context& cx) {
  OpenDocument* d = cx.ops().active_document();
  if (!d || d->session.document.layers.size() != 1) return;
  std::optional<ScanFrameImage> image = scan_frame_image(cx);
  if (!image) return;
  auto [sender, receiver] = io::OneShot<bool>::make();
  ScanHintState& st = cx.state<ScanHintState>();
  st.doc_id = d->id();
  st.receiver.emplace(std::move(receiver));
  auto out = std::make_shared<io::OneShot<bool>::Sender>(std::move(sender));
  start_worker(cx, "scan-hint", [out, image = std::move(*image)]() mutable {
    bool negative;
    {
      const RasterRgbaF32 srgb = scan::frame_to_srgb(image.raster, image.mode, image.space);
      const uint8_t medium = scan::detect_medium(scan::sample_frame(srgb));
      // Only negatives are worth suggesting: a slide already looks right.
      negative = medium == 0 || medium == 1;
    }
    image = ScanFrameImage{};
    out->send(negative);
    out.reset();
    post_repaint();
  });
}

namespace {

// How long an asked-for hint waits for the document's view before it starts anyway (a window that never
// composites, as without a GPU).
constexpr double VIEW_WAIT_SECONDS = 3.0;

}  // namespace

void request_scan_hint(feature::Context& cx) {
  OpenDocument* d = cx.ops().active_document();
  if (!d) return;
  ScanHintState& st = cx.state<ScanHintState>();
  st.asked_for = d->id();
  st.asked_at = cx.window().time();
  cx.window().request_repaint();
}

void poll_scan_hint(feature::Context& cx) {
  ScanHintState& st = cx.state<ScanHintState>();
  if (st.asked_for) {
    const OpenDocument* d = cx.ops().active_document();
    if (!d || d->id() != *st.asked_for) {
      st.asked_for.reset();
    } else if (cx.view().view_generation() || cx.window().time() - st.asked_at >= VIEW_WAIT_SECONDS) {
      st.asked_for.reset();
      start_scan_hint(cx);
    } else {
      cx.window().request_repaint_after(0.25);
    }
  }
  if (!st.receiver) return;
  std::optional<bool> answer = st.receiver->try_recv();
  if (!answer && !st.receiver->closed()) return;
  st.receiver.reset();
  const OpenDocument* d = cx.ops().active_document();
  // Shown only for the document it was started for, while that document is still the one in front.
  if (answer && *answer && d && d->id() == st.doc_id)
    cx.main_window().toast(std::string(i18n::tr(cx.lang(), "scan.hint")), false);
}

}  // namespace scanui
