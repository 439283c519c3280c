// A 24 MP (6000 x 4000) Bayer DNG from the shared synthetic-photo tool developed with default settings to a
// 16-bit TIFF, with the time of every stage, against LibRaw's own tool (dcraw_emu -4 -T -q 3) on the same file in
// the same run. Until the GPU passes exist, "developed" is the decode with the program's own demosaic, the decode
// follow-up as the full-size open runs it, and the default camera transform to linear ProPhoto RGB.
#include <benchmark/benchmark.h>
#include <tiffio.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "base/huge_pages.h"
#include "develop/ca.h"
#include "develop/capture.h"
#include "develop/decode_analyses.h"
#include "develop/denoise.h"
#include "develop/highlights.h"
#include "lib.h"
#include "raw_bridge.h"
#include "../editor-raw/tests/raw_followup_adapter.h"
#include "demosaic.h"
#include "raster/pool.h"
#include "bench_photo.h"

namespace {

using Clock = std::chrono::steady_clock;
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

const std::filesystem::path& photo_path() { return bench_photo_path(); }

bool write_tiff16(const std::string& path, std::span<const std::array<uint16_t, 3>> px, uint32_t w, uint32_t h) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  if (!t) return false;
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, w);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, h);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, 64);
  bool ok = true;
  for (uint32_t y = 0; y < h && ok; ++y)
    ok = TIFFWriteScanline(t, const_cast<std::array<uint16_t, 3>*>(px.data() + static_cast<size_t>(y) * w), y, 0) >= 0;
  TIFFClose(t);
  return ok;
}

void BM_DevelopToTiff16_vs_DcrawEmu(benchmark::State& state) {
  std::ifstream f(photo_path(), std::ios::binary);
  const std::vector<uint8_t> file((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  const std::string out = (photo_path().parent_path() / "developed.tiff").string();
  // Every iteration times the development and then dcraw_emu, so the two alternate under the same load; each
  // counter is the median over the iterations.
  std::vector<std::array<double, 16>> runs;
  for (auto _ : state) {
    double stage[13] = {};
    double total = 0, dcraw = 0;
    const auto t0 = Clock::now();
    RawBridgeInfo info{};
    const uint16_t* data = nullptr;
    RawBridgeImage* img = nullptr;
    const int code = raw_bridge_decode(file.data(), file.size(), 0, 3, &DEMOSAIC_HOOKS_FULL, &info, &data, &img, nullptr);
    stage[11] = ms_since(t0);
    const auto tc = Clock::now();
    auto dec = raw_image_from_bridge(code, info, data, img);
    stage[12] = ms_since(tc);
    if (!dec) {
      state.SkipWithError("decode failed");
      return;
    }
    stage[0] = info.unpack_ms;
    stage[1] = info.process_ms;  // LibRaw's processing, demosaic included
    stage[10] = info.interpolate_ms;
    const uint64_t w = dec->meta.width, h = dec->meta.height;
    // The follow-up's own stages, timed one by one on a copy of the pixels; the copy is no part of the development.
    double copy_ms = 0;
    {
      const auto tp = Clock::now();
      auto px = dec->pixels;
      copy_ms = ms_since(tp);
      auto cc = CameraColor::from_metadata(raw_adapter::camera_color_input(dec->meta));
      std::array<float, 3> white{1, 1, 1};
      if (cc) {
        float mn = std::min({cc->multipliers[0], cc->multipliers[1], cc->multipliers[2]});
        for (int c = 0; c < 3; ++c) white[c] = cc->multipliers[c] / mn;
      }
      auto t = Clock::now();
      highlights::reconstruct(px, white);
      stage[2] = ms_since(t);
      std::optional<camcolor::Transform> tr;
      if (cc) tr = develop_camera_transform(*cc, camcolor::RequestedWhite::shot());
      t = Clock::now();
      benchmark::DoNotOptimize(ca_estimate(px, w, h, white, false, dec->bridge_stats ? dec->bridge_stats->scale : 0.0f));
      stage[3] = ms_since(t);
      t = Clock::now();
      benchmark::DoNotOptimize(capture::measure(px, w, h, white));
      stage[4] = ms_since(t);
      t = Clock::now();
      benchmark::DoNotOptimize(denoise::measure(px, w, h, white, tr));
      stage[5] = ms_since(t);
    }
    auto t = Clock::now();
    FinishedDecode done = finish_raw_decode(raw_adapter::followup_input(std::move(*dec)), file, true, 2, 3, true, t0);
    stage[6] = ms_since(t);
    t = Clock::now();
    const LinearImage view = LinearImage::of(*done.raw, false);
    const camcolor::Transform tr = done.raw->camera_color
                                       ? develop_camera_transform(*done.raw->camera_color, camcolor::RequestedWhite::shot())
                                       : camcolor::Transform{{1, 1, 1}, color::IDENTITY, {}};
    std::vector<std::array<float, 3>, huge_pages::Allocator<std::array<float, 3>>> pro(w * h);
    pool::parallel_for_chunks(w * h, 65536, [&](size_t b, size_t e) {
      for (size_t i = b; i < e; ++i) pro[i] = tr.apply(view.at(i));
    });
    stage[7] = ms_since(t);
    t = Clock::now();
    std::vector<std::array<uint16_t, 3>, huge_pages::Allocator<std::array<uint16_t, 3>>> packed(w * h);
    to_u16(pro, 1.0f / 65535.0f, packed);
    stage[8] = ms_since(t);
    t = Clock::now();
    if (!write_tiff16(out, packed, static_cast<uint32_t>(w), static_cast<uint32_t>(h))) state.SkipWithError("tiff failed");
    stage[9] = ms_since(t);
    // The stages above were timed once more on a copy for the breakdown; the development itself excludes them.
    total = ms_since(t0) - (copy_ms + stage[2] + stage[3] + stage[4] + stage[5]);
    const auto d0 = Clock::now();
    const std::string cmd = "dcraw_emu -4 -T -q 3 " + photo_path().string() + " >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("dcraw_emu failed");
    dcraw = ms_since(d0);
    std::array<double, 16> run{};
    for (int i = 0; i < 13; ++i) run[i] = stage[i];
    run[13] = total;
    run[14] = dcraw;
    run[15] = total / dcraw;
    runs.push_back(run);
  }
  const char* names[16] = {"unpack_ms",   "process_ms",  "highlights_ms", "ca_ms",      "blur_ms",  "noise_ms",
                           "followup_ms", "colour_ms",   "packing_ms",    "write_ms",   "demosaic_ms",
                           "decoder_ms",  "to_float_ms", "total_ms",      "dcraw_emu_ms", "ratio"};
  for (int i = 0; i < 16 && !runs.empty(); ++i) {
    std::vector<double> v;
    for (const auto& r : runs) v.push_back(r[i]);
    std::sort(v.begin(), v.end());
    state.counters[names[i]] = v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
  }
  double load[1] = {0};
  if (getloadavg(load, 1) == 1) state.counters["load_1min"] = load[0];
}
BENCHMARK(BM_DevelopToTiff16_vs_DcrawEmu)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
