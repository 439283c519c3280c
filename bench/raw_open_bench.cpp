// Opening a 24 MP (6000 x 4000) Bayer DNG as a document: `open_raw_document` (decode, default development on
// the GPU at full size) against LibRaw's own tool writing a 16-bit TIFF (`dcraw_emu -4 -T -q 3`) on the same
// file in the same run; and the open job's reduced preview (longest side 2048, from a half-size decode)
// against the full open. Each iteration times the sides back to back; the counters are medians.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench_photo.h"
#include "io/open_job.h"
#include "io/raw_open.h"
#include "raw_frame_measures.h"
#include "raw_handover.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const std::vector<uint8_t>& photo() {
  static std::vector<uint8_t> bytes = [] {
    std::ifstream f(bench_photo_path(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  }();
  return bytes;
}

void BM_OpenRawDocument_vs_DcrawEmu(benchmark::State& state) {
  const RawJobSteps steps = raw_adapter::job_steps();
  std::vector<double> open_ms, dcraw_ms, ratio;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto r = io::open_raw_document(bench_photo_path(), photo(), "RAW", steps, {}, nullptr);
    if (!r) {
      state.SkipWithError(r.error().message.c_str());
      return;
    }
    benchmark::DoNotOptimize(r->document.width);
    open_ms.push_back(ms_since(t0));
    // dcraw_emu writes "<file>.tiff" beside its input and exits 0 even when it cannot unpack the file: only a
    // TIFF of the whole 16-bit image counts as its run.
    const std::filesystem::path tiff = bench_photo_path().string() + ".tiff";
    std::filesystem::remove(tiff);
    t0 = Clock::now();
    const std::string cmd = "dcraw_emu -4 -T -q 3 " + bench_photo_path().string() + " >/dev/null 2>&1";
    const int status = std::system(cmd.c_str());
    dcraw_ms.push_back(ms_since(t0));
    std::error_code ec;
    const uintmax_t tiff_bytes = std::filesystem::file_size(tiff, ec);
    if (status != 0 || ec || tiff_bytes < uintmax_t(6000) * 4000 * 3 * 2) {
      state.SkipWithError("dcraw_emu wrote no whole TIFF");
      return;
    }
    ratio.push_back(open_ms.back() / dcraw_ms.back());
  }
  state.counters["open_ms"] = median(open_ms);
  state.counters["dcraw_emu_ms"] = median(dcraw_ms);
  state.counters["ratio"] = median(ratio);
  state.counters["load_1min"] = load_average();
}
BENCHMARK(BM_OpenRawDocument_vs_DcrawEmu)->Unit(benchmark::kMillisecond)->Iterations(3);

// The open job's result as the user first sees it, reduced to 2048 (the whole decode goes on afterwards on the
// load job's thread, joined outside the timing), against the full open of the same photo; and the open job
// without a limit (whole decode, reduced development over a placeholder) for reference.
void BM_OpenJobReduced_vs_FullOpen(benchmark::State& state) {
  const RawJobSteps steps = raw_adapter::job_steps();
  std::vector<double> full_ms, whole_decode_ms, reduced_ms, ratio;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto full = io::open_raw_document(bench_photo_path(), photo(), "RAW", steps, {}, nullptr);
    full_ms.push_back(ms_since(t0));
    if (!full) {
      state.SkipWithError(full.error().message.c_str());
      return;
    }
    io::OpenRequest req;
    req.path = bench_photo_path();
    req.file_name = "photo.dng";
    req.raw_steps = std::make_shared<const RawJobSteps>(steps);
    t0 = Clock::now();
    io::OpenOutcome whole = io::run_open(req);
    whole_decode_ms.push_back(ms_since(t0));
    std::vector<std::thread> load;
    req.raw_longest_side = 2048;
    req.spawn = [&](const std::string&, std::function<void()> body) {
      load.emplace_back(std::move(body));
      return true;
    };
    t0 = Clock::now();
    io::OpenOutcome reduced = io::run_open(req);
    reduced_ms.push_back(ms_since(t0));
    for (std::thread& t : load) t.join();
    if (!std::holds_alternative<io::RawOpened>(reduced) || !std::holds_alternative<io::RawOpened>(whole)) {
      state.SkipWithError("the open job failed");
      return;
    }
    ratio.push_back(reduced_ms.back() / full_ms.back());
  }
  state.counters["full_open_ms"] = median(full_ms);
  state.counters["job_whole_decode_ms"] = median(whole_decode_ms);
  state.counters["reduced_ms"] = median(reduced_ms);
  state.counters["ratio"] = median(ratio);
  state.counters["load_1min"] = load_average();
}
BENCHMARK(BM_OpenJobReduced_vs_FullOpen)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
