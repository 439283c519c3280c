// The CPU composite: the walk's rules on one-pixel-per-case documents, where the expected values can be
// worked out by hand.
#include <gtest/gtest.h>

#include <cmath>

#include "document/composite_cpu.h"
#include "document/composite_walk.h"

namespace {

Rgba16 px(float r, float g, float b, float a) {
  auto q = [](float v) { return uint16_t(v * 65535.0f + 0.5f); };
  return {q(r), q(g), q(b), q(a)};
}

struct Doc {
  Document d;
  Doc() {
    d.width = 3;
    d.height = 2;
  }
  Layer& add(Rgba16 colour, BlendMode m = BlendMode::Normal, float opacity = 1.0f) {
    Layer l;
    l.id = d.next_id++;
    l.kind = RasterRgba16::filled_rgba16(3, 2, colour);
    l.blend = m;
    l.opacity = opacity;
    d.layers.push_back(std::move(l));
    return d.layers.back();
  }
  Layer& group(size_t n, bool pass, float opacity = 1.0f) {
    Layer g;
    g.id = d.next_id++;
    g.kind = Group{pass, false};
    g.opacity = opacity;
    for (size_t i = d.layers.size() - n; i < d.layers.size(); ++i)
      if (!d.layers[i].parent) d.layers[i].parent = g.id;
    d.layers.push_back(std::move(g));
    return d.layers.back();
  }
  RgbaF32 at(uint64_t x = 0, uint64_t y = 0) const {
    auto c = document::composite_tiles(d, 0, d.layers.size());
    EXPECT_TRUE(c.has_value());
    return c ? c->image.pixel_at(x, y) : RgbaF32{};
  }
};

void expect_near(RgbaF32 a, RgbaF32 b) {
  for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 2e-5f) << k;
}

TEST(CpuComposite, LayersGroupsAndClippingFollowTheWalk) {
  {  // Over a transparent backdrop the source colour stays, with alpha = source alpha x amount.
    Doc t;
    t.add(px(0.2f, 0.4f, 0.6f, 0.5f), BlendMode::Multiply, 0.5f);
    expect_near(t.at(), {0.2f, 0.4f, 0.6f, 0.25f});
  }
  {  // A pass-through group at opacity 1 without a mask is its children drawn on the backdrop.
    Doc t;
    t.add(px(0.8f, 0.6f, 0.4f, 1));
    t.add(px(0.5f, 0.5f, 0.5f, 1), BlendMode::Multiply);
    t.group(1, true);
    expect_near(t.at(), {0.4f, 0.3f, 0.2f, 1});
    // Isolated, the Multiply has nothing below it inside the group.
    t.d.layers.back().kind = Group{false, false};
    expect_near(t.at(), {0.5f, 0.5f, 0.5f, 1});
    // Passing through at half opacity: the premultiplied mix halfway between backdrop and result.
    t.d.layers.back().kind = Group{true, false};
    t.d.layers.back().opacity = 0.5f;
    expect_near(t.at(), {0.6f, 0.45f, 0.3f, 1});
  }
  {  // A clip group takes the base's coverage: the clipped layer adds nothing outside the base.
    Doc t;
    t.add(px(0, 0, 1, 0.5f));
    t.add(px(1, 0, 0, 1)).clipped = true;
    expect_near(t.at(), {1, 0, 0, 0.5f});
    // A hidden base hides its clipped layers.
    t.d.layers[0].visible = false;
    expect_near(t.at(), {0, 0, 0, 0});
  }
  {  // A clipped layer first in its list is composited unclipped and is the base of the next, whose
     // coverage is the base's alpha: red at 0.5 over green at 0.5.
    Doc t;
    t.add(px(0, 1, 0, 0.5f)).clipped = true;
    t.add(px(1, 0, 0, 1)).clipped = true;
    expect_near(t.at(), {2.0f / 3, 1.0f / 3, 0, 0.75f});
  }
  {  // Layers of another size give no composite.
    Doc t;
    t.add(px(0, 0, 0, 1)).mask = RasterU16::new_constant_plane(2, 2, 65535);
    EXPECT_FALSE(document::composite_tiles(t.d, 0, 1).has_value());
    // A disabled mask is not compared.
    t.d.layers[0].mask_enabled = false;
    EXPECT_TRUE(document::composite_tiles(t.d, 0, 1).has_value());
  }
}

TEST(CpuComposite, LayerEntriesNestGroupsBottomToTop) {
  Doc t;
  t.add(px(0, 0, 0, 1));                         // 0
  t.add(px(0, 0, 0, 1));                         // 1
  t.add(px(0, 0, 0, 1));                         // 2
  t.group(1, false);                             // 3 holds 2
  t.group(3, false);                             // 4 holds 1 and group 3
  auto e = document::layer_entries(t.d, 0, 5);
  ASSERT_EQ(e.size(), 2u);
  EXPECT_EQ(e[0].index, 0u);
  ASSERT_TRUE(e[1].group);
  EXPECT_EQ(e[1].index, 4u);
  ASSERT_EQ(e[1].children.size(), 2u);
  EXPECT_EQ(e[1].children[0].index, 1u);
  EXPECT_TRUE(e[1].children[1].group);
  EXPECT_EQ(e[1].children[1].children[0].index, 2u);
  // A range that starts inside a group keeps only the members within it.
  auto part = document::layer_entries(t.d, 2, 5);
  ASSERT_EQ(part.size(), 1u);
  ASSERT_EQ(part[0].children.size(), 1u);
  EXPECT_EQ(part[0].children[0].index, 3u);
}

}  // namespace

namespace {

// A document larger than one tile: noisy layers, a group, a clipped layer, an adjustment whose mask is smaller
// than the document, and on top a film.
Document film_document(float strength, FilmStock stock) {
  Document d;
  d.width = 300;
  d.height = 270;
  auto layer = [&](uint32_t seed, BlendMode m, float opacity) -> Layer& {
    RasterRgba16 r = RasterRgba16::filled_rgba16(d.width, d.height, Rgba16{});
    for (uint64_t y = 0; y < d.height; ++y)
      for (uint64_t x = 0; x < d.width; ++x) {
        uint32_t h = uint32_t(x) * 0x8DA6B343u ^ uint32_t(y) * 0xD8163841u ^ seed * 0xCB1AB31Fu;
        h ^= h >> 13;
        h *= 0x5BD1E995u;
        r.pixel_mut(x, y) = {uint16_t(x * 218), uint16_t(h), uint16_t(y * 242), uint16_t((x + y) % 3 ? 65535 : h >> 16)};
      }
    Layer l;
    l.id = d.next_id++;
    l.kind = std::move(r);
    l.blend = m;
    l.opacity = opacity;
    d.layers.push_back(std::move(l));
    return d.layers.back();
  };
  layer(1, BlendMode::Normal, 1.0f);
  layer(2, BlendMode::Multiply, 0.7f);
  layer(3, BlendMode::Screen, 0.5f).clipped = true;
  Layer g;
  g.id = d.next_id++;
  g.kind = Group{false, false};
  d.layers[1].parent = d.layers[2].parent = g.id;
  g.mask = RasterU16::new_constant_plane(d.width, d.height, 40000);
  d.layers.push_back(std::move(g));
  Adjustments exposure;
  exposure.exposure = 0.5f;
  Layer a;
  a.id = d.next_id++;
  a.kind = exposure;
  a.mask = RasterU16::new_constant_plane(200, 100, 50000);
  d.layers.push_back(std::move(a));
  Adjustments f;
  f.film.stock = stock;
  f.film.strength = strength;
  Layer fl;
  fl.id = d.next_id++;
  fl.kind = f;
  d.layers.push_back(std::move(fl));
  return d;
}

float largest_difference(const RasterRgbaF32& a, const RasterRgbaF32& b) {
  float m = 0.0f;
  for (uint64_t y = 0; y < a.height; ++y)
    for (uint64_t x = 0; x < a.width; ++x)
      for (int k = 0; k < 4; ++k) m = std::max(m, std::fabs(a.pixel_at(x, y)[k] - b.pixel_at(x, y)[k]));
  return m;
}

TEST(CpuComposite, AFilmWalksTheWholeDocumentAndActsThere) {
  // At strength 0 the film gives back its toned backdrop, so walking the whole document at once (as a film
  // needs) must give exactly what the tile-by-tile walk gives without the film.
  Document d = film_document(0.0f, FilmStock::Portra400);
  const auto with = document::composite_tiles(d, 0, d.layers.size());
  const auto without = document::composite_tiles(d, 0, d.layers.size() - 1);
  ASSERT_TRUE(with && without);
  EXPECT_EQ(largest_difference(with->image, without->image), 0.0f);

  // At full strength it acts; a black-and-white film gives equal channels everywhere.
  d = film_document(1.0f, FilmStock::TriX400);
  const auto bw = document::composite_tiles(d, 0, d.layers.size());
  ASSERT_TRUE(bw);
  EXPECT_GT(largest_difference(bw->image, without->image), 0.05f);
  for (uint64_t y = 0; y < d.height; y += 7)
    for (uint64_t x = 0; x < d.width; x += 5) {
      const RgbaF32 p = bw->image.pixel_at(x, y);
      if (p.a <= 0.0f) continue;  // no backdrop: nothing to develop
      ASSERT_TRUE(std::isfinite(p.r)) << x << ", " << y;
      // Equal prints, mixed in at full amount (b + (a - b) rounds in the last bit).
      ASSERT_NEAR(p.r, p.g, 1e-6f) << x << ", " << y;
      ASSERT_NEAR(p.r, p.b, 1e-6f) << x << ", " << y;
    }
}

}  // namespace
