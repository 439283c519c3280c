// Files we write, read by independent readers: the npm package ag-psd (installed by scripts/deps into
// build-deps/agpsd) layer by layer, and ImageMagick's identify and convert for the composite and layers.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "../support/temp_folder.h"
#include "psd/psd_format.h"
#include "psd/psd_save.h"
#include "psd_fixture.h"

using namespace psd_test;
namespace fs = std::filesystem;

namespace {

// Runs a shell command and returns its standard output. The exit status is dropped and a failed
// popen gives an empty string, so callers judge by the text alone: empty output from "command -v"
// means the tool is absent.
std::string run(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  ::pclose(p);
  return out;
}

fs::path repo_root() { return fs::path(KESTRAVA_REPO_ROOT); }

// Indexed by int(BlendMode), so the names must stay in the order of that enum. A mode added
// without a name here would leave a null pointer at the end.
const char* const AG_BLEND[BLEND_MODE_COUNT] = {
    "normal", "darken", "multiply", "color burn", "linear burn", "darker color", "lighten", "screen", "color dodge",
    "linear dodge", "lighter color", "overlay", "soft light", "hard light", "vivid light", "linear light",
    "pin light", "hard mix", "difference", "exclusion", "subtract", "divide", "hue", "saturation", "color",
    "luminosity"};

// Each layer varies different properties, so that a mix-up between layers shows. Children stand
// before their group in the list: layers 2 and 3 name parent 1, which comes third. next_id lies
// just above the highest id in use.
Document layered() {
  const uint64_t w = 120, h = 90;
  Document d;
  d.width = w;
  d.height = h;
  Layer a = pixel_layer(2, "Sky é", pattern(w, h, 1));
  a.parent = 1;
  a.mask = mask_pattern(w, h);
  a.mask_enabled = false;
  Layer b = pixel_layer(3, "Paint", pattern(w, h, 2, false));
  b.parent = 1;
  b.blend = BlendMode::Screen;
  b.opacity = 0.6f;
  b.clipped = true;
  Layer g;
  g.id = 1;
  g.name = "Group";
  g.kind = Group{false, true};
  g.blend = BlendMode::Multiply;
  Layer top = pixel_layer(4, "Top", pattern(w, h, 3));
  top.visible = false;
  top.blend = BlendMode::HardMix;
  d.layers = {a, b, g, top};
  d.next_id = 5;
  return d;
}

// Sums each of the four lanes over a rectangle given as top, left, bottom, right, with the last
// two exclusive. Samples are reduced to eight bits before adding, because the sums of the rounded
// values differ from a rounded sum.
std::array<uint64_t, 4> expected_sums(const RasterRgba16& px, const std::array<int64_t, 4>& r) {
  std::array<uint64_t, 4> s{};
  for (int64_t y = r[0]; y < r[2]; ++y)
    for (int64_t x = r[1]; x < r[3]; ++x)
      for (int c = 0; c < 4; ++c) s[c] += psd::sample8_of16(px.pixel_at(uint64_t(x), uint64_t(y))[c]);
  return s;
}

// Bounds of the visible pixels as top, left, bottom, right. 129 is the lowest 16-bit alpha that
// rounds to a nonzero 8-bit one (129 / 257 is 0.502, 128 / 257 is 0.498). The start values are
// inside out, so a raster without such a pixel yields a rectangle over which expected_sums adds
// nothing.
std::array<int64_t, 4> alpha_rect(const RasterRgba16& px) {
  std::array<int64_t, 4> r{int64_t(px.height), int64_t(px.width), 0, 0};
  for (uint64_t y = 0; y < px.height; ++y)
    for (uint64_t x = 0; x < px.width; ++x)
      if (px.pixel_at(x, y).a >= 129) {
        r[0] = std::min<int64_t>(r[0], y), r[1] = std::min<int64_t>(r[1], x);
        r[2] = std::max<int64_t>(r[2], y + 1), r[3] = std::max<int64_t>(r[3], x + 1);
      }
  return r;
}

TEST(PsdIndependentReaders, AgPsdSeesTheSameLayersNamesModesMasksAndPixels) {
  const fs::path modules = repo_root() / "build-deps" / "agpsd" / "node_modules";
  if (!fs::exists(modules / "ag-psd") || run("command -v node").empty())
    GTEST_SKIP() << "ag-psd is not installed (scripts/deps installs it)";
  const Document d = layered();
  TempFolder tmp;
  const fs::path file = tmp / "layers.psd";
  ASSERT_TRUE(psd::save_document_psd(d, file, false, std::nullopt));
  // Standard error is merged in, so that a failing script's message ends up in the text printed
  // when parsing fails.
  const std::string out = run("NODE_PATH='" + modules.string() + "' node '" +
                              (repo_root() / "editor-core/tests/psd/agpsd_layers.js").string() + "' '" + file.string() +
                              "' 2>&1");
  nlohmann::json j;
  ASSERT_NO_THROW(j = nlohmann::json::parse(out)) << out;
  EXPECT_EQ(j["width"], 120);
  EXPECT_EQ(j["height"], 90);
  const auto& L = j["layers"];
  // The script must list the layers in document order, groups included, since they are compared
  // index by index.
  ASSERT_EQ(L.size(), d.layers.size());
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    const auto& e = L[i];
    SCOPED_TRACE(l.name);
    EXPECT_EQ(e["name"], l.name);
    EXPECT_EQ(e["group"], l.is_group());
    EXPECT_EQ(e["blend"], AG_BLEND[int(l.blend)]);
    // Opacity is stored as one byte, so the expected value is rounded to a 255th first: 0.6
    // becomes 153 / 255.
    EXPECT_NEAR(e["opacity"].get<double>(), std::round(l.opacity * 255.0) / 255.0, 1e-6);
    EXPECT_EQ(e["hidden"], !l.visible);
    EXPECT_EQ(e["clipping"], l.clipped);
    EXPECT_EQ(e["depth"], l.parent ? 1 : 0);
    if (l.is_group()) {
      EXPECT_EQ(e["opened"], !l.group()->collapsed);
      // A group has no pixels or mask to compare; l.pixels() is dereferenced below.
      continue;
    }
    const std::array<int64_t, 4> r = alpha_rect(*l.pixels());
    EXPECT_EQ(e["rect"].get<std::vector<int64_t>>(), std::vector<int64_t>(r.begin(), r.end()));
    const std::array<uint64_t, 4> s = expected_sums(*l.pixels(), r);
    EXPECT_EQ(e["sums"].get<std::vector<uint64_t>>(), std::vector<uint64_t>(s.begin(), s.end()));
    ASSERT_EQ(e.contains("mask"), l.mask.has_value());
    if (l.mask) {
      EXPECT_EQ(e["mask"]["disabled"], !l.mask_enabled);
      // The mask spans the whole canvas, as top, left, bottom, right.
      EXPECT_EQ(e["mask"]["rect"].get<std::vector<int64_t>>(), (std::vector<int64_t>{0, 0, 90, 120}));
      uint64_t sum = 0;
      for (uint64_t y = 0; y < 90; ++y)
        for (uint64_t x = 0; x < 120; ++x) sum += psd::sample8_of16(l.mask->pixel_at(x, y));
      EXPECT_EQ(e["mask"]["sum"].get<uint64_t>(), sum);
    }
  }
}

TEST(PsdIndependentReaders, ImageMagickReadsTheCompositeAndEveryLayer) {
  if (run("command -v identify").empty()) GTEST_SKIP() << "ImageMagick is not installed";
  for (bool sixteen : {false, true}) {
    const Document d = layered();
    TempFolder tmp;
    const fs::path file = tmp / "export.psd";
    // An export: the merged image is a flat mid grey with one pure red pixel.
    RasterRgbaF32 comp = RasterRgbaF32::filled(120, 90, RgbaF32{0.5f, 0.5f, 0.5f, 1.0f});
    comp.pixel_mut(10, 20) = RgbaF32{1.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_TRUE(psd::write_psd_atomic(d, &comp, nullptr, file, sixteen));
    // identify lists the composite first, then the layers (groups are not images to it).
    const std::string ids = run("identify -format '%w %h %z\\n' '" + file.string() + "' 2>/dev/null");
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < ids.size()) {
      const size_t nl = ids.find('\n', at);
      // Without a final newline the count is huge and substr takes the rest, after which at moves
      // to the end and stops the loop.
      lines.push_back(ids.substr(at, nl - at));
      at = nl == std::string::npos ? ids.size() : nl + 1;
    }
    // The composite and the three pixel layers make four.
    ASSERT_GE(lines.size(), 4u) << ids;
    EXPECT_EQ(lines[0], std::string("120 90 ") + (sixteen ? "16" : "8"));
    // Index [0] picks the composite. The crop offset +10+20 is x then y, the pixel painted red
    // above.
    const std::string px =
        run("convert '" + file.string() + "[0]' -depth 8 -crop 1x1+10+20 -format '%[fx:int(255*r)] %[fx:int(255*g)] %[fx:int(255*b)]' info: 2>/dev/null");
    EXPECT_EQ(px, "255 0 0");
    const std::string grey =
        run("convert '" + file.string() + "[0]' -crop 1x1+50+50 -format '%[fx:round(65535*r)]' info: 2>/dev/null");
    // Half grey depends on the depth: 0.5 * 65535 rounds to 32768, while at eight bits it rounds
    // to 128, which widens to 128 * 257 = 32896.
    EXPECT_EQ(grey, sixteen ? "32768" : "32896");
    // The first layer: its label and its extent are the alpha bounds of its pixels.
    const std::string layer = run("identify -format '%[label]|%w %h %X %Y\\n' '" + file.string() + "[1]' 2>/dev/null");
    const std::array<int64_t, 4> r = alpha_rect(*d.layers[0].pixels());
    // The label is expected with "_" in place of the accented letter. The transparent border of
    // pattern gives the rectangle 3, 2, 88, 119, so the text reads 117 85 +2 +3: width, height,
    // left, top.
    EXPECT_EQ(layer, "Sky _|" + std::to_string(r[3] - r[1]) + " " + std::to_string(r[2] - r[0]) + " +" +
                         std::to_string(r[1]) + " +" + std::to_string(r[0]) + "\n");
  }
}

}  // namespace
