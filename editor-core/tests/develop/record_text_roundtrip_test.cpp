// Random records through their texts: a preset file and a sidecar read back as written, and a text read and
// written again no longer changes.
#include <gtest/gtest.h>

#include <random>

#include "develop/preset.h"
#include "develop/sidecar.h"

namespace {

// One engine feeds every draw, so with a fixed seed a failing round comes back on the next run.
// Adding or reordering a draw shifts all the values after it.
struct Gen {
  std::mt19937_64 rng;
  explicit Gen(uint64_t seed) : rng(seed) {}
  // Both ends are included: u(1) is a coin toss, and a loop starting at u(3) runs 0 to 3 times.
  uint64_t u(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n)(rng); }
  std::string text(bool line_breaks) {
    // Each piece is complete UTF-8, so any joining stays valid text while mixing in separators,
    // escapes, section names and unusual spaces.
    static const char* const PIECES[] = {"a", "Z", " ", "\t", "=", ":", ";", "%", "%20", "\\", "\xC3\xB1", "\xC2\xA0",
                                         "\xE2\x80\x83", "e\xCC\x81", "[develop]", "\r", "\n", "\r\r", "1", "-"};
    std::string s;
    for (size_t i = u(10); i > 0; --i) {
      const char* p = PIECES[u(std::size(PIECES) - 1)];
      if (!line_breaks && (std::string_view(p) == "\n" || std::string_view(p) == "\r" || std::string_view(p) == "\r\r"))
        continue;
      s += p;
    }
    return s;
  }
  float f(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }

  Develop develop() {
    Develop d;
    d.exposure = f(-5, 5);
    d.temperature = static_cast<float>(2000 + u(13000));
    // About half the draws land at or just below zero: u(3) = 2 gives -0.00002 and u(3) = 0 gives
    // negative zero, where printing and range handling are most delicate.
    d.defringe.purple.hue = f(-1, 1) < 0 ? -0.00001f * static_cast<float>(u(3)) : f(0, 360);
    std::vector<rawmask::Mask> masks;
    for (size_t i = u(3); i > 0; --i) {
      rawmask::Mask m;
      m.name = text(true);
      m.amount = f(0, 1);
      // u(14) can return 14, so values needs at least 15 entries.
      m.local.values[u(14)] = f(-100, 100);
      masks.push_back(m);
    }
    // Without masks the list stays null, which is why the sidecar test checks the pointer before
    // asking for a size.
    if (!masks.empty()) d.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::move(masks));
    return d;
  }
};

}  // namespace

TEST(RecordTexts, RandomPresetsReadBackAsWritten) {
  Gen g(99);
  for (int i = 0; i < 300; ++i) {
    const PresetKind kind = g.u(1) ? PresetKind::Edit : PresetKind::Develop;
    std::vector<uint8_t> groups;
    for (size_t k = g.u(5); k > 0; --k) groups.push_back(static_cast<uint8_t>(g.u(15)));
    std::string body;
    for (size_t k = g.u(4); k > 0; --k) body += g.text(false) + (g.u(1) ? "\r\n" : "\n");
    // The expected stem and groups have already been through the same clean-up helpers, so the
    // preset must come back exactly equal. The "x" keeps an ordinary letter in the name whatever
    // the random parts hold.
    PresetFile p{preset_file_stem(g.text(true) + "x" + g.text(true)), filter_preset_groups(kind, groups), body, kind};
    PresetRead r = read_preset_text(preset_file_text(p));
    ASSERT_TRUE(r.preset) << preset_file_text(p);
    EXPECT_EQ(*r.preset, p) << preset_file_text(p);
  }
}

// Ratings up to 9 and sizes up to 2000000 exceed what a sidecar keeps, so the first read may
// change the record. Only from then on must record and text stay the same.
TEST(RecordTexts, RandomSidecarsSettleAfterOnePass) {
  Gen g(5);
  for (int i = 0; i < 300; ++i) {
    PhotoSidecar s;
    s.fingerprint = std::to_string(g.u(1 << 30)) + " 0123456789abcdef";
    s.label = g.text(true);
    s.rating = static_cast<uint8_t>(g.u(9));
    s.width = g.u(2000000);
    s.height = g.u(2000000);
    s.develop = g.develop();
    if (g.u(1)) s.geometry.push_back(GeomOp::rotate(g.u(1)));
    if (g.u(1)) s.geometry.push_back(GeomOp::crop_rect(g.u(100), g.u(100), 100 + g.u(100), 100 + g.u(100)));
    const std::string t1 = sidecar_text(s, g.text(true), g.u(4000000000));
    auto r1 = parse_sidecar(t1);
    ASSERT_TRUE(r1 && r1->has_develop) << t1;
    // Mask names and the development survive exactly.
    EXPECT_EQ(r1->sidecar.develop.to_text(), Develop::parse(s.develop.to_text()).to_text());
    ASSERT_EQ(r1->sidecar.develop.masks.list ? r1->sidecar.develop.masks.list->size() : 0u,
              s.develop.masks.list ? s.develop.masks.list->size() : 0u);
    for (size_t k = 0; s.develop.masks.list && k < s.develop.masks.list->size(); ++k)
      EXPECT_EQ((*r1->sidecar.develop.masks.list)[k].name, (*s.develop.masks.list)[k].name);
    // File name and time are fixed here and in the last check, so the two texts can differ only
    // through the record.
    const std::string t2 = sidecar_text(r1->sidecar, "photo", 0);
    auto r2 = parse_sidecar(t2);
    ASSERT_TRUE(r2);
    EXPECT_EQ(r2->sidecar, r1->sidecar) << t2;
    EXPECT_EQ(sidecar_text(r2->sidecar, "photo", 0), t2);
  }
}
