// The view commands and switches of a tab: when Gamut Warning and the channel views can run, what they change
// on the tab as a feature sees it, and the shown channel's fallback when it no longer exists.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "canvas/view_switches.h"
#include "host/feature.h"
#include "host/services/documents/documents.h"
#include "host/services/documents/document_ops.h"
#include "host/library_seam.h"
#include "host/tab_mode.h"

namespace {

struct Views : TestHost {

  OpenDocument& add(Mode mode = Mode::Rgb) {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{1000, 2000, 3000, 65535}), "doc");
    d.mode = mode;
    app->documents.add_document_tab(std::move(d), "doc", std::nullopt);
    return *app->documents.active_tab;
  }
  OpenDocument& seen() {
    feature::Context cx(*app, w);
    return *cx.ops().active_document();
  }
};

TEST(ViewSwitches, AvailableWithADocumentAndTheChannelsOfItsMode) {
  using C = Command;
  const C all[] = {C::GamutWarning, C::ChannelRgb, C::ChannelRed, C::ChannelGreen, C::ChannelBlue, C::Channel4};
  struct Case {
    const char* what;
    std::optional<Mode> mode;  // none: no document
    std::vector<bool> want;    // in the order of `all`
  } cases[] = {
      {"no document", std::nullopt, {false, false, false, false, false, false}},
      {"RGB", Mode::Rgb, {true, true, true, true, true, false}},
      {"Lab", Mode::Lab, {true, true, true, true, true, false}},
      {"CMYK", Mode::Cmyk, {true, true, true, true, true, true}},
      {"Grayscale", Mode::Gray, {true, true, false, false, false, false}},
  };
  for (const Case& c : cases) {
    Views v;
    if (c.mode) v.add(*c.mode);
    std::vector<bool> got;
    for (C cmd : all) got.push_back(v.app->commands.available(cmd));
    EXPECT_EQ(got, c.want) << c.what;
  }
  // A pending free transform holds them, as it holds every command of the document.
  Views v;
  v.add();
  open_mode(*v.app->documents.active_tab, TabMode::Transform);
  EXPECT_FALSE(v.app->commands.available(C::GamutWarning));
  EXPECT_FALSE(v.app->commands.available(C::ChannelRed));
  close_mode(*v.app->documents.active_tab, TabMode::Transform);
  EXPECT_TRUE(gamut_warning_available(v.app->documents.active_tab ? &*v.app->documents.active_tab : nullptr));
  EXPECT_FALSE(gamut_warning_available(nullptr));
}

TEST(ViewSwitches, RunningThemChangesTheTabAndMarksItsView) {
  Views v;
  v.add(Mode::Cmyk);
  OpenDocument& tab = v.seen();
  EXPECT_FALSE(tab.gamut_warning);
  EXPECT_EQ(tab.clipping_map, ClippingMap::None);
  tab.view_dirty[0] = false;
  v.app->commands.execute(v.w, Command::GamutWarning);
  EXPECT_TRUE(v.seen().gamut_warning);
  EXPECT_TRUE(tab.view_dirty[0]);
  // A channel view sends painting on the mask back to the pixels.
  tab.session.paint_target = 1;
  tab.view_dirty[0] = false;
  v.app->commands.execute(v.w, Command::Channel4);
  EXPECT_EQ(v.seen().channel_view, (ChannelView{ChannelView::Kind::Colour, 3}));
  EXPECT_EQ(tab.session.paint_target, 0);
  EXPECT_TRUE(tab.view_dirty[0]);
  EXPECT_TRUE(view_command_checked(tab, Command::Channel4));
  EXPECT_FALSE(view_command_checked(tab, Command::ChannelRgb));
  EXPECT_TRUE(view_command_checked(tab, Command::GamutWarning));
  v.app->commands.execute(v.w, Command::ChannelRgb);
  EXPECT_EQ(v.seen().channel_view, ChannelView{});
  EXPECT_TRUE(view_command_checked(tab, Command::ChannelRgb));
  v.app->commands.execute(v.w, Command::GamutWarning);
  EXPECT_FALSE(v.seen().gamut_warning);
  // Setting a switch to what it already is leaves the view alone.
  tab.view_dirty[0] = false;
  set_clipping_map(tab, ClippingMap::None);
  set_gamut_warning(tab, false);
  EXPECT_FALSE(tab.view_dirty[0]);
  set_clipping_map(tab, ClippingMap::Blacks);
  EXPECT_TRUE(tab.view_dirty[0]);
}

TEST(ViewSwitches, AShownChannelThatIsGoneFallsBackToTheColourImage) {
  using K = ChannelView::Kind;
  struct Case {
    const char* what;
    Mode mode;
    bool mask, alpha;
    ChannelView view;
    bool stays;
  } cases[] = {
      {"colour channel of RGB", Mode::Rgb, false, false, {K::Colour, 2}, true},
      {"fourth channel of RGB", Mode::Rgb, false, false, {K::Colour, 3}, false},
      {"fourth channel of CMYK", Mode::Cmyk, false, false, {K::Colour, 3}, true},
      {"a channel of Grayscale", Mode::Gray, false, false, {K::Colour, 0}, false},
      {"the mask of a layer with one", Mode::Rgb, true, false, {K::Mask, 0}, true},
      {"the mask of a layer without", Mode::Rgb, false, false, {K::Mask, 0}, false},
      {"an alpha channel the document has", Mode::Rgb, false, true, {K::Alpha, 0}, true},
      {"an alpha channel deleted", Mode::Rgb, false, true, {K::Alpha, 1}, false},
  };
  for (const Case& c : cases) {
    Views v;
    OpenDocument& tab = v.add(c.mode);
    Document& d = tab.session.document;
    if (c.mask) d.layers[0].mask = RasterU16::filled(8, 8, 100);
    if (c.alpha) d.channels.push_back({"Alpha 1", RasterU16::filled(8, 8, 200)});
    tab.channel_view = c.view;
    tab.view_dirty[0] = false;
    EXPECT_EQ(settle_channel_view(tab), !c.stays) << c.what;
    EXPECT_EQ(tab.channel_view, c.stays ? c.view : ChannelView{}) << c.what;
    EXPECT_EQ(tab.view_dirty[0], !c.stays) << c.what;
    // The canvas paints a mask or an alpha channel from its plane, and nothing else.
    const RasterU16* want = nullptr;
    if (c.stays && c.view.kind == K::Mask) want = &*d.layers[0].mask;
    if (c.stays && c.view.kind == K::Alpha) want = &d.channels[0].plane;
    EXPECT_EQ(shown_plane(tab), want) << c.what;
  }
}

}  // namespace
