#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "document/document.h"
#include "raster/raster_hash.h"
#include "support/document_fixture.h"
#include "raster/raster_ops.h"

namespace {

// An independent SipHash-1-3 (zero key) to check the layer key's construction against.
uint64_t rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }
uint64_t reference_siphash13(const std::vector<uint8_t>& m) {
  uint64_t v0 = 0x736f6d6570736575ull, v1 = 0x646f72616e646f6dull, v2 = 0x6c7967656e657261ull,
           v3 = 0x7465646279746573ull;
  auto round = [&] {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  };
  size_t n = m.size(), i = 0;
  for (; i + 8 <= n; i += 8) {
    uint64_t w = 0;
    for (int k = 0; k < 8; ++k) w |= uint64_t(m[i + k]) << (8 * k);
    v3 ^= w;
    round();
    v0 ^= w;
  }
  uint64_t last = uint64_t(n & 0xff) << 56;
  for (size_t k = 0; i + k < n; ++k) last |= uint64_t(m[i + k]) << (8 * k);
  v3 ^= last;
  round();
  v0 ^= last;
  v2 ^= 0xff;
  round(); round(); round();
  return v0 ^ v1 ^ v2 ^ v3;
}

std::vector<uint8_t> words(std::initializer_list<uint64_t> ws) {
  std::vector<uint8_t> out;
  for (uint64_t w : ws)
    for (int k = 0; k < 8; ++k) out.push_back(uint8_t(w >> (8 * k)));
  return out;
}

}  // namespace

TEST(DocumentRecords, NewWithLayerAndFromFloat) {
  RasterRgbaF32 f = RasterRgbaF32::filled_rgba_f32(300, 10, RgbaF32{-0.5f, 0.5f, 1.0f, 2.0f});
  Document d = Document::from_float_raster(std::move(f), "Background");
  ASSERT_EQ(d.layers.size(), 1u);
  EXPECT_EQ(d.width, 300u);
  EXPECT_EQ(d.height, 10u);
  EXPECT_EQ(d.layers[0].id, 1u);
  EXPECT_EQ(d.next_id, 2u);
  EXPECT_EQ(d.active, 0u);
  EXPECT_EQ(d.layers[0].name, "Background");
  EXPECT_TRUE(d.resources && d.resources->empty());
  EXPECT_FALSE(d.cache);
  EXPECT_EQ(d.mode, Mode::Rgb);
  EXPECT_EQ(d.space, Space::Srgb);
  Rgba16 p = d.layers[0].pixels()->pixel_at(299, 9);
  EXPECT_EQ(p, (Rgba16{0, 32768, 65535, 65535}));
  // Slots that shared a float tile share the converted tile.
  EXPECT_TRUE(d.layers[0].pixels()->tiles[0].same_buffer(d.layers[0].pixels()->tiles[1]));
}

TEST(DocumentRecords, CloneSharesTilesAndDeepCopiesRawState) {
  Document d = doc_test::tree({{1, 'p', {}}, {2, 'a', {}}}, 300, 300);
  d.layers[0].mask = RasterU16::new_constant_plane(300, 300, 65535);
  d.layers[0].raw = RawLayer{};
  d.layers[0].raw->develop.exposure = 1.0f;
  d.channels.push_back(Channel{"Alpha 1", RasterU16::new_constant_plane(300, 300, 0)});
  Document c = d.clone();
  EXPECT_TRUE(c.layers[0].pixels()->tiles[0].same_buffer(d.layers[0].pixels()->tiles[0]));
  EXPECT_TRUE(c.layers[0].mask->tiles[0].same_buffer(d.layers[0].mask->tiles[0]));
  EXPECT_TRUE(c.channels[0].plane.tiles[0].same_buffer(d.channels[0].plane.tiles[0]));
  EXPECT_EQ(c.resources, d.resources);
  EXPECT_NE(c.layers[0].raw.get(), d.layers[0].raw.get());
  c.layers[0].raw->develop.exposure = 2.0f;
  EXPECT_EQ(d.layers[0].raw->develop.exposure, 1.0f);
  // A write to the clone copies only the written tile.
  c.layers[0].pixels()->pixel_mut(0, 0) = Rgba16{1, 1, 1, 1};
  EXPECT_FALSE(c.layers[0].pixels()->tiles[0].same_buffer(d.layers[0].pixels()->tiles[0]));
  EXPECT_TRUE(c.layers[0].pixels()->tiles[1].same_buffer(d.layers[0].pixels()->tiles[1]));
  EXPECT_EQ(d.layers[0].pixels()->pixel_at(0, 0), (Rgba16{1000, 2000, 3000, 65535}));
}

// Copies of a document share their adjustment layers' settings until one copy changes them, and a layer record
// stays small: a document of thousands of layers once copied two kilobytes of settings per layer, whatever its
// kind, each time a view began.
TEST(DocumentRecords, ClonesShareAdjustmentSettingsUntilOneChangesThem) {
  EXPECT_LE(sizeof(Layer), 512u);
  Document d = doc_test::tree({{1, 'p', {}}, {2, 'a', {}}}, 300, 300);
  d.layers[1].adjustments()->exposure = 0.5f;
  const Document c = d.clone();
  const Document& dc = d;
  EXPECT_EQ(c.layers[1].adjustments(), dc.layers[1].adjustments());
  d.layers[1].adjustments()->exposure = 1.5f;
  EXPECT_NE(c.layers[1].adjustments(), dc.layers[1].adjustments());
  EXPECT_EQ(c.layers[1].adjustments()->exposure, 0.5f);
  EXPECT_EQ(dc.layers[1].adjustments()->exposure, 1.5f);
  // Settings assigned whole behave as values.
  Layer l = c.layers[1];
  l.kind = Adjustments{};
  EXPECT_EQ(l.adjustments()->exposure, 0.0f);
  EXPECT_EQ(c.layers[1].adjustments()->exposure, 0.5f);
}

TEST(DocumentRecords, ContentKey) {
  Document d = doc_test::tree({{1, 'a', {}}, {2, 'a', {}}, {3, 'p', {}}}, 600, 300);
  // Three absent values: three zero words.
  uint64_t absent = reference_siphash13(words({0, 0, 0}));
  EXPECT_EQ(Layer::content_key(d.layers[0]), absent);
  EXPECT_EQ(Layer::content_key(d.layers[1]), absent);

  Layer& px = d.layers[2];
  px.mask = RasterU16::new_constant_plane(600, 300, 65535);
  uint64_t expected =
      reference_siphash13(words({1, px.pixels()->fingerprint(), 0, 1, px.mask->fingerprint()}));
  EXPECT_EQ(Layer::content_key(px), expected);

  uint64_t before = Layer::content_key(px);
  Layer copy = px.clone();
  EXPECT_EQ(Layer::content_key(copy), before);  // same tiles, same key
  px.mask->pixel_mut(599, 0) = 0;             // one mask tile replaced
  EXPECT_NE(Layer::content_key(px), before);
  EXPECT_EQ(Layer::content_key(copy), before);
}

TEST(DocumentRecords, Resolution) {
  struct Case {
    float ppi;
    uint32_t fixed;
  };
  for (Case c : {Case{72.0f, 72u * 65536u}, Case{0.0f, 65536u}, Case{-5.0f, 65536u}, Case{40000.0f, 1966080000u},
                 Case{300.5f, 19693568u}}) {
    SCOPED_TRACE(c.ppi);
    auto b = resolution_info(c.ppi);
    uint32_t h = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    uint32_t v = uint32_t(b[8]) << 24 | uint32_t(b[9]) << 16 | uint32_t(b[10]) << 8 | b[11];
    EXPECT_EQ(h, c.fixed);
    EXPECT_EQ(v, c.fixed);
    for (size_t at : {4, 6, 12, 14}) EXPECT_EQ(b[at] << 8 | b[at + 1], 1) << at;
  }

  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(4, 4, {}), "x");
  ImageResource::make_mut(d).push_back(ImageResource{1000, {1, 2}});
  Document snapshot = d.clone();
  d.set_resolution(300.0f);
  ASSERT_EQ(d.resources->size(), 2u);
  EXPECT_EQ(snapshot.resources->size(), 1u);  // the shared list stays as it was
  d.set_resolution(150.0f);
  ASSERT_EQ(d.resources->size(), 2u);  // replaced in place
  EXPECT_EQ((*d.resources)[0].id, 1000);
  EXPECT_EQ((*d.resources)[1].id, 1005);
  auto b = resolution_info(150.0f);
  EXPECT_EQ((*d.resources)[1].data, std::vector<uint8_t>(b.begin(), b.end()));
}

TEST(DocumentRecords, TextForms) {
  EXPECT_STREQ(blend_mode_text(BlendMode::Normal), "Normal");
  EXPECT_STREQ(blend_mode_text(BlendMode::LinearDodge), "LinearDodge");
  EXPECT_STREQ(blend_mode_text(BlendMode::Luminosity), "Luminosity");
  EXPECT_STREQ(blend_mode_key(BlendMode::ColorBurn), "blend.color_burn");
  EXPECT_EQ(static_cast<int>(BlendMode::Luminosity), 25);
  EXPECT_EQ(group_text(Group{true, false}), "Group { pass_through: true, collapsed: false }");
  EXPECT_EQ(parent_text(std::nullopt), "None");
  EXPECT_EQ(parent_text(uint64_t{12}), "Some(12)");
}

TEST(DocumentRecords, InsertFitsRastersCentred) {
  // 100 x 50 into 101 x 51: offsets truncate to (0, 0).
  Document small = doc_test::tree({{1, 'p', {}}}, 101, 51);
  RasterRgba16 src = from_fn<Rgba16>(100, 50, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{uint16_t(x), uint16_t(y), 0, 65535};
  });
  Layer l;
  l.id = 1;
  l.kind = src;
  l.raw = RawLayer{};
  l.mask = RasterU16::new_constant_plane(100, 50, 0);
  small.insert_layers({l}, Mode::Rgb, Space::Srgb);
  const Layer& in = small.layers.back();
  EXPECT_EQ(in.pixels()->width, 101u);
  EXPECT_EQ(in.pixels()->pixel_at(0, 0), (Rgba16{0, 0, 0, 65535}));
  EXPECT_EQ(in.pixels()->pixel_at(99, 49), (Rgba16{99, 49, 0, 65535}));
  EXPECT_EQ(in.pixels()->pixel_at(100, 50), (Rgba16{0, 0, 0, 0}));
  EXPECT_EQ(in.mask->pixel_at(100, 50), 65535);  // outside the placed mask: shown
  EXPECT_EQ(in.mask->pixel_at(0, 0), 0);
  EXPECT_FALSE(in.raw);  // resized: its development no longer fits

  // 102 x 52 into 100 x 50: one pixel cropped on every side.
  Document big = doc_test::tree({{1, 'p', {}}}, 100, 50);
  Layer l2;
  l2.id = 1;
  l2.kind = from_fn<Rgba16>(102, 52, Rgba16{}, [](uint64_t x, uint64_t y) {
    return Rgba16{uint16_t(x), uint16_t(y), 0, 65535};
  });
  big.insert_layers({l2}, Mode::Rgb, Space::Srgb);
  EXPECT_EQ(big.layers.back().pixels()->pixel_at(0, 0), (Rgba16{1, 1, 0, 65535}));
  EXPECT_EQ(big.layers.back().pixels()->pixel_at(99, 49), (Rgba16{100, 50, 0, 65535}));

  // Same size: shared unchanged.
  Document same = doc_test::tree({{1, 'p', {}}}, 100, 50);
  Layer l3 = big.layers.back().clone();
  same.insert_layers({l3}, Mode::Rgb, Space::Srgb);
  EXPECT_TRUE(same.layers.back().pixels()->tiles[0].same_buffer(big.layers.back().pixels()->tiles[0]));
}

TEST(DocumentRecords, InsertConvertsLayersToTheDocumentsMode) {
  // A gray layer (the gray value in all three lanes) imported into an RGB document comes out neutral RGB,
  // converted exactly as the layer conversion does it; into a document of its own mode it is shared as it is.
  Layer g;
  g.id = 7;
  g.kind = RasterRgba16::filled_rgba16(10, 10, {30000, 30000, 30000, 65535});
  Layer expected = g.clone();
  expected.convert_mode(Mode::Gray, Space::Srgb, Mode::Rgb, Space::Srgb);

  Document rgb = doc_test::tree({{1, 'p', {}}}, 10, 10);
  rgb.insert_layers({g}, Mode::Gray, Space::Srgb);
  const Rgba16 got = rgb.layers.back().pixels()->pixel_at(3, 3);
  EXPECT_EQ(got, expected.pixels()->pixel_at(3, 3));
  EXPECT_NE(got.r, 30000) << "the gray encoding is not RGB";
  EXPECT_EQ(got.r, got.g);
  EXPECT_EQ(got.g, got.b);

  Document gray = doc_test::tree({{1, 'p', {}}}, 10, 10);
  gray.mode = Mode::Gray;
  gray.insert_layers({g}, Mode::Gray, Space::Srgb);
  EXPECT_TRUE(gray.layers.back().pixels()->tiles[0].same_buffer(g.pixels()->tiles[0]));
}

TEST(DocumentRecords, DevelopKeyIsStable) {
  RawLayer r;
  uint64_t k = develop_key(r, Mode::Rgb, Space::ProPhoto, 6000, 4000);
  EXPECT_EQ(k, develop_key(r, Mode::Rgb, Space::ProPhoto, 6000, 4000));
  // Pinned: a key must not change between runs or builds, or stored keys would stop matching.
  EXPECT_EQ(k, 0x80721d4fc3f3fd19ull) << std::hex << k;
  EXPECT_NE(k, develop_key(r, Mode::Rgb, Space::ProPhoto, 2560, 1707));
  EXPECT_NE(k, develop_key(r, Mode::Gray, Space::ProPhoto, 6000, 4000));
  RawLayer r2 = r;
  r2.develop.exposure = 0.5f;
  EXPECT_NE(k, develop_key(r2, Mode::Rgb, Space::ProPhoto, 6000, 4000));
  RawLayer r3 = r;
  r3.geometry.push_back(GeomOp::rotate(true));
  EXPECT_NE(k, develop_key(r3, Mode::Rgb, Space::ProPhoto, 6000, 4000));
  // Settings that are not part of the development (the source, the shown key) do not change it.
  RawLayer r4 = r;
  r4.developed_key = 7;
  r4.name = "other.dng";
  EXPECT_EQ(k, develop_key(r4, Mode::Rgb, Space::ProPhoto, 6000, 4000));
}

TEST(DocumentRecords, DevelopKeyHashesTheTextForms) {
  RawLayer r;
  r.develop.exposure = 1.5f;
  r.develop.defringe.view = true;
  r.geometry = {GeomOp::rotate(true), GeomOp::crop_rect(0, 0, 30, 20)};
  // The engine number, the settings text, the fringe view, each edit's line, mode and space names, the size.
  std::string bytes{24, 0, 0, 0};
  bytes += r.develop.to_text() + '\xFF';
  bytes += '\x01';
  bytes += "rotate 1\xFF" "crop 0 0 30 20\xFF" "LabDisplayP3\xFF";
  for (uint64_t v : {uint64_t{640}, uint64_t{480}})
    for (int i = 0; i < 8; ++i) bytes += static_cast<char>(v >> (8 * i));
  const uint64_t want = raster_detail::siphash13(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(develop_key(r, Mode::Lab, Space::DisplayP3, 640, 480), want);
  // The view flag is not in the text, yet it changes the pixels and so the key.
  RawLayer hidden = r;
  hidden.develop.defringe.view = false;
  EXPECT_NE(develop_key(hidden, Mode::Lab, Space::DisplayP3, 640, 480), want);

  // Another thread, with its own remembered keys, gets the same key.
  uint64_t other = 0;
  std::thread([&] { other = develop_key(r, Mode::Lab, Space::DisplayP3, 640, 480); }).join();
  EXPECT_EQ(other, want);
  // After thirteen other settings the first key is computed again, and comes out the same.
  for (int i = 0; i < 13; ++i) {
    RawLayer x = r;
    x.develop.tint = static_cast<float>(i + 1);
    develop_key(x, Mode::Lab, Space::DisplayP3, 640, 480);
  }
  EXPECT_EQ(develop_key(r, Mode::Lab, Space::DisplayP3, 640, 480), want);
  // A remembered key is found only for exactly equal settings.
  RawLayer nudged = r;
  nudged.develop.exposure = std::nextafter(1.5f, 2.0f);
  EXPECT_NE(develop_key(nudged, Mode::Lab, Space::DisplayP3, 640, 480), want);
}

TEST(DocumentRecords, ReduceLayer) {
  Document d = doc_test::tree({{1, 'p', {}}, {2, 'g', {}}}, 512, 256);
  d.layers[1].mask = RasterU16::new_constant_plane(512, 256, 65535);
  // A group: an unchanged copy apart from its mask.
  Layer g = reduce_layer(256, 128, d, d.layers[1]);
  EXPECT_TRUE(g.is_group());
  EXPECT_EQ(g.mask->width, 256u);
  EXPECT_EQ(g.mask->pixel_at(255, 127), 65535);
  EXPECT_EQ(g.name, d.layers[1].name);

  Layer& px = d.layers[0];
  px.raw = RawLayer{};
  px.raw->source = std::make_shared<RawSource>();
  // Key of the full size: current, so the reduction counts as current at the reduced size.
  px.raw->developed_key = develop_key(*px.raw, d.mode, d.space, 512, 256);
  Layer r = reduce_layer(256, 128, d, px);
  EXPECT_EQ(r.raw->developed_key, develop_key(*px.raw, d.mode, d.space, 256, 128));
  EXPECT_EQ(r.pixels()->pixel_at(10, 10), (Rgba16{1000, 2000, 3000, 65535}));
  // A key of another size is left alone.
  px.raw->developed_key = develop_key(*px.raw, d.mode, d.space, 100, 100);
  EXPECT_EQ(reduce_layer(256, 128, d, px).raw->developed_key, px.raw->developed_key);
  px.raw->developed_key = DEVELOPED_KEY_UNSET;
  EXPECT_EQ(reduce_layer(256, 128, d, px).raw->developed_key, develop_key(*px.raw, d.mode, d.space, 256, 128));
}

TEST(DocumentRecords, MissingKPlaneIsMadeFromThePixels) {
  Document d = doc_test::tree({{1, 'p', {}}, {2, 'g', {}}}, 600, 300);
  RasterRgba16& px = *d.layers[0].pixels();
  px.pixel_mut(599, 0) = Rgba16{1, 2, 3, 4000};
  auto pair = d.layers[0].pixels_and_k_plane_mut();
  ASSERT_TRUE(pair);
  const RasterRgba16& k = *pair->second;
  EXPECT_EQ(k.pixel_at(599, 0), (Rgba16{65535, 65535, 65535, 4000}));
  EXPECT_EQ(k.pixel_at(0, 0), (Rgba16{65535, 65535, 65535, 65535}));
  // Shares exactly where the pixels share: slots 0, 1 and 3..5 hold one pixel tile, slot 2 its own.
  EXPECT_TRUE(k.tiles[0].same_buffer(k.tiles[4]));
  EXPECT_FALSE(k.tiles[0].same_buffer(k.tiles[2]));
  EXPECT_FALSE(d.layers[1].pixels_and_k_plane_mut());
}
