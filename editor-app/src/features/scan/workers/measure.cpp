/*
 * Gets film samples from the active layer on a worker thread and shares them through
 * `ScanMeasureState`. `measure_scan` builds a key for what would be measured, answers at once if
 * samples for that key exist, joins a running measurement, or starts a new one through `begin`.
 * Raw layers take a path that develops a small copy in scan mode; other layers are measured from
 * the pixels of the reduced copy. The worker only sends a message and wakes the window.
 */
#include "features/scan/workers/measure.h"

#include <algorithm>
#include <cmath>

#include "color/mode_names.h"
#include "develop_gpu/driver.h"
#include "host/open_document.h"
#include "host/services/develop/develop_service.h"
#include "kit/i18n.h"
#include "scan/frame.h"
#include "features/scan/workers/worker_thread.h"
#include "shell/repaint.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace scanui {

namespace {

using Channel = io::OneShot<ScanMeasureMessage>;

// Longest side of the raw frame developed for measuring.
constexpr float RAW_SIDE = 1600.0f;

// The active layer of the reduced copy, when it holds pixels.
const Layer* reduced_active(const Session& s) {
  const Document& r = s.reduced.document;
  const Layer* l = r.active_layer();
  return l && l->is_pixels() ? l : nullptr;
}

// The raw path: the active layer is a raw layer without a conversion, or one in scan mode (a raw layer
// converted from its developed pixels is measured from those).
const RawLayer* raw_path(const Session& s) {
  const Layer* l = s.document.active_layer();
  if (!l || !l->raw) return nullptr;
  if (l->scan && !l->raw->in_scan_mode()) return nullptr;
  return l->raw.get();
}

// The key joins document, full-resolution layer id, pixel fingerprint, and colour mode and space,
// so a change in one of them makes earlier samples stop matching.
std::optional<ScanMeasureKey> pixel_key(const OpenDocument& d) {
  const Session& s = d.session;
  const Layer* full = s.document.active_layer();
  const Layer* r = reduced_active(s);
  if (!full || !r) return std::nullopt;
  std::string text = "pixels ";
  text += mode::name(s.reduced.document.mode);
  text += ' ';
  text += mode::space_name(s.reduced.document.space);
  return ScanMeasureKey{d.id(), full->id, r->pixels()->fingerprint(), std::move(text)};
}

void wake() { post_repaint(); }

// Replaces the whole state by a new measurement and starts its worker.
void begin(feature::Context& cx, ScanMeasureState& st, ScanMeasureKey key, ScanRequest first,
           std::function<ScanMeasureMessage()> work, std::optional<RasterRgba16> frame,
           std::shared_ptr<const RawSource> raw_source) {
  auto [sender, receiver] = Channel::make();
  // Resetting drops the previous receiver, samples and queued requests, so a result still under
  // way for the old key has nowhere to arrive.
  st = ScanMeasureState{};
  st.receiver.emplace(std::move(receiver));
  st.requests = {first};
  st.frame = std::move(frame);
  // The key holds the source's address as a number; owning the source here keeps that address from
  // being reused by another one while the key is in use.
  st.raw_source = std::move(raw_source);
  st.key = std::move(key);
  // The sender sits in a shared pointer so that the thread body can be copied even though the
  // sender itself is moved.
  auto out = std::make_shared<Channel::Sender>(std::move(sender));
  // A thread that cannot start drops the body and with it the sending end: the poll then takes it as a failure.
  start_worker(cx, "scan-measure", [out, work = std::move(work)]() mutable {
    ScanMeasureMessage m = work();
    out->send(std::move(m));
    // The sending end is released before the repaint is posted, so the frame that follows finds
    // the channel finished.
    out.reset();
    wake();
  });
}

// Conversions count as one request whatever their argument, so asking twice queues one; Auto with
// 0 and Auto with 1 remain two.
bool same_request(const ScanRequest& a, const ScanRequest& b) {
  if (a.purpose == ScanPurpose::Convert) return b.purpose == ScanPurpose::Convert;
  return a == b;
}

}  // namespace

std::optional<ScanMeasureKey> raw_scan_key(const feature::Context& cx, const RawLayer& raw) {
  const OpenDocument* d = cx.ops().active_document();
  if (!d) return std::nullopt;
  const Layer* l = d->session.document.active_layer();
  if (!l) return std::nullopt;
  Develop develop = raw.develop;
  // Scan mode is forced on in a copy, as `measure_raw` does, so the key describes the development
  // that is really measured and toggling the layer's own flag does not invalidate it.
  develop.scan = true;
  return ScanMeasureKey{d->id(), l->id, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(raw.source.get())),
                        develop.to_text()};
}

std::optional<ScanMeasureKey> scan_measure_key(const feature::Context& cx) {
  const OpenDocument* d = cx.ops().active_document();
  if (!d) return std::nullopt;
  // Makes the same choice of path as `measure_scan`; the two must agree or finished samples would
  // be compared with the wrong kind of key.
  if (const RawLayer* raw = raw_path(d->session)) return raw_scan_key(cx, *raw);
  return pixel_key(*d);
}

std::optional<ScanFrameImage> scan_frame_image(const feature::Context& cx) {
  const OpenDocument* d = cx.ops().active_document();
  if (!d) return std::nullopt;
  const Document& r = d->session.reduced.document;
  const Layer* l = reduced_active(d->session);
  if (!l) return std::nullopt;
  const RasterRgba16& px = *l->pixels();
  // A raw layer's pixels count only when they are the current development.
  if (l->raw && l->raw->developed_key != develop_key(*l->raw, r.mode, r.space, px.width, px.height))
    return std::nullopt;
  return ScanFrameImage{px, r.mode, r.space};
}

ScanMeasureMessage measure_pixels(const ScanFrameImage& image) {
  const RasterRgbaF32 srgb = scan::frame_to_srgb(image.raster, image.mode, image.space);
  return SharedScanSamples(std::make_shared<const std::vector<ScanSample>>(scan::sample_frame(srgb)));
}

ScanMeasureMessage measure_raw(const RawLayer& raw, const DecodedRaw& decoded) {
  const LinearImage source = LinearImage::of(decoded, raw.develop.dust);
  const uint64_t w = source.width, h = source.height;
  // Scales the longer side to 1600 and never enlarges: 6000 x 4000 gives s = 0.2667 and a 1600 x
  // 1067 frame, while 1200 x 800 keeps s = 1. The inner 1 avoids dividing by zero for an empty
  // image.
  const float s = std::fmin(RAW_SIDE / static_cast<float>(std::max<uint64_t>({w, h, 1})), 1.0f);
  const uint64_t tw = std::max<uint64_t>(1, static_cast<uint64_t>(std::lround(static_cast<float>(w) * s)));
  const uint64_t th = std::max<uint64_t>(1, static_cast<uint64_t>(std::lround(static_cast<float>(h) * s)));
  std::vector<Rgb> rows;
  // At full size the rows are copied as they are, without resampling.
  if (tw == w && th == h) {
    const LinearImage::Rows all = source.rows_f32(0, h);
    rows.assign(all.pixels().begin(), all.pixels().end());
  } else {
    rows = source.at_size(tw, th);
  }
  const LinearImage small = LinearImage::of_rows(rows, tw, th);
  Develop develop = raw.develop;
  develop.scan = true;
  // The scale goes along with the reduced image, so the development knows how far it was shrunk.
  auto developed = develop_gpu::develop_on_gpu_float(small, decoded, raw.shot, develop, s);
  // A failed development travels to the receiver as the message's error instead of samples.
  if (!developed) return fail(developed.error());
  return SharedScanSamples(std::make_shared<const std::vector<ScanSample>>(scan::sample_frame(developed->raster)));
}

ScanMeasureAnswer measure_scan(feature::Context& cx, ScanPurpose purpose, uint8_t argument) {
  using Kind = ScanMeasureAnswer::Kind;
  ScanMeasureState& st = cx.state<ScanMeasureState>();
  OpenDocument* d = cx.ops().active_document();
  if (!d) return {Kind::Impossible, nullptr};
  const RawLayer* raw = raw_path(d->session);
  std::optional<ScanMeasureKey> key = raw ? raw_scan_key(cx, *raw) : pixel_key(*d);
  if (!key) return {Kind::Impossible, nullptr};
  const ScanRequest request{purpose, argument};
  // A matching key with neither samples nor a receiver falls through and measures again.
  if (st.key && *st.key == *key) {
    if (st.samples) return {Kind::Ready, st.samples};
    if (st.receiver) {
      if (std::none_of(st.requests.begin(), st.requests.end(),
                       [&](const ScanRequest& q) { return same_request(request, q); }))
        st.requests.push_back(request);
      return {Kind::Pending, nullptr};
    }
  }
  if (raw) {
    std::shared_ptr<const DecodedRaw> decoded = cx.develop().raw_decode(*raw);
    // The worker needs the decoded raw, so until it exists a development is asked for and no
    // measurement starts.
    if (!decoded) {
      cx.develop().request_develop(*raw);
      cx.main_window().toast(std::string(i18n::tr(cx.lang(), "scan.raw.wait")), false);
      return {Kind::Pending, nullptr};
    }
    // The worker gets its own copy of the layer and a share of the decoded data, so edits made
    // meanwhile do not reach it.
    RawLayer copy = *raw;
    std::shared_ptr<const RawSource> source = raw->source;
    begin(cx, st, std::move(*key), request,
          [copy = std::move(copy), decoded] { return measure_raw(copy, *decoded); }, std::nullopt, source);
    return {Kind::Pending, nullptr};
  }
  std::optional<ScanFrameImage> image = scan_frame_image(cx);
  if (!image) return {Kind::Impossible, nullptr};
  // Taken before `image` is moved into the worker, so that the state can hold the measured frame
  // too.
  RasterRgba16 held = image->raster;
  begin(cx, st, std::move(*key), request, [image = std::move(*image)] { return measure_pixels(image); },
        std::move(held), nullptr);
  return {Kind::Pending, nullptr};
}

}  // namespace scanui
