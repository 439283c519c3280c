// The grading qualifier fitted to picked colours and widened by more of them.
#include <gtest/gtest.h>

#include "adjust/qualifier_fit.h"

namespace {

TEST(QualifierFit, FromSamples) {
  // Two equal chromas at 350 and 10 degrees meet at 0, not 180.
  Qualifier q = qualifier_from_samples({{0.5f, 0.1f, 350}, {0.5f, 0.1f, 10}});
  EXPECT_TRUE(q.hue < 1e-3f || q.hue > 360 - 1e-3f) << q.hue;
  EXPECT_NEAR(q.hue_width, 16, 1e-3f);
  EXPECT_TRUE(q.on);
  EXPECT_FALSE(q.invert);
  EXPECT_EQ(q.soft, 0.35f);
  // One sample: the minimum half-width and ranges of the margin either side.
  q = qualifier_from_samples({{0.5f, 0.15f, 120}});
  EXPECT_NEAR(q.hue, 120, 1e-3f);
  EXPECT_EQ(q.hue_width, 8);
  EXPECT_NEAR(q.chroma[0], 0.38f, 1e-5f);
  EXPECT_NEAR(q.chroma[1], 0.62f, 1e-5f);
  EXPECT_NEAR(q.lum[0], 0.38f, 1e-5f);
  EXPECT_NEAR(q.lum[1], 0.62f, 1e-5f);
  // Greys: every hue, only lightness and chroma ranges; a strong chroma clamps at 1.
  q = qualifier_from_samples({{0.2f, 0.01f, 30}, {0.9f, 0.005f, 250}});
  EXPECT_EQ(q.hue_width, 180);
  EXPECT_NEAR(q.lum[0], 0.08f, 1e-5f);
  EXPECT_NEAR(q.lum[1], 1.0f, 1e-5f);
  EXPECT_EQ(qualifier_from_samples({{0.5f, 0.4f, 30}}).chroma[1], 1.0f);
  // No samples: every colour, switched on.
  q = qualifier_from_samples({});
  EXPECT_TRUE(q.on);
  EXPECT_EQ(q.hue_width, 180);
  EXPECT_EQ(q.hue, 40);
}

TEST(QualifierFit, ExtendWidensTheArc) {
  Qualifier base = qualifier_from_samples({{0.5f, 0.1f, 180}});
  base.hue = 180;
  base.hue_width = 20;
  base.chroma = {0.3f, 0.5f};
  base.lum = {0.3f, 0.6f};
  base.soft = 0.6f;
  base.invert = true;
  // Shift at 200 onto 180 +- 20: the gathered hues 166, 194 and 200 give the arc 166..200.
  Qualifier q = base;
  qualifier_add_samples(q, {{0.5f, 0.1f, 200}});
  EXPECT_NEAR(q.hue, 183, 1e-3f);
  EXPECT_NEAR(q.hue_width, 23, 1e-3f);
  EXPECT_EQ(q.soft, 0.6f);
  EXPECT_TRUE(q.invert && q.on);
  // The ranges without margins (0.42..0.38 chroma, 0.42..0.48 lightness) stretched over C/0.3 = 0.333, L 0.5,
  // and given their margins again.
  EXPECT_NEAR(q.chroma[0], 0.1f / 0.3f - 0.12f, 1e-5f);
  EXPECT_NEAR(q.chroma[1], 0.5f, 1e-5f);
  EXPECT_NEAR(q.lum[0], 0.3f, 1e-5f);
  EXPECT_NEAR(q.lum[1], 0.62f, 1e-5f);
  // Across 0 degrees the arc takes the short way round.
  Qualifier red = base;
  red.hue = 350;
  red.hue_width = 16;
  Qualifier r = red;
  qualifier_add_samples(r, {{0.5f, 0.1f, 20}});
  // Gathered 340, 0 (the range without its margin) and 20: the arc 340..20 round 0.
  EXPECT_TRUE(r.hue < 1e-3f || r.hue > 360 - 1e-3f) << r.hue;
  EXPECT_NEAR(r.hue_width, 26, 1e-3f);
  // Every hue stays every hue; only the ranges widen.
  Qualifier all = base;
  all.hue_width = 180;
  Qualifier a = all;
  qualifier_add_samples(a, {{0.95f, 0.1f, 90}});
  EXPECT_EQ(a.hue, all.hue);
  EXPECT_EQ(a.hue_width, 180);
  EXPECT_NEAR(a.lum[1], 1.0f, 1e-5f);
  // A qualifier that is off is replaced as a plain pick would.
  Qualifier off = base;
  off.on = false;
  Qualifier o = off;
  qualifier_add_samples(o, {{0.5f, 0.15f, 120}});
  EXPECT_NEAR(o.hue, 120, 1e-3f);
  EXPECT_EQ(o.hue_width, 8);
  EXPECT_EQ(o.soft, 0.35f);
  EXPECT_FALSE(o.invert);
}

}  // namespace
