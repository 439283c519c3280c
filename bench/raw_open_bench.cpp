// Opening a 24 MP (6000 x 4000) Bayer DNG as a document: `open_raw_document` (decode, default development on
// the GPU at full size) against LibRaw's own tool writing a 16-bit TIFF (`dcraw_emu -4 -T -q 3`) on the same
// file in the same run; and the open job's reduced preview (longest side 2048, from a half-size decode)
// against the full open. Every side reads the file from disk, and the open set against dcraw_emu writes its
// development as a 16-bit TIFF as dcraw_emu writes its own; which side goes first alternates from one iteration to the next. The
// counters are medians, with the load at the start and the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench_photo.h"
#include "io/open_job.h"
#include "io/raw_open.h"
#include "machine_load.h"
#include "raw_frame_measures.h"
#include "raw_handover.h"
#include "run_command.h"
#include "tiff16.h"
#include "timing.h"

namespace {

// The reference tool's launcher, started while this process is small (run_command.h says why).
[[maybe_unused]] const bool launcher_started = (bench_command::launcher(), true);

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const std::filesystem::path& photo_path() { return bench_own_photo_path(); }

// The photo opened at full size from its file, as the program opens it, and its development written as a
// 16-bit TIFF when `out` is given; the error's text when either fails.
std::string open_and_write(const RawJobSteps& steps, const std::filesystem::path* out) {
  auto bytes = io::read_raw_file(photo_path());
  if (!bytes) return bytes.error().message;
  auto r = io::open_raw_document(photo_path(), std::move(*bytes), "RAW", steps, {}, nullptr);
  if (!r) return r.error().message;
  if (!out) return {};
  const RasterRgba16* px = r->document.layers.empty() ? nullptr : r->document.layers[0].pixels();
  if (!px || !bench_tiff::write(out->string(), *px)) return "the opened development was not written";
  return {};
}

void BM_OpenRawDocument_vs_DcrawEmu(benchmark::State& state) {
  const bench_load::Watch load(__func__);
  const RawJobSteps steps = raw_adapter::job_steps();
  // dcraw_emu writes "<file>.tiff" beside its input and exits 0 even when it cannot unpack the file: only a
  // TIFF of the whole 16-bit image counts as its run.
  const std::filesystem::path tiff = photo_path().string() + ".tiff";
  const std::filesystem::path ours_tiff = photo_path().parent_path() / "opened.tiff";
  std::vector<double> open_ms, dcraw_ms, ratio;
  std::string failed;
  const std::function<void()> ours = [&] {
    const auto t0 = Clock::now();
    if (const std::string why = open_and_write(steps, &ours_tiff); !why.empty()) failed = why;
    else open_ms.push_back(ms_since(t0));
  };
  const std::function<void()> theirs = [&] {
    std::filesystem::remove(tiff);
    const auto run = bench_command::launcher().run({"dcraw_emu", "-4", "-T", "-q", "3", photo_path().string()});
    std::error_code ec;
    const uintmax_t tiff_bytes = std::filesystem::file_size(tiff, ec);
    if (!run.ok || ec || tiff_bytes < uintmax_t(6000) * 4000 * 3 * 2) failed = "dcraw_emu wrote no whole TIFF";
    else dcraw_ms.push_back(run.seconds * 1e3);
  };
  size_t round = 0;
  for (auto _ : state) {
    bench_timing::rotated_round(round++, {ours, theirs});
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
    ratio.push_back(open_ms.back() / dcraw_ms.back());
  }
  state.counters["open_ms"] = median(open_ms);
  state.counters["dcraw_emu_ms"] = median(dcraw_ms);
  state.counters["ratio"] = median(ratio);
  load.report(state);
}
BENCHMARK(BM_OpenRawDocument_vs_DcrawEmu)->Unit(benchmark::kMillisecond)->Iterations(4);

// The open job's result as the user first sees it, reduced to 2048 (the whole decode goes on afterwards on the
// load job's thread, joined outside the timing), against the full open of the same photo; and the open job
// without a limit (whole decode, reduced development over a placeholder) for reference. The full open goes first
// in one iteration, the jobs in the next.
void BM_OpenJobReduced_vs_FullOpen(benchmark::State& state) {
  const bench_load::Watch load(__func__);
  const RawJobSteps steps = raw_adapter::job_steps();
  std::vector<double> full_ms, whole_decode_ms, reduced_ms, ratio;
  std::string failed;
  const std::function<void()> full = [&] {
    const auto t0 = Clock::now();
    if (const std::string why = open_and_write(steps, nullptr); !why.empty()) failed = why;
    else full_ms.push_back(ms_since(t0));
  };
  const std::function<void()> jobs = [&] {
    io::OpenRequest req;
    req.path = photo_path();
    req.file_name = "photo.dng";
    req.raw_steps = std::make_shared<const RawJobSteps>(steps);
    auto t0 = Clock::now();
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
    if (!std::holds_alternative<io::RawOpened>(reduced) || !std::holds_alternative<io::RawOpened>(whole))
      failed = "the open job failed";
  };
  size_t round = 0;
  for (auto _ : state) {
    bench_timing::rotated_round(round++, {full, jobs});
    if (!failed.empty()) {
      state.SkipWithError(failed.c_str());
      return;
    }
    ratio.push_back(reduced_ms.back() / full_ms.back());
  }
  state.counters["full_open_ms"] = median(full_ms);
  state.counters["job_whole_decode_ms"] = median(whole_decode_ms);
  state.counters["reduced_ms"] = median(reduced_ms);
  state.counters["ratio"] = median(ratio);
  load.report(state);
}
BENCHMARK(BM_OpenJobReduced_vs_FullOpen)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
