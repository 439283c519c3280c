#include "kit/theme.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <string>
#include <vector>

#include <imgui_freetype.h>

#include "headless_ui.h"
#include "kit/toasts.h"
#include "shell/embedded_assets.h"

// Names in other scripts get their glyphs from the fallback font, in every baked family, once asked for; text
// the fonts already hold asks for nothing.
TEST(ThemeGlyphs, OtherScriptsAreBakedWhenAsked) {
  HeadlessUi ui(ImVec2(800, 600));
  theme::install();
  theme::want_glyphs("photo-1.jpg \xe2\x8f\x8e \xef\xbf\xbd \xc3\xa9t\xc3\xa9");  // line mark, replacement, Latin
  EXPECT_FALSE(theme::fonts_outdated());
  for (ImFont* f : {theme::font(theme::TextStyle::Body), theme::semibold(16)}) {
    EXPECT_NE(f->FindGlyphNoFallback(0x23CE), nullptr);
    EXPECT_NE(f->FindGlyphNoFallback(0xFFFD), nullptr);
  }
  // 写真 (Chinese/Japanese), 사진 (Korean), фото (Cyrillic), かな
  const std::string names = "\xe5\x86\x99\xe7\x9c\x9f \xec\x82\xac\xec\xa7\x84 \xd1\x84\xd0\xbe\xd1\x82\xd0\xbe "
                            "\xe3\x81\x8b\xe3\x81\xaa";
  const ImWchar wanted[] = {0x5199, 0x771F, 0xC0AC, 0xC9C4, 0x0444, 0x043E, 0x0442, 0x304B, 0x306A};
  theme::want_glyphs(names);
  ASSERT_TRUE(theme::fonts_outdated());
  theme::rebuild_fonts();
  EXPECT_FALSE(theme::fonts_outdated());
  for (ImFont* f : {theme::font(theme::TextStyle::Body), theme::font(theme::TextStyle::Small), theme::semibold(14),
                    theme::semibold(16)})
    for (ImWchar cp : wanted) EXPECT_NE(f->FindGlyphNoFallback(cp), nullptr) << cp;
  theme::want_glyphs(names);
  EXPECT_FALSE(theme::fonts_outdated());
}

// A toast names files: its text asks for the glyphs it needs, so a Korean file name shows in the toast.
TEST(ThemeGlyphs, AToastAsksForItsGlyphs) {
  HeadlessUi ui(ImVec2(800, 600));
  theme::install();
  ASSERT_FALSE(theme::fonts_outdated());
  std::vector<Toast> toasts;
  toast::push(toasts, 0.0, "Saved \xeb\xb0\x94\xeb\x8b\xa4.psd", false);  // 바다
  EXPECT_TRUE(theme::fonts_outdated());
}

namespace {
// What a bake left in the current context: the atlas's pixels and, for each text style, every glyph's box,
// texture place and advance.
struct BakedFonts {
  std::vector<unsigned char> pixels;
  int width = 0, height = 0;
  std::vector<float> glyphs;
};

BakedFonts baked_fonts() {
  BakedFonts out;
  ImGuiIO& io = ImGui::GetIO();
  unsigned char* px = nullptr;
  io.Fonts->GetTexDataAsRGBA32(&px, &out.width, &out.height);
  out.pixels.assign(px, px + size_t(out.width) * size_t(out.height) * 4);
  for (ImFont* f : {theme::font(theme::TextStyle::Body), theme::font(theme::TextStyle::Small),
                    theme::font(theme::TextStyle::Monospace), theme::semibold(14), theme::semibold(16)}) {
    // The families the theme hands out are those of the atlas the context draws with.
    EXPECT_EQ(f->ContainerAtlas, io.Fonts);
    out.glyphs.push_back(f->FontSize);
    for (const ImFontGlyph& g : f->Glyphs)
      out.glyphs.insert(out.glyphs.end(), {float(g.Codepoint), g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1,
                                           g.AdvanceX});
  }
  EXPECT_EQ(io.FontDefault, theme::font(theme::TextStyle::Body));
  return out;
}
}  // namespace

// Fonts baked ahead on their own thread are the fonts install bakes in place, pixel for pixel and glyph for
// glyph, and the context owns and draws with that atlas; baked ahead for other icons, they are not taken and
// install bakes its own. Other scripts asked for later are baked into the taken atlas as into any.
TEST(ThemeGlyphs, FontsBakedAheadAreTheFontsBakedInPlace) {
  const std::vector<uint32_t> icons = {0xE2CA, 0xE30C, 0xE836};
  BakedFonts in_place;
  {
    HeadlessUi ui(ImVec2(800, 600));
    theme::install(icons);
    in_place = baked_fonts();
  }
  ASSERT_FALSE(in_place.pixels.empty());
  {
    // The context (and its default atlas) comes first: the bake ahead decompresses the built-in font, and the
    // library's decompressor keeps its state in globals, so two atlases must never build it at once.
    HeadlessUi ui(ImVec2(800, 600));
    theme::prepare(icons);
    theme::install(icons);
    const BakedFonts ahead = baked_fonts();
    EXPECT_EQ(ahead.width, in_place.width);
    EXPECT_EQ(ahead.height, in_place.height);
    EXPECT_TRUE(ahead.pixels == in_place.pixels);
    EXPECT_EQ(ahead.glyphs, in_place.glyphs);
    // Asked for here, or by an earlier test and then baked ahead with the rest.
    theme::want_glyphs("\xd1\x84\xd0\xbe\xd1\x82\xd0\xbe");  // фото
    if (theme::fonts_outdated()) theme::rebuild_fonts();
    EXPECT_EQ(theme::font(theme::TextStyle::Body)->ContainerAtlas, ImGui::GetIO().Fonts);
    EXPECT_NE(theme::font(theme::TextStyle::Body)->FindGlyphNoFallback(0x0444), nullptr);
  }
  {
    // Baked ahead for fewer icons: not taken; install bakes in place, with every icon and the glyphs wanted.
    HeadlessUi ui(ImVec2(800, 600));
    theme::install(icons);
    const BakedFonts wanted = baked_fonts();
    HeadlessUi other(ImVec2(800, 600));
    theme::prepare(std::vector<uint32_t>{0xE2CA});
    theme::install(icons);
    const BakedFonts again = baked_fonts();
    EXPECT_TRUE(again.pixels == wanted.pixels);
    EXPECT_EQ(again.glyphs, wanted.glyphs);
    EXPECT_NE(theme::font(theme::TextStyle::Body)->FindGlyphNoFallback(0x0444), nullptr);
  }
}

namespace {
// One atlas's pixels and glyphs, per font.
struct AtlasBake {
  std::vector<unsigned char> pixels;
  int width = 0, height = 0;
  std::vector<float> glyphs;
};

AtlasBake bake_atlas(ImFontAtlas& atlas) {
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  atlas.FontBuilderFlags = ImGuiFreeTypeBuilderFlags_LightHinting;
  AtlasBake out;
  unsigned char* px = nullptr;
  atlas.GetTexDataAsRGBA32(&px, &out.width, &out.height);
  out.pixels.assign(px, px + size_t(out.width) * size_t(out.height) * 4);
  for (ImFont* f : atlas.Fonts) {
    out.glyphs.push_back(f->FontSize);
    for (const ImFontGlyph& g : f->Glyphs)
      out.glyphs.insert(out.glyphs.end(), {float(g.Codepoint), g.X0, g.Y0, g.X1, g.Y1, g.U0, g.V0, g.U1, g.V1,
                                           g.AdvanceX});
  }
  return out;
}
}  // namespace

// Fonts added without a copy bake exactly as copies of the same files do: merged families at two sizes, with the
// fallback font's other scripts and replacement mark. The atlas leaves the embedded data alone when it clears
// and when it is destroyed, and bakes the same again from it.
TEST(ThemeGlyphs, FontsAddedWithoutACopyBakeAsCopies) {
  const ImWchar text[] = {0x0020, 0x024F, 0};
  const ImWchar other[] = {0x0444, 0x0444, 0x5199, 0x5199, 0xC0AC, 0xC0AC, 0xFFFD, 0xFFFD, 0};
  const ImWchar icons[] = {0xE2CA, 0xE2CA, 0xE4F6, 0xE4F6, 0};
  struct Source {
    std::span<const uint8_t> data;
    const ImWchar* ranges;
    bool merge;
  };
  const Source sources[] = {{assets::font_plex(), text, false},
                            {assets::font_phosphor(), icons, true},
                            {assets::font_cjk(), other, true},
                            {assets::font_plex_semibold(), text, false},
                            {assets::font_cjk(), other, true}};
  auto fill = [&](ImFontAtlas& atlas, bool copied) {
    for (float size : {13.0f, 16.0f}) {
      for (const Source& s : sources) {
        if (s.data.empty()) continue;
        ImFontConfig cfg;
        cfg.MergeMode = s.merge;
        cfg.GlyphRanges = s.ranges;
        if (copied) {
          cfg.FontDataOwnedByAtlas = false;
          atlas.AddFontFromMemoryTTF(const_cast<uint8_t*>(s.data.data()), int(s.data.size()), size, &cfg);
        } else {
          cfg.SizePixels = size;
          theme::add_static_font(&atlas, s.data, cfg);
        }
      }
    }
  };
  ASSERT_FALSE(assets::font_plex().empty());
  const std::vector<uint8_t> plex_before(assets::font_plex().begin(), assets::font_plex().end());
  ImFontAtlas copies;
  fill(copies, true);
  const AtlasBake expected = bake_atlas(copies);
  ASSERT_FALSE(expected.pixels.empty());
  {
    ImFontAtlas atlas;
    for (int round = 0; round < 2; ++round) {
      atlas.Clear();
      fill(atlas, false);
      const AtlasBake got = bake_atlas(atlas);
      EXPECT_EQ(got.width, expected.width) << round;
      EXPECT_EQ(got.height, expected.height) << round;
      EXPECT_TRUE(got.pixels == expected.pixels) << round;
      EXPECT_EQ(got.glyphs, expected.glyphs) << round;
    }
  }
  EXPECT_TRUE(std::equal(plex_before.begin(), plex_before.end(), assets::font_plex().begin()));
}
