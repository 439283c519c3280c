/*
 * Builds documents in memory, saves them as PSD files in a temporary folder, reads them back and
 * compares the result field by field with what went in. The fullest document runs through each
 * colour mode at both depths, and the comparison helpers lower the expected samples to 8-bit
 * precision when the file was saved at that depth. Smaller documents cover the colour space, a
 * file with no layers and a scan held by an adjustment layer. The two text tests touch no file:
 * they hand strings straight to the parsers for raw layers and gradient masks.
 */
#include <gtest/gtest.h>

#include "../support/temp_folder.h"
#include "psd/psd_format.h"
#include "psd/psd_private.h"
#include "psd/psd_reader.h"
#include "psd/psd_save.h"
#include "psd_fixture.h"

using namespace psd_test;

namespace {

// A document holding every kind of layer the program writes: a group (passing through, collapsed) with two
// pixel layers inside, one masked with gradient parts and a film scan, one hidden, clipped and blended; an
// adjustment layer; a raw layer; an alpha channel.
Document rich_document(Mode mode) {
  const uint64_t w = 300, h = 270;
  Document d;
  d.width = w;
  d.height = h;
  d.mode = mode;
  Layer a = pixel_layer(2, "base layer", pattern(w, h, 1));
  a.parent = 1;
  a.mask = mask_pattern(w, h);
  // The mask is switched off but still present, so both its samples and the flag have to survive.
  // The same goes for the scan below, which is set but not shown.
  a.mask_enabled = false;
  MaskPart p1{MaskShape{MaskShape::Radial{10, 20, 30, 40, 0.5f}}};
  p1.feather = 0.25f;
  MaskPart p2{MaskShape{MaskShape::Polygon{{{1, 2}, {30, 4}, {5, 60}}}}};
  p2.invert = true;
  p2.subtract = true;
  a.mask_parts = {p1, p2};
  Scan scan;
  scan.film = ScanFilm::Portra400;
  scan.brightness = 0.5f;
  a.scan = scan;
  a.scan_shown = false;
  if (mode == Mode::Cmyk)
    a.k_plane = from_fn<Rgba16>(w, h, Rgba16{}, [](uint64_t x, uint64_t y) {
      // The largest value is 299 * 200 + 269 = 60069, which fits in 16 bits, so the ramp does not
      // wrap anywhere on the 300 by 270 plane.
      const uint16_t k = uint16_t(x * 200 + y);
      return Rgba16{k, k, k, 65535};
    });
  // The name holds a character outside ASCII and must come back unchanged.
  Layer b = pixel_layer(3, "Überzug", pattern(w, h, 2, false));
  b.parent = 1;
  b.visible = false;
  b.clipped = true;
  b.blend = BlendMode::LinearLight;
  b.opacity = 0.4f;
  Layer g;
  g.id = 1;
  g.name = "group";
  // The group's id is 1, the number both pixel layers above carry as parent, so the link is by id
  // and not by position.
  g.kind = Group{true, true};
  g.opacity = 0.8f;
  Layer adj;
  adj.id = 4;
  adj.name = "levels";
  Adjustments ad;
  ad.exposure = 0.75f;
  ad.contrast = -12;
  adj.kind = ad;
  adj.blend = BlendMode::Multiply;
  Layer raw = pixel_layer(5, "raw", pattern(w, h, 3));
  RawLayer r;
  r.name = "IMG_1.CR2";
  r.width = 6000;
  r.height = 4000;
  r.develop.exposure = 1.5f;
  r.geometry = {GeomOp::rotate(true), GeomOp::crop_rect(1, 2, 300, 400)};
  r.shot.camera = "Cam";
  r.shot.iso = 400;
  // 0.004 and 0.35 have no exact binary form, and the test compares the shot with plain equality,
  // so the way the file stores these numbers must lead back to the very same floats.
  r.shot.shutter = 0.004f;
  r.shot.shot_temperature = 5100.5f;
  r.shot.shot_tint = -12.25f;
  r.shot.baseline_ev = 0.35f;
  r.shot.mono = true;
  auto src = std::make_shared<RawSource>();
  src->fingerprint = "12 0011223344556677";
  r.source = src;
  raw.raw = r;
  // The children stand before their group in the list, and the reader must give back this order
  // because the test pairs layers by index.
  d.layers = {a, b, g, adj, raw};
  d.next_id = 6;
  // An index into the layer list, not an id: 4 is the raw layer, whose id is 5.
  d.active = 4;
  d.channels.push_back(Channel{"Sky", mask_pattern(w, h)});
  d.resources->push_back(ImageResource{4001, {1, 2, 3}});
  return d;
}

// What a 16-bit sample is worth after a trip through an 8-bit file: reduced to a byte, then
// widened by 257, so that 255 gives 65535 again. A byte of 18 gives 4626, so an input such as 4660
// cannot come back exactly.
uint16_t through_8bit(uint16_t v) { return uint16_t(psd::sample8_of16(v) * 257); }

// Compares all pixels, exactly for a 16-bit file and through through_8bit otherwise. The ASSERT
// macros only leave this helper on a failure; the calling test carries on.
void expect_same_raster(const RasterRgba16& got, const RasterRgba16& want, bool sixteen, const std::string& what,
                        bool gray = false) {
  ASSERT_EQ(got.width, want.width) << what;
  ASSERT_EQ(got.height, want.height) << what;
  for (uint64_t y = 0; y < want.height; ++y)
    for (uint64_t x = 0; x < want.width; ++x) {
      const Rgba16 g = got.pixel_at(x, y), w = want.pixel_at(x, y);
      // One 8-bit step is 257, so an alpha of 128 lies nearer to 0 and 129 nearer to 1. Below that
      // limit the pixel must read back with alpha 0 at either depth, and its colour is not
      // compared.
      if (w.a < 129) {
        ASSERT_EQ(g.a, 0) << what << " transparent at " << x << "," << y;
        continue;
      }
      for (int c = 0; c < 4; ++c) {
        // Gray files hold one colour channel: every lane comes back as the first.
        const uint16_t v = gray && c < 3 ? w[0] : w[c];
        ASSERT_EQ(g[c], sixteen ? v : through_8bit(v)) << what << " lane " << c << " at " << x << "," << y;
      }
    }
}

void expect_same_plane(const RasterU16& got, const RasterU16& want, bool sixteen, const std::string& what) {
  ASSERT_EQ(got.width, want.width);
  for (uint64_t y = 0; y < want.height; ++y)
    for (uint64_t x = 0; x < want.width; ++x)
      ASSERT_EQ(got.pixel_at(x, y), sixteen ? want.pixel_at(x, y) : through_8bit(want.pixel_at(x, y)))
          << what << " at " << x << "," << y;
}

class PsdRoundTrip : public ::testing::TestWithParam<std::tuple<Mode, bool>> {};

TEST_P(PsdRoundTrip, EverythingTheProgramWritesReadsBack) {
  const auto [mode, sixteen] = GetParam();
  const Document d = rich_document(mode);
  TempFolder tmp;
  const auto path = tmp / "doc.psd";
  // With nullopt there is no earlier save whose channels could be copied, so this save takes
  // everything from the document.
  auto saved = psd::save_document_psd(d, path, sixteen, std::nullopt);
  ASSERT_TRUE(saved) << saved.error().message;
  auto read = psd::read_psd(path, "Background");
  ASSERT_TRUE(read) << read.error().message;
  const Document& r = read->document;
  EXPECT_EQ(read->sixteen_bit, sixteen);
  // The report must equal a default one: a file the program wrote itself gives the importer
  // nothing to report.
  EXPECT_EQ(read->report, psd::PsdImportReport{});
  EXPECT_EQ(r.mode, mode);
  EXPECT_EQ(r.space, Space::Srgb);
  ASSERT_EQ(r.width, d.width);
  // Guards the loop below, which indexes both lists with the same i.
  ASSERT_EQ(r.layers.size(), d.layers.size());
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& want = d.layers[i];
    const Layer& got = r.layers[i];
    SCOPED_TRACE(want.name);
    EXPECT_EQ(got.id, want.id);
    EXPECT_EQ(got.parent, want.parent);
    EXPECT_EQ(got.name, want.name);
    EXPECT_EQ(got.blend, want.blend);
    // Opacity is one byte in the file, so the expected value is rounded to a 255th: 0.4 becomes
    // 102 and 0.8 becomes 204.
    EXPECT_EQ(got.opacity, std::round(want.opacity * 255.0f) / 255.0f);
    EXPECT_EQ(got.visible, want.visible);
    EXPECT_EQ(got.clipped, want.clipped);
    EXPECT_EQ(got.kind.index(), want.kind.index());
    EXPECT_EQ(got.mask.has_value(), want.mask.has_value());
    if (want.mask) {
      EXPECT_EQ(got.mask_enabled, want.mask_enabled);
      expect_same_plane(*got.mask, *want.mask, sixteen, "mask");
    }
    ASSERT_EQ(got.mask_parts.size(), want.mask_parts.size());
    for (size_t k = 0; k < want.mask_parts.size(); ++k) {
      EXPECT_EQ(got.mask_parts[k].invert, want.mask_parts[k].invert);
      EXPECT_EQ(got.mask_parts[k].subtract, want.mask_parts[k].subtract);
      EXPECT_EQ(got.mask_parts[k].feather, want.mask_parts[k].feather);
      EXPECT_EQ(got.mask_parts[k].shape.tag(), want.mask_parts[k].shape.tag());
    }
    EXPECT_EQ(got.scan.has_value(), want.scan.has_value());
    if (want.scan) {
      EXPECT_EQ(*got.scan, *want.scan);
      EXPECT_EQ(got.scan_shown, want.scan_shown);
    }
    if (const Group* g = want.group()) {
      EXPECT_EQ(*got.group(), *g);
    }
    if (const Adjustments* a = want.adjustments()) {
      EXPECT_EQ(*got.adjustments(), *a);
    }
    if (want.pixels()) expect_same_raster(*got.pixels(), *want.pixels(), sixteen, "pixels", mode == Mode::Gray);
    if (mode == Mode::Cmyk && want.pixels()) {
      // Only the base layer was given a K plane, yet each pixel layer of a CMYK file must come
      // back with one. For the others just its presence is checked.
      ASSERT_TRUE(got.k_plane.has_value());
      if (want.k_plane) {
        // K lanes as written; the alpha of the K plane is the layer's own.
        for (uint64_t y = 0; y < d.height; y += 7)
          for (uint64_t x = 0; x < d.width; x += 5) {
            if (want.pixels()->pixel_at(x, y).a < 129) continue;
            const uint16_t k = want.k_plane->pixel_at(x, y).r;
            ASSERT_EQ(got.k_plane->pixel_at(x, y).r, sixteen ? k : through_8bit(k));
          }
      }
    }
    ASSERT_EQ(bool(got.raw), bool(want.raw));
    if (want.raw) {
      EXPECT_EQ(got.raw->name, want.raw->name);
      EXPECT_EQ(got.raw->width, want.raw->width);
      EXPECT_EQ(got.raw->height, want.raw->height);
      EXPECT_TRUE(geometry_ops_eq(got.raw->geometry, want.raw->geometry));
      EXPECT_EQ(got.raw->develop, want.raw->develop);
      EXPECT_EQ(got.raw->shot, want.raw->shot);
      // The reader leaves the key unset and returns a source that carries the fingerprint but is
      // marked as not present.
      EXPECT_EQ(got.raw->developed_key, DEVELOPED_KEY_UNSET);
      ASSERT_TRUE(got.raw->source);
      EXPECT_EQ(got.raw->source->fingerprint, want.raw->source->fingerprint);
      EXPECT_FALSE(got.raw->source->present);
    }
  }
  EXPECT_EQ(r.next_id, 6u);
  ASSERT_EQ(r.channels.size(), 1u);
  EXPECT_EQ(r.channels[0].name, "Sky");
  expect_same_plane(r.channels[0].plane, d.channels[0].plane, sixteen, "alpha channel");
  // The kept resource comes back; the writer's own blocks are not kept.
  ASSERT_FALSE(r.resources->empty());
  EXPECT_EQ(r.resources->front(), (ImageResource{4001, {1, 2, 3}}));
  // RGB and Gray documents take their profile in; Lab and CMYK keep it for the writer to replace.
  if (mode == Mode::Rgb || mode == Mode::Gray) {
    for (const ImageResource& res : *r.resources) EXPECT_NE(res.id, 1039);
  }
}

// Four modes times two depths make eight runs; the first value of the tuple is the mode, the
// second is true for 16 bits.
INSTANTIATE_TEST_SUITE_P(ModesAndDepths, PsdRoundTrip,
                         ::testing::Combine(::testing::Values(Mode::Rgb, Mode::Gray, Mode::Lab, Mode::Cmyk),
                                            ::testing::Bool()));

// The pixels are compared as well as the space, so a reader that recognised the profile but also
// converted the samples would fail.
TEST(PsdRoundTripSpace, TheDocumentsRgbSpaceComesBackFromItsProfile) {
  for (Space s : {Space::Srgb, Space::AdobeRgb, Space::ProPhoto, Space::DisplayP3}) {
    Document d;
    d.width = d.height = 4;
    d.space = s;
    d.layers.push_back(pixel_layer(1, "a", pattern(4, 4, 5, false)));
    TempFolder tmp;
    ASSERT_TRUE(psd::save_document_psd(d, tmp / "s.psd", false, std::nullopt));
    auto r = psd::read_psd(tmp / "s.psd", "x");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->document.space, s);
    expect_same_raster(*r->document.layers[0].pixels(), *d.layers[0].pixels(), false, "pixels");
  }
}

TEST(PsdRoundTripMerged, AFileWithoutLayersBecomesOneLayerFromTheMergedImage) {
  // An export of a document without layers: its merged image becomes the one layer.
  Document d;
  d.width = 5;
  d.height = 3;
  RasterRgbaF32 comp = RasterRgbaF32::filled(5, 3, RgbaF32{0.75f, 0.25f, 0.5f, 1.0f});
  comp.pixel_mut(1, 1) = RgbaF32{0.2f, 0.4f, 0.6f, 1.0f};
  TempFolder tmp;
  ASSERT_TRUE(psd::write_psd_atomic(d, &comp, nullptr, tmp / "m.psd", true));
  auto r = psd::read_psd(tmp / "m.psd", "Background");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->document.layers.size(), 1u);
  EXPECT_EQ(r->document.layers[0].name, "Background");
  const Rgba16 opaque = r->document.layers[0].pixels()->pixel_at(0, 0);
  // Each component is scaled by 65535 and rounded: 0.75 gives 49151.25, so 49151, and 0.25 gives
  // 16383.75, so 16384. 49151 is no multiple of 257, so these values also show that the merged
  // image was stored with 16 bits.
  EXPECT_EQ(opaque, (Rgba16{49151, 16384, 32768, 65535}));
  EXPECT_EQ(r->document.layers[0].pixels()->pixel_at(1, 1), (Rgba16{13107, 26214, 39321, 65535}));
}

TEST(PsdRawLayerText, LinesReadAsTheirRulesSay) {
  struct Case {
    std::string text;
    uint64_t w, h;
    uint64_t key;
  } cases[] = {
      {"size=4000 3000\nengine=24\n", 4000, 3000, DEVELOPED_KEY_UNSET},
      {"size=4000\n", 0, 0, 0},
      {"size=4000 3000 2\nengine=x\n", 0, 0, 0},
      {"size=+4000 x 3000\nengine=24\n", 4000, 3000, DEVELOPED_KEY_UNSET},
      {"size=1 2\nsize=5\n", 1, 2, 0},
  };
  // A size counts only with exactly two numbers, though a plus sign and an x between them are
  // accepted; one or three numbers leave 0 by 0. A bad size line does not wipe out an earlier good
  // one, as the last row shows. The key is unset with engine=24 and 0 when the engine line is
  // absent or not a number.
  for (const Case& c : cases) {
    const RawLayer r = psd::parse_raw_layer_text(c.text, nullptr);
    EXPECT_EQ(r.width, c.w) << c.text;
    EXPECT_EQ(r.height, c.h) << c.text;
    EXPECT_EQ(r.developed_key, c.key) << c.text;
  }
  // Spaces around the name are trimmed but the inner one stays. The unreadable geom line is
  // dropped without stopping the ones after it, hence two operations, and an unreadable iso gives
  // 0.
  const RawLayer r = psd::parse_raw_layer_text("file_name= a b \ngeom=rotate 1\ngeom=bad\ngeom=flip 0\niso=abc\n", nullptr);
  EXPECT_EQ(r.name, "a b");
  EXPECT_EQ(r.geometry.size(), 2u);
  EXPECT_EQ(r.shot.iso, 0.0f);

  // Shot values out of range are clamped; an unreadable temperature is daylight; only "1" is mono.
  struct ShotCase {
    const char* text;
    float temperature, tint, baseline;
    bool mono;
  } shots[] = {
      {"shot_tint=400\nshot_temperature=abc\nmono=true\n", 6504.0f, 150.0f, 0.0f, false},
      {"shot_temperature=100\nbaseline_ev=-9\nmono= 1 \n", 1000.0f, 0.0f, -5.0f, true},
      {"shot_temperature=90000\nshot_tint=nan\nbaseline_ev=2.5\n", 50000.0f, 0.0f, 2.5f, false},
  };
  // A tint of nan becomes 0 and not one of the limits, while 400 is cut to 150. Lines that are
  // absent leave tint and baseline at 0, and the spaces around the 1 in the second row do not
  // matter.
  for (const ShotCase& c : shots) {
    const ShotInfo s = psd::parse_raw_layer_text(c.text, nullptr).shot;
    EXPECT_EQ(s.shot_temperature, c.temperature) << c.text;
    EXPECT_EQ(s.shot_tint, c.tint) << c.text;
    EXPECT_EQ(s.baseline_ev, c.baseline) << c.text;
    EXPECT_EQ(s.mono, c.mono) << c.text;
  }
}

TEST(PsdPrivateText, GradientPartsJoinAndSplitBack) {
  MaskPart a{MaskShape{MaskShape::Linear{1, 2, 3, 4}}};
  MaskPart b{MaskShape{MaskShape::Rect{5, 6, 7, 8, 9}}};
  b.subtract = true;
  MaskPart c{MaskShape{MaskShape::Radial{1, 1, 2, 2, 0}}};
  c.invert = true;
  const std::string text = psd::gradient_mask_text({a, b, c});
  // Only the second part subtracts, so this match shows that its text ends with that line and that
  // a line of two dashes divides it from the third.
  EXPECT_NE(text.find("subtract=true\n--\n"), std::string::npos);
  const std::vector<MaskPart> back = psd::gradient_mask_parts(text);
  ASSERT_EQ(back.size(), 3u);
  EXPECT_TRUE(back[1].subtract);
  EXPECT_TRUE(back[2].invert);
  EXPECT_FALSE(back[0].invert);
  // A piece the part reader rejects is skipped; the others keep their order.
  const std::vector<MaskPart> some = psd::gradient_mask_parts("shape=linear 0 0 1 1\n--\nshape=nothing\n--\nshape=rect 1 1 2 2 0\n");
  // The rejected piece leaves no gap: the rectangle, third in the text, is at index 1 of the
  // result.
  ASSERT_EQ(some.size(), 2u);
  EXPECT_EQ(some[1].shape.tag(), 2u);
}

}  // namespace

// The file returns one layer instead of two. The scan moves to the pixel layer, the hidden state
// of the adjustment layer becomes scan_shown false, and the active index, 1 before saving, becomes
// 0 because the layer it pointed to is gone.
TEST(PsdRoundTripScan, AScanOnAnAdjustmentLayerComesBackOnThePixelLayerBelow) {
  Document d;
  d.width = d.height = 6;
  d.layers.push_back(pixel_layer(1, "scan", pattern(6, 6, 3, false)));
  Layer adj;
  adj.id = 2;
  adj.name = "film";
  adj.visible = false;
  Adjustments a;
  Scan scan;
  scan.film = ScanFilm::Portra400;
  scan.brightness = 0.5f;
  a.scan = scan;
  adj.kind = a;
  d.layers.push_back(std::move(adj));
  d.active = 1;
  d.next_id = 3;
  TempFolder tmp;
  ASSERT_TRUE(psd::save_document_psd(d, tmp / "f.psd", false, std::nullopt));
  auto r = psd::read_psd(tmp / "f.psd", "x");
  ASSERT_TRUE(r) << r.error().message;
  ASSERT_EQ(r->document.layers.size(), 1u);
  const Layer& l = r->document.layers[0];
  ASSERT_TRUE(l.scan);
  EXPECT_EQ(*l.scan, scan);
  EXPECT_FALSE(l.scan_shown);
  EXPECT_EQ(r->document.active, 0u);
}
