// The underscore draws at every text size the interface uses: its glyph, a single row of ink in the atlas, is a
// quad that covers at least one row of pixel centres wherever a line of text starts.
#include <gtest/gtest.h>

#include <cmath>

#include "headless_ui.h"
#include "kit/theme.h"
#include "kit/widgets.h"

TEST(UnderscoreGlyph, CoversAPixelRowAtEverySizeAndPlace) {
  HeadlessUi ui(ImVec2(800, 600));
  theme::install();
  for (bool semibold : {false, true})
    for (float size : {10.5f, 11.0f, 11.5f, 12.0f, 12.5f, 13.0f, 13.5f, 14.0f, 15.0f, 16.0f}) {
      ImFont* f = widgets::font(size, semibold);
      const ImFontGlyph* g = f->FindGlyphNoFallback('_');
      ASSERT_NE(g, nullptr);
      const float scale = size / f->FontSize;
      // A text's top lands on a whole pixel (the toolkit floors it) or half way when centred in a box.
      for (float top : {0.0f, 0.5f, 0.25f, 0.75f}) {
        const float y0 = top + g->Y0 * scale, y1 = top + g->Y1 * scale;
        // Pixel centres at k + 0.5 inside [y0, y1).
        const bool covers = std::floor(y1 - 0.5f) >= std::ceil(y0 - 0.5f) && std::ceil(y0 - 0.5f) + 0.5f < y1;
        EXPECT_TRUE(covers) << (semibold ? "semibold " : "") << size << " px at " << top << ": " << y0 << ".." << y1;
      }
    }
}
