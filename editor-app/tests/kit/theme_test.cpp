#include "kit/theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "headless_ui.h"
#include "kit/toasts.h"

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
