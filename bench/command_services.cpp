// Command services on a 6000 x 4000 document: a rotation through the background operation against the same
// rotation inline; Copy Merged against libpng alone encoding the same bytes; Paste against libpng alone
// decoding them.
#include <benchmark/benchmark.h>

#include <deque>
#include <thread>

#include "services/clipboard.h"
#include "services/clipboard_image.h"
#include "services/image_ops.h"
#include "raster/raster.h"

namespace {

constexpr uint64_t W = 6000, H = 4000;

// Red wraps at 16 bits (x = 5999 gives 65989, stored as 453), while green peaks at 3999 * 13 =
// 51987 and does not.
Document photo() {
  return Document::new_with_layer(from_fn<Rgba16>(W, H, Rgba16{}, [](uint64_t x, uint64_t y) {
                                    return Rgba16{uint16_t(x * 11), uint16_t(y * 13), uint16_t((x * y) & 0xFFFF), 65535};
                                  }),
                                  "base");
}

// A clipboard held in memory as PNG bytes. Reading decodes them on every call, so the decoding is
// part of what a paste costs here.
struct BenchClipboard : ClipboardAccess {
  std::vector<uint8_t> png;
  bool open() override { return true; }
  std::vector<std::filesystem::path> read_files() override { return {}; }
  Result<ClipPicture, ClipReadError> read_picture() override { return clip_image::decode_png(png); }
  Result<void, std::string> write_picture(uint32_t w, uint32_t h, std::span<const uint8_t> rgba) override {
    auto p = clip_image::encode_png(w, h, rgba);
    if (!p) return fail(p.error());
    // Reached only after a successful encode; on failure the previous picture stays in place.
    png = std::move(*p);
    // The BMP form is encoded and thrown away, so its cost counts in BM_CopyMerged although
    // nothing reads it back.
    benchmark::DoNotOptimize(clip_image::encode_bmp_v5(w, h, rgba));
    return {};
  }
};

// Implements the host interface with real sessions, operation and clipboard, while toasts,
// repaints and tabs do nothing. Sessions sit behind unique_ptr, so a Session pointer stays valid
// when the vector grows.
struct BenchHost : ClipboardHost {
  std::vector<std::unique_ptr<Session>> sessions;
  std::vector<std::pair<std::string, bool>> pending;
  BackgroundOp op;
  std::optional<ClipOrigin> origin;
  std::deque<OpenRequest> queue;
  BenchClipboard clip;
  size_t placed = 0;
  Session* find_session(uint64_t id) override {
    for (auto& s : sessions)
      if (s->id == id) return s.get();
    return nullptr;
  }
  void set_fit_requested() override {}
  std::vector<std::pair<std::string, bool>>& pending_toasts() override { return pending; }
  void show_toast(std::string, bool) override {}
  uint8_t language() const override { return 1; }
  void request_repaint_after(double) override {}
  void reset_after_resize(uint64_t) override {}
  void after_mode_change(uint64_t) override {}
  void queue_command(Command) override {}
  Session* active_session() override { return sessions.empty() ? nullptr : sessions[0].get(); }
  BackgroundOp& operation() override { return op; }
  std::optional<ClipOrigin>& clipboard_origin() override { return origin; }
  std::deque<OpenRequest>& open_queue() override { return queue; }
  void add_document_tab(Document, std::string) override {}
  // Takes the pixels by value and drops them on return, so placed layers do not pile up over the
  // iterations.
  void place_layer(uint64_t, RasterRgba16 px, std::optional<RasterRgba16>, std::string, std::string) override {
    benchmark::DoNotOptimize(px);
    ++placed;
  }
  ClipboardAccess& clipboard() override { return clip; }
};

void BM_RotateInline(benchmark::State& state) {
  const Document d = photo();
  // A throwaway session supplies the size limit of its reduced copy, so the inline rebuild below
  // works to the same limit as a real session.
  const uint64_t side = Session(d.clone(), "t").reduced.max_side;
  for (auto _ : state) {
    // Each iteration rotates a fresh clone, leaving d unchanged; the clone is inside the timed
    // part.
    Document c = d.clone();
    ImageOpSpec spec = image_ops::rotate(c, 1);
    if (!spec.apply(c)) state.SkipWithError("rotation failed");
    ReducedCopy rc;
    rc.max_side = side;
    rc.rebuild(c, std::nullopt);
    benchmark::DoNotOptimize(rc);
  }
}

void BM_RotateInBackground(benchmark::State& state) {
  BenchHost host;
  host.sessions.push_back(std::make_unique<Session>(photo(), "t"));
  Session& s = *host.sessions[0];
  // A made-up clock that moves 1 ms per poll whatever the real time. It is declared outside the
  // loop so that it never runs backwards for the one operation object.
  double now = 0;
  for (auto _ : state) {
    run_image_operation(host, host.op, &s, image_ops::rotate(s.document, 1));
    // The operation is finished once its slot is empty, and only polling moves it there; yielding
    // between polls leaves the core to other threads.
    while (host.op.filled()) {
      host.op.poll(host, now += 0.001);
      std::this_thread::yield();
    }
    // Undo entries are dropped between iterations with the timer stopped, so they neither
    // accumulate nor count. The document itself is not put back.
    state.PauseTiming();
    s.history.undo.clear();
    state.ResumeTiming();
  }
}

void BM_CopyMerged(benchmark::State& state) {
  BenchHost host;
  host.sessions.push_back(std::make_unique<Session>(photo(), "t"));
  for (auto _ : state) {
    clipboard::copy_to_clipboard(host, CopyServices{}, true, false);
    double now = 0;
    while (host.op.filled()) {
      host.op.poll(host, now += 0.001);
      std::this_thread::yield();
    }
  }
}

// The composite is prepared once before the loop, so only PNG encoding is timed. It uses the same
// encode_png as BenchClipboard::write_picture, which makes the gap to BM_CopyMerged the cost of
// everything else in a copy.
void BM_LibpngEncodeSameBytes(benchmark::State& state) {
  BenchHost host;
  host.sessions.push_back(std::make_unique<Session>(photo(), "t"));
  auto req = clipboard::copy_request(*host.sessions[0], true, false);
  auto bytes = clipboard::prepare_clipboard_image(*req, CopyServices{});
  if (!bytes) return state.SkipWithError("no composite");
  for (auto _ : state) benchmark::DoNotOptimize(clip_image::encode_png(W, H, *bytes));
}

void BM_Paste(benchmark::State& state) {
  BenchHost host;
  host.sessions.push_back(std::make_unique<Session>(photo(), "t"));
  auto req = clipboard::copy_request(*host.sessions[0], true, false);
  auto bytes = clipboard::prepare_clipboard_image(*req, CopyServices{});
  if (!bytes) return state.SkipWithError("no composite");
  // The picture is put straight into the clipboard instead of being copied through the host, so
  // host.origin is still empty when the pasting starts.
  host.clip.png = std::move(*clip_image::encode_png(W, H, *bytes));
  for (auto _ : state) clipboard::paste_from_clipboard(host);
}

// Encodes the same composite as BM_Paste and then times the decoder alone on it.
void BM_LibpngDecodeSameBytes(benchmark::State& state) {
  BenchHost host;
  host.sessions.push_back(std::make_unique<Session>(photo(), "t"));
  auto req = clipboard::copy_request(*host.sessions[0], true, false);
  auto bytes = clipboard::prepare_clipboard_image(*req, CopyServices{});
  if (!bytes) return state.SkipWithError("no composite");
  const auto png = std::move(*clip_image::encode_png(W, H, *bytes));
  for (auto _ : state) benchmark::DoNotOptimize(clip_image::decode_png(png));
}

// Real time is needed because the background runs wait on an operation whose work need not show in
// this thread's CPU time.
BENCHMARK(BM_RotateInline)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RotateInBackground)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyMerged)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibpngEncodeSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Paste)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibpngDecodeSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
