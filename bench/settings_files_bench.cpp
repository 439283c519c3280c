// The files the program keeps for the user: the settings text (10 recent files, 50 gradient presets) read and
// written, and a sidecar of a full development with 64 masks made into text and written to disk.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

#include "develop/sidecar.h"
#include "settings/settings.h"

namespace {

// The names are awkward on purpose of the text: presets carry quote marks inside them, and the
// recent paths hold a two-byte UTF-8 letter. The space after \xB1 also ends that hex escape.
Settings busy_settings() {
  Settings s = Settings::defaults();
  for (int i = 0; i < 10; ++i) s.recent.push_back("/home/ana/Pictures/2026/Trip \xC3\xB1 " + std::to_string(i) + "/IMG_" + std::to_string(1000 + i) + ".CR3");
  for (int i = 0; i < 50; ++i) {
    GradientPreset p{"Preset \"" + std::to_string(i) + "\"", {}, {}};
    // The divisor is a float, so the stops lie at 0, 1/3, 2/3 and 1; an integer 3 would put the
    // first three at 0.
    for (int k = 0; k < 4; ++k) p.colors.push_back({k / 3.0f, 0.1f * k, 0.2f, 0.7f, 0.5f});
    for (int k = 0; k < 3; ++k) p.alphas.push_back({k / 2.0f, 1.0f - 0.25f * k, 0.5f});
    s.gradient.presets.push_back(p);
  }
  s.scanners.push_back({"Plustek 8200i", {0.01f, -0.02f, 0.01f}, 3});
  return s;
}

Develop full_develop() {
  Develop d;
  d.temperature = 5400;
  d.exposure = 0.35f;
  d.hsl[2][1] = 12;
  std::vector<rawmask::Mask> masks;
  for (size_t m = 0; m < rawmask::MAX_MASKS; ++m) {
    rawmask::Mask mask;
    mask.name = "Mask " + std::to_string(m);
    mask.local.values[2] = 0.5f;
    mask.local.values[9] = -20;
    rawmask::Part lin;
    // The tag goes with the member filled in next to it: 0 with linear here, 2 with brush below.
    lin.shape.tag = 0;
    lin.shape.linear = {{0.1f, 0.2f}, {0.8f, 0.9f}};
    rawmask::Part brush;
    brush.shape.tag = 2;
    // Allocated anew for each mask, so no two masks share strokes. Each mask gets 4 strokes of 50
    // points, 200 points in all.
    auto strokes = std::make_shared<std::vector<rawmask::Stroke>>();
    for (int s = 0; s < 4; ++s) {
      rawmask::Stroke st;
      st.r = 0.02f, st.feather = 0.5f, st.flow = 1, st.density = 1;
      // x runs from 0.123456 to 0.613456 and y from 0.5 to 0.647; the long fractions keep the
      // numbers from being written as short round ones.
      for (int p = 0; p < 50; ++p) st.points.push_back({0.01f * p + 0.123456f, 0.5f + 0.003f * p});
      strokes->push_back(st);
    }
    brush.shape.brush.strokes = strokes;
    mask.parts = {lin, brush};
    masks.push_back(mask);
  }
  d.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::move(masks));
  return d;
}

void BM_SettingsWrite(benchmark::State& st) {
  const Settings s = busy_settings();
  size_t bytes = 0;
  for (auto _ : st) {
    SettingsText t = write_settings_text(s);
    // Overwritten on each pass, so the counter gives the size of one text and not a sum over the
    // iterations.
    bytes = t.text.size();
    benchmark::DoNotOptimize(t);
  }
  st.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SettingsWrite);

void BM_SettingsRead(benchmark::State& st) {
  // Built once before the loop, so the time to write the text stays out of the reading time.
  const std::string text = write_settings_text(busy_settings()).text;
  for (auto _ : st) {
    auto r = read_settings_text(text);
    if (!r) st.SkipWithError("unreadable");
    benchmark::DoNotOptimize(r);
  }
  // Every pass reads the same text, so iterations times its length is the total behind the
  // reported throughput.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * text.size()));
}
BENCHMARK(BM_SettingsRead);

void BM_SidecarText64Masks(benchmark::State& st) {
  PhotoSidecar s;
  s.develop = full_develop();
  s.fingerprint = "25000000 0123456789abcdef";
  size_t bytes = 0;
  for (auto _ : st) {
    // The name and the time are fixed, so each pass makes its text from the same input.
    std::string t = sidecar_text(s, "IMG_0001.CR3", 1700000000);
    bytes = t.size();
    benchmark::DoNotOptimize(t);
  }
  st.counters["text_bytes"] = static_cast<double>(bytes);
}
BENCHMARK(BM_SidecarText64Masks);

// The whole save: text, temporary file, flush to the disk, rename, folder flush.
void BM_SidecarSave64Masks(benchmark::State& st) {
  PhotoSidecar s;
  s.develop = full_develop();
  std::string tmpl = (std::filesystem::temp_directory_path() / "kestrava-bench-XXXXXX").string();
  // mkdtemp replaces the six X's in place, which is why it gets the string's own writable buffer.
  const std::filesystem::path dir = ::mkdtemp(tmpl.data());
  // Only a path: no photo is written there before the saves.
  const std::filesystem::path photo = dir / "IMG_0001.CR3";
  for (auto _ : st) {
    if (!save_sidecar(photo, s)) st.SkipWithError("save failed");
  }
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_SidecarSave64Masks)->Unit(benchmark::kMillisecond);

}  // namespace
