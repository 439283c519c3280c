// The canvas's catching-up word for a raw photo: shown once a development made with other settings has been on
// screen for 0.4 s while new work runs, gone the moment the development matches or nothing is left to run.
#include <gtest/gtest.h>

#include "features/develop/canvas/raw_preview_badge.h"
#include "develop/develop_defaults.h"
#include "kit/i18n.h"
#include "raster/raster.h"

TEST(RawCatchUpBadge, ShowsAfterAPauseOnlyWhileWorkCatchesUp) {
  std::optional<double> since;
  struct Step {
    double now;
    bool stale, working;
    bool shown;
  };
  const Step steps[] = {
      {10.0, true, true, false},  // the change: too soon to say anything
      {10.3, true, true, false},  {10.5, true, true, true},  {12.0, true, true, true},
      {12.1, false, true, false},  // the new development is shown
      {13.0, true, true, false},  // a new change measures its own pause
      {13.5, true, true, true},
      {13.6, true, false, false},  // nothing runs any more (a development that cannot be made)
      {20.0, true, false, false},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.now);
    const std::optional<std::string> text = raw_catch_up_text(since, s.now, s.stale, s.working, i18n::ENGLISH);
    EXPECT_EQ(text.has_value(), s.shown);
    if (text) EXPECT_EQ(*text, "Developing the photo\xE2\x80\xA6");
  }
  since.reset();
  for (double t : {0.0, 1.0}) (void)raw_catch_up_text(since, t, true, true, i18n::SPANISH);
  EXPECT_EQ(raw_catch_up_text(since, 1.0, true, true, i18n::SPANISH), "Revelando la foto\xE2\x80\xA6");
}

TEST(RawCatchUpBadge, AStaleDevelopmentIsOneMadeWithOtherSettings) {
  Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{1000, 2000, 3000, 65535}), "RAW");
  EXPECT_FALSE(document_shows_stale_development(d)) << "no raw layer";
  RawLayer raw;
  raw.develop = develop_default();
  d.layers[0].raw = raw;
  EXPECT_TRUE(document_shows_stale_development(d)) << "never developed";
  d.layers[0].raw->developed_key = develop_key(*d.layers[0].raw, d.mode, d.space, d.width, d.height);
  EXPECT_FALSE(document_shows_stale_development(d));
  d.layers[0].raw->develop.exposure += 1.0f;
  EXPECT_TRUE(document_shows_stale_development(d)) << "the exposure changed since";
}
