// The channels tab: its rows per colour mode, what a click and a Ctrl-click do, the shortcut hints and the
// action row's buttons, and the thumbnails made again only for what changed (the composite read back only
// when a composite row changed, nothing while a button is held, textures given back).
#include <gtest/gtest.h>

#include "kit/widgets.h"
#include "panels/channels_panel.h"
#include "tools/tool_ui_fixture.h"
#include "host/services/documents/document_ops.h"
#include "host/services/documents/documents.h"
#include "host/services/commands/commands_service.h"

namespace {

class ChannelsTest : public ToolUiTest {
 protected:
  void open(Mode mode, bool mask, size_t alphas) {
    open_document();
    Document& d = doc();
    d.mode = mode;
    if (mask) d.layers[0].mask = RasterU16::new_constant_plane(d.width, d.height, 65535);
    for (size_t i = 0; i < alphas; ++i)
      d.channels.push_back(Channel{"Alpha " + std::to_string(i + 1), RasterU16::new_constant_plane(d.width, d.height, 30000)});
    tab().session.sync_reduced();
  }
  OpenDocument& tab() { return *app->documents.active_tab; }
  Document& doc() { return tab().session.document; }
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const ChannelEntry& e : channel_entries(doc(), 1)) out.push_back(e.label);
    return out;
  }
  const ImDrawList* rows(Pointer p = {}) {
    return frame(
        [](feature::Context& cx) {
          const std::vector<ChannelEntry> e = channel_entries(cx.ops().active_document()->session.document, cx.lang());
          channel_rows(cx, e, nullptr);
        },
        ImVec2(300, 400), p);
  }
  // The middle of row i (44 px each, from the window's padding).
  static ImVec2 row(size_t i) { return ImVec2(150, 8 + 44.0f * float(i) + 22); }
  void click(size_t i, bool ctrl = false) {
    ImGui::GetIO().KeyCtrl = ctrl;
    rows(Pointer{row(i)});
    rows(Pointer{row(i), {true, false, false}});
    rows(Pointer{row(i)});
    ImGui::GetIO().KeyCtrl = false;
  }
};

}  // namespace

TEST_F(ChannelsTest, RowsPerMode) {
  struct Case {
    Mode mode;
    bool mask;
    size_t alphas;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {Mode::Rgb, true, 1, {"RGB", "Red", "Green", "Blue", "Mask of “photo”", "Alpha 1"}},
      {Mode::Cmyk, false, 0, {"CMYK", "Cyan", "Magenta", "Yellow", "Black"}},
      {Mode::Gray, false, 0, {"Gray"}},
      {Mode::Gray, true, 2, {"Gray", "Mask of “photo”", "Alpha 1", "Alpha 2"}},
      {Mode::Lab, false, 0, {"Lab", "Lightness", "a", "b"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.want.front());
    while (app->documents.tab_count() > 0) app->documents.close_tab(0, true);
    open(k.mode, k.mask, k.alphas);
    EXPECT_EQ(labels(), k.want);
  }
}

TEST_F(ChannelsTest, ClicksChooseTheChannelAndThePaintTarget) {
  open(Mode::Rgb, true, 1);
  Session& s = tab().session;
  click(4);  // the mask
  EXPECT_EQ(tab().channel_view, (ChannelView{ChannelView::Kind::Mask, 0}));
  EXPECT_EQ(s.paint_target, 1);
  click(1);  // Red
  EXPECT_EQ(tab().channel_view, (ChannelView{ChannelView::Kind::Colour, 0}));
  EXPECT_EQ(s.paint_target, 0);
  s.paint_target = 1;
  click(5);  // an alpha channel leaves the target as it was
  EXPECT_EQ(tab().channel_view, (ChannelView{ChannelView::Kind::Alpha, 0}));
  EXPECT_EQ(s.paint_target, 1);
  // An adjustment layer as the active layer still forces the mask.
  doc().add_adjustment_layer("Adjust");
  s.paint_target = 0;
  click(0);
  EXPECT_EQ(tab().channel_view, ChannelView{});
  EXPECT_EQ(s.paint_target, 1);
}

TEST_F(ChannelsTest, CtrlClickLoadsTheChannelAndChangesNeitherViewNorTarget) {
  open(Mode::Rgb, true, 1);
  Session& s = tab().session;
  const size_t before = s.history.undo.size();
  click(5, true);
  EXPECT_EQ(tab().channel_view, ChannelView{});
  EXPECT_EQ(s.paint_target, 0);
  ASSERT_TRUE(s.selection_mask);
  EXPECT_EQ(s.selection_mask->pixel_at(3, 3), 30000);
  EXPECT_EQ(s.history.undo.size(), before + 1);
  EXPECT_EQ(s.history.undo.back().label, "Selection");
}

TEST_F(ChannelsTest, ShortcutHintsOnlyOnTheFirstFiveColourRowsAndFontsByKind) {
  open(Mode::Cmyk, true, 0);
  const ImDrawList* dl = rows();
  size_t hints = 0;
  for (const DrawnText& t : drawn_texts(dl)) hints += t.colour == IM_COL32(112, 112, 112, 255);
  EXPECT_EQ(hints, 5u);
  // The selected row's label is light, the others hint-grey.
  size_t light = 0;
  for (const DrawnText& t : drawn_texts(dl)) light += t.colour == widgets::LIGHT;
  EXPECT_EQ(light, 1u);
}

TEST_F(ChannelsTest, DeleteIsEnabledOnlyOnAnAlphaChannelAndRemovesIt) {
  open(Mode::Rgb, false, 2);
  feature::Context cx(*app, w);
  EXPECT_FALSE(cx.commands().available(Command::ChannelDelete));
  tab().channel_view = {ChannelView::Kind::Alpha, 0};
  EXPECT_TRUE(cx.commands().available(Command::ChannelDelete));
  cx.commands().execute(cx.window(), Command::ChannelDelete);
  ASSERT_EQ(doc().channels.size(), 1u);
  EXPECT_EQ(doc().channels[0].name, "Alpha 2");
  EXPECT_EQ(tab().channel_view, ChannelView{});
  EXPECT_EQ(tab().session.history.undo.back().label, "Delete the channel");
  EXPECT_FALSE(cx.commands().available(Command::ChannelDelete));
}

TEST_F(ChannelsTest, SavedChannelsAreNamedByCountPlusOne) {
  open(Mode::Rgb, false, 0);
  feature::Context cx(*app, w);
  EXPECT_FALSE(cx.commands().available(Command::ChannelSave)) << "no selection";
  Shape rect;
  rect.v = Shape::Rect{1, 1, 4, 4};
  app->documents.replace_selection(rect);
  ASSERT_TRUE(cx.commands().available(Command::ChannelSave));
  cx.commands().execute(cx.window(), Command::ChannelSave);
  cx.commands().execute(cx.window(), Command::ChannelSave);
  ASSERT_EQ(doc().channels.size(), 2u);
  EXPECT_EQ(doc().channels[0].name, "Alpha 1");
  EXPECT_EQ(doc().channels[1].name, "Alpha 2");
  EXPECT_EQ(tab().channel_view, (ChannelView{ChannelView::Kind::Alpha, 1}));
  EXPECT_EQ(doc().channels[0].plane.pixel_at(2, 2), 65535);
  EXPECT_EQ(doc().channels[0].plane.pixel_at(6, 6), 0);
  tab().channel_view = {ChannelView::Kind::Alpha, 0};
  cx.commands().execute(cx.window(), Command::ChannelDelete);
  cx.commands().execute(cx.window(), Command::ChannelSave);
  EXPECT_EQ(doc().channels.back().name, "Alpha 2");
}

// ---- Thumbnails.

namespace {

struct Counting {
  int reads = 0, uploads = 0, destroys = 0;
  bool ready = true;
  ChannelThumbnails::Hooks hooks() {
    return {[this](uint64_t w, uint64_t h) -> std::optional<feature::ViewPixels> {
              ++reads;
              if (!ready) return std::nullopt;
              return feature::ViewPixels{w, h, std::vector<float>(w * h * 4, 0.5f)};
            },
            [this](int, int, const uint8_t*) {
              ++uploads;
              return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(uploads));
            },
            [this](ImTextureID) { ++destroys; }};
  }
};

}  // namespace

TEST_F(ChannelsTest, ThumbnailsAreMadeAgainOnlyForWhatChanged) {
  open(Mode::Rgb, true, 1);
  Counting c;
  ChannelThumbnails t;
  Session& s = tab().session;
  auto entries = [&] { return channel_entries(doc(), 1); };
  // First: the composite read once at the thumbnail size, every row made.
  EXPECT_EQ(t.refresh(s, entries(), 1, false, c.hooks()), std::nullopt);
  EXPECT_EQ(c.reads, 1);
  EXPECT_EQ(c.uploads, 6);
  ASSERT_EQ(t.thumbs.size(), 6u);
  EXPECT_EQ(t.thumbs[0]->width, 64);  // 8 x 8 document: 64 x 64
  // Nothing changed: nothing read or made.
  t.refresh(s, entries(), 1, false, c.hooks());
  EXPECT_EQ(c.reads, 1);
  EXPECT_EQ(c.uploads, 6);
  // A new composite: the four composite rows again, the planes kept.
  t.refresh(s, entries(), 2, false, c.hooks());
  EXPECT_EQ(c.reads, 2);
  EXPECT_EQ(c.uploads, 10);
  EXPECT_EQ(c.destroys, 4);
  // Another active layer with a mask of its own: the mask row alone, no read.
  doc().add_adjustment_layer("Adjust");
  doc().active_layer()->mask = RasterU16::new_constant_plane(8, 8, 100);
  t.refresh(s, entries(), 2, false, c.hooks());
  EXPECT_EQ(c.reads, 2);
  EXPECT_EQ(c.uploads, 11);
  // While a button is held, a new composite waits (a repaint in 200 ms).
  EXPECT_EQ(t.refresh(s, entries(), 3, true, c.hooks()), std::optional<double>(0.2));
  EXPECT_EQ(c.reads, 2);
  // A composite not ready yet: retried after 16 ms, nothing made.
  c.ready = false;
  EXPECT_EQ(t.refresh(s, entries(), 3, false, c.hooks()), std::optional<double>(0.016));
  EXPECT_EQ(c.uploads, 11);
  c.ready = true;
  t.refresh(s, entries(), 3, false, c.hooks());
  EXPECT_EQ(c.uploads, 15);
  // Given back: every texture alive is destroyed once.
  t.release(c.hooks());
  EXPECT_EQ(c.destroys, c.uploads);
}

TEST_F(ChannelsTest, TheBlackRowOfACmykViewShowsTheKPlaneAndStaysBlankWithoutOne) {
  open(Mode::Cmyk, false, 0);
  Session& s = tab().session;
  const std::vector<ChannelEntry> entries = channel_entries(doc(), 1);
  ASSERT_EQ(entries.size(), 5u);  // CMYK, Cyan, Magenta, Yellow, Black
  for (const bool with_k : {true, false}) {
    SCOPED_TRACE(with_k);
    std::vector<std::vector<uint8_t>> uploaded;
    // Colour lanes at 0.5, K at 0.25 (one float a pixel) when the view carries it.
    const ChannelThumbnails::Hooks hooks{
        [&](uint64_t w, uint64_t h) -> std::optional<feature::ViewPixels> {
          feature::ViewPixels px{w, h, std::vector<float>(w * h * 4, 0.5f)};
          if (with_k) px.k.assign(w * h, 0.25f);
          return px;
        },
        [&](int w, int h, const uint8_t* rgba) {
          uploaded.emplace_back(rgba, rgba + size_t(w) * size_t(h) * 4);
          return reinterpret_cast<ImTextureID>(static_cast<intptr_t>(uploaded.size()));
        },
        [](ImTextureID) {}};
    ChannelThumbnails t;
    t.refresh(s, entries, 1, false, hooks);
    ASSERT_EQ(uploaded.size(), 5u);
    const std::vector<uint8_t>& black = uploaded[4];
    const std::vector<uint8_t>& cyan = uploaded[1];
    ASSERT_FALSE(black.empty());
    EXPECT_EQ(cyan[0], 128);
    EXPECT_EQ(black[0], with_k ? 64 : 0);  // 0.25 of 255, rounded
    EXPECT_EQ(black[black.size() - 4], with_k ? 64 : 0);
    EXPECT_EQ(black[3], 255);
  }
}
