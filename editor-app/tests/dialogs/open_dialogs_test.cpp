// The open dialogs of the window: drawn in the window's order of dialogs whatever order they opened in, one test of
// "a dialog holds the user", the topmost modal, and dialogs that open or close others while they draw.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "host/dialogs.h"
#include "host/feature.h"
#include "host/services/documents/documents.h"
#include "host/services/documents/document_ops.h"
#include "host/library_seam.h"
#include "host/tab_mode.h"

namespace {

namespace layer = feature::dialog_order;

// A dialog that records its draws and answers as its test says.
class Probe final : public feature::Dialog {
 public:
  Probe(std::string name, int order, std::vector<std::string>& log) : name_(std::move(name)), order_(order), log_(log) {}
  int order() const override { return order_; }
  std::string_view modal_id() const override { return shows_modal ? std::string_view(name_) : std::string_view(); }
  bool holds_user() const override { return holds; }
  bool defers_opens() const override { return defers; }
  bool allows(Command c) const override { return c == allowed; }
  bool draw(feature::Context& cx) override {
    log_.push_back(name_);
    if (on_draw) on_draw(cx);
    return close_on_draw;
  }

  bool shows_modal = true, holds = true, defers = true, close_on_draw = false;
  Command allowed = Command::Quit;
  std::function<void(feature::Context&)> on_draw;

 private:
  std::string name_;
  int order_;
  std::vector<std::string>& log_;
};

class OpenDialogs : public ::testing::Test {
 protected:
  Probe& open(std::string name, int order) {
    return static_cast<Probe&>(dialogs().open(std::make_unique<Probe>(std::move(name), order, log)));
  }
  feature::Dialogs& dialogs() { return app->dialogs; }
  std::vector<std::string> draw() {
    log.clear();
    feature::Context cx(*app, w);
    dialogs().draw(cx);
    return log;
  }
  void SetUp() override {
    app = env.make(w);
    app->dialogs.close_all();
  }

  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app;
  std::vector<std::string> log;
};

TEST_F(OpenDialogs, DrawnInTheirOrderWhateverTheOrderOfOpening) {
  open("recovery", layer::startup);
  open("palette", layer::palette);
  open("settings", layer::window + 5);
  open("quit", layer::question + 1);
  open("second palette", layer::palette);
  EXPECT_EQ(draw(), (std::vector<std::string>{"palette", "second palette", "quit", "settings", "recovery"}));
  EXPECT_EQ(dialogs().topmost_id(), "recovery");
  // A range of orders draws only those.
  log.clear();
  feature::Context cx(*app, w);
  dialogs().draw(cx, layer::question, layer::window);
  EXPECT_EQ(log, std::vector<std::string>{"quit"});
}

TEST_F(OpenDialogs, TopmostSkipsADialogThatShowsNoModal) {
  EXPECT_EQ(dialogs().topmost_id(), "");
  open("quit", layer::question + 1);
  Probe& hidden = open("export", layer::window);
  hidden.shows_modal = false;
  EXPECT_EQ(dialogs().topmost_id(), "quit");
  hidden.shows_modal = true;
  EXPECT_EQ(dialogs().topmost_id(), "export");
}

TEST_F(OpenDialogs, OneTestOfHoldingTheUserAndOfCommands) {
  EXPECT_FALSE(dialogs().holds_user());
  EXPECT_TRUE(dialogs().allow(Command::Undo));
  Probe& palette = open("palette", layer::palette);
  palette.holds = false;
  palette.defers = false;
  palette.allowed = Command::Undo;
  EXPECT_FALSE(dialogs().holds_user());
  EXPECT_FALSE(dialogs().defers_opens());
  EXPECT_TRUE(app->background.is_free());
  EXPECT_TRUE(dialogs().allow(Command::Undo));
  Probe& recovery = open("recovery", layer::startup);
  recovery.defers = false;
  EXPECT_TRUE(dialogs().holds_user());
  EXPECT_FALSE(dialogs().defers_opens());
  EXPECT_FALSE(app->background.is_free());
  EXPECT_FALSE(dialogs().allow(Command::Undo)) << "every open dialog must let it through";
  dialogs().close(recovery);
  EXPECT_TRUE(app->background.is_free());
}

TEST_F(OpenDialogs, DialogsThatOpenOrCloseOthersWhileTheyDraw) {
  Probe& quit = open("quit", layer::question + 1);
  Probe& settings = open("settings", layer::window + 5);
  // The quit question closes the settings and opens a palette: the settings are not drawn, nor counted, any
  // more; the palette is first drawn in the next frame, in its place before the question.
  quit.on_draw = [&](feature::Context& cx) {
    cx.dialogs().close(settings);
    EXPECT_EQ(cx.dialogs().find<Probe>(), &quit);
    open("palette", layer::palette);
  };
  EXPECT_EQ(draw(), std::vector<std::string>{"quit"});
  quit.on_draw = nullptr;
  EXPECT_EQ(draw(), (std::vector<std::string>{"palette", "quit"}));
  // A dialog that answers closes after its draw.
  quit.close_on_draw = true;
  EXPECT_EQ(draw(), (std::vector<std::string>{"palette", "quit"}));
  EXPECT_EQ(draw(), std::vector<std::string>{"palette"});
}

}  // namespace

// A tab's edit session that records its draws.
class SessionProbe final : public feature::TabSession {
 public:
  SessionProbe(std::string name, std::vector<std::string>& log) : name_(std::move(name)), log_(log) {}
  TabMode mode() const override { return TabMode::ContentFill; }
  std::string_view modal_id() const override { return {}; }
  bool draw(feature::Context& cx) override {
    log_.push_back(name_);
    if (on_draw) on_draw(cx);
    return close_on_draw;
  }
  bool close_on_draw = false;
  std::function<void(feature::Context&)> on_draw;

 private:
  std::string name_;
  std::vector<std::string>& log_;
};

TEST_F(OpenDialogs, TheActiveTabsSessionsDrawInTheirOrder) {
  app->documents.add_document(small_session("first"));
  app->documents.add_document(small_session("second"));
  feature::Context cx(*app, w);
  cx.library().show(false);
  OpenDocument& active = *cx.ops().active_document();
  auto add = [&](OpenDocument& doc, std::string name) -> SessionProbe& {
    doc.sessions.push_back(std::make_unique<SessionProbe>(std::move(name), log));
    return static_cast<SessionProbe&>(*doc.sessions.back());
  };
  SessionProbe& fill = add(active, "fill");
  SessionProbe& closing = add(active, "closing");
  closing.close_on_draw = true;
  // A session of another tab is not drawn.
  cx.ops().for_each_document([&](OpenDocument& d) {
    if (d.id() != active.id()) add(d, "other tab");
  });
  open("quit", layer::question + 1);
  open("export", layer::window);
  EXPECT_EQ(draw(), (std::vector<std::string>{"quit", "fill", "closing", "export"}));
  ASSERT_EQ(active.sessions.size(), 1u) << "a session whose draw closed it is gone";
  EXPECT_EQ(active.sessions[0].get(), &fill);
  // A session that drops another while it draws: the dropped one is not drawn afterwards.
  add(active, "dropped");
  fill.on_draw = [&](feature::Context&) { active.sessions.pop_back(); };
  EXPECT_EQ(draw(), (std::vector<std::string>{"quit", "fill", "export"}));
  // A range above the sessions leaves them out; the library view draws none.
  log.clear();
  dialogs().draw(cx, layer::window);
  EXPECT_EQ(log, std::vector<std::string>{"export"});
  cx.library().show(true);
  EXPECT_EQ(draw(), (std::vector<std::string>{"quit", "export"}));
}

