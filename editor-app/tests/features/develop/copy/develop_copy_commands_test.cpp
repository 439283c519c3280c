// Pasting copied development settings: on the active document only (no toast), on every open document with the
// count of those that took them (an error when none did), one undo step in each, nothing without a copy.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "features/develop/copy/develop_copy_commands.h"
#include "features/develop/shared/develop_copies.h"
#include "kit/i18n.h"
#include "support/raw_job_fakes.h"
#include "host/services/documents/documents.h"
#include "host/services/commands/commands_service.h"

namespace {

// Opens in-memory tabs, puts a settings copy straight into the shared clipboard state, and
// compares each tab's exposure and undo depth after a paste. Pastes go through the command service
// where the command is available. Where it is not, paste_develop_settings is called directly, so
// its own handling of a missing copy or missing raw layers is reached too. Tabs are added before
// the paste, and results are read by tab index in the order they were added.
struct Fixture : TestHost {
  void add(bool raw, const std::string& name) {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{1000, 2000, 3000, 65535}), name);
    if (raw) {
      d.layers[0].raw = RawLayer{};
      d.layers[0].raw->source = held_source();
    }
    app->documents.add_document_tab(std::move(d), name, std::nullopt);
  }
  feature::DevelopCopies& copies() { return feature::Context(*app).state<feature::DevelopCopies>(); }
  // Skips the copy dialog. Only the Tone group is listed, and exposure travels with it.
  void copy_exposure(float ev) {
    Develop d;
    d.exposure = ev;
    copies().develop_clipboard = make_develop_preset("copy", d, {PresetGroup::Tone});
  }
  // The exposure and undo steps of each tab's first layer, in tab order (NaN for a plain layer).
  std::vector<std::pair<float, size_t>> tabs() {
    std::vector<std::pair<float, size_t>> out;
    app->documents.for_each_document([&](OpenDocument& doc) {
      const Layer& l = doc.session.document.layers[0];
      // NaN never equals itself, so for a plain tab only the undo count can be compared.
      out.emplace_back(l.raw ? l.raw->develop.exposure : NAN, doc.session.history.undo.size());
    });
    return out;
  }
  // Null when there is no toast, so callers assert it before reading the text.
  const Toast* last_toast() const {
    return app->main_window.toasts.empty() ? nullptr : &app->main_window.toasts.back();
  }
};

}  // namespace

TEST(DevelopPaste, ActiveTabOnlyAndNothingWithoutACopy) {
  Fixture f;
  f.add(true, "A");
  // The tab added last is the active one, so B, at index 1, is the paste's target.
  f.add(true, "B");
  feature::Context cx(*f.app, f.w);
  EXPECT_FALSE(cx.commands().available(Command::DevelopPaste)) << "nothing copied";
  EXPECT_FALSE(cx.commands().available(Command::DevelopPasteAll));
  paste_develop_settings(cx, true);
  EXPECT_TRUE(f.app->main_window.toasts.empty());
  f.copy_exposure(1.25f);
  ASSERT_TRUE(cx.commands().available(Command::DevelopPaste));
  f.app->commands.execute(f.w, Command::DevelopPaste);
  const auto t = f.tabs();
  EXPECT_FLOAT_EQ(t[0].first, 0.0f) << "another tab is left alone";
  EXPECT_FLOAT_EQ(t[1].first, 1.25f);
  // Both tabs were built alike, so A's untouched count stands in for B's count before the paste.
  EXPECT_EQ(t[1].second, t[0].second + 1) << "one step in the active tab";
  EXPECT_TRUE(f.app->main_window.toasts.empty()) << "no toast for the active tab";
  EXPECT_EQ(f.app->documents.active_tab->session.history.undo.back().label, i18n::tr(f.app->lang(), "h.develop.paste"));
}

TEST(DevelopPaste, ToAllTabsCountsTheDocumentsThatTookThem) {
  Fixture f;
  f.add(true, "A");
  f.add(false, "plain");
  f.add(true, "C");
  f.copy_exposure(0.0f);  // the copied tone equals theirs: they still count
  feature::Context cx(*f.app, f.w);
  ASSERT_TRUE(cx.commands().available(Command::DevelopPasteAll));
  const auto before = f.tabs();
  f.app->commands.execute(f.w, Command::DevelopPasteAll);
  const auto after = f.tabs();
  // Pasting exposure 0 over 0 changes no value, yet the step is still recorded.
  EXPECT_EQ(after[0].second, before[0].second + 1);
  EXPECT_EQ(after[1].second, before[1].second) << "the plain image takes nothing";
  EXPECT_EQ(after[2].second, before[2].second + 1);
  ASSERT_TRUE(f.last_toast());
  // Three tabs are open but the count is 2: A and C, without the plain one.
  EXPECT_EQ(f.last_toast()->text, i18n::tr_args(f.app->lang(), "develop.pasted.all", {uint64_t{2}}));
  EXPECT_FALSE(f.last_toast()->error);
}

TEST(DevelopPaste, ToAllTabsWithNoRawLayerIsAnError) {
  Fixture f;
  f.add(false, "plain");
  f.copy_exposure(1.0f);
  feature::Context cx(*f.app, f.w);
  // A copy exists here, so it is the lack of a raw layer that makes the command unavailable.
  EXPECT_FALSE(cx.commands().available(Command::DevelopPasteAll));
  paste_develop_settings(cx, true);
  ASSERT_TRUE(f.last_toast());
  EXPECT_EQ(f.last_toast()->text, i18n::tr_args(f.app->lang(), "develop.pasted.all", {uint64_t{0}}));
  EXPECT_TRUE(f.last_toast()->error);
}
