// Greyed-out commands say why: while a tool mode holds the tab, pointing at a command it blocks, in a menu row
// or a bar button, shows which mode to apply or cancel first.
#include <gtest/gtest.h>
#include <imgui.h>

#include "host/feature.h"
#include "host/canvas_input.h"
#include "host/library_seam.h"
#include "kit/i18n.h"
#include "main_window_fixture.h"
#include "features/liquify/liquify_tool.h"

namespace {

class MenuReasonsTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    feature::Context(*app).library().show(false);
    app->documents.add_document(small_session("photo", 200, 150));
  }
  void click(ImVec2 at) {
    frame({}, at, true);
    frame({}, at, false);
  }
  // Points at the text and draws two frames there (a tooltip shows once the pointer stayed).
  void hover(ImVec2 at) {
    for (int i = 0; i < 40; ++i) frame({}, at);
  }
  std::string why() const {
    return i18n::tr_args(app->lang(), "mode.blocked", {std::string(i18n::tr(app->lang(), "h.liquify"))});
  }
  std::string dump() const {
    std::string all;
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i])) all += "[" + t.text + "]";
    return all;
  }
  bool reason_shown() const {
    // Blanks of drawn text are guessed from gaps between glyphs: compare without them.
    auto bare = [](std::string t) {
      std::erase(t, ' ');
      return t;
    };
    const std::string want = bare(why());
    // The reason may wrap over lines of its tooltip: a draw list's texts are read together.
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i) {
      std::string all;
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i])) all += bare(t.text);
      if (all.find(want) != std::string::npos) return true;
    }
    return false;
  }
};

}  // namespace

TEST_F(MenuReasonsTest, ABlockedMenuRowNamesTheModeToFinishFirst) {
  frame();
  ASSERT_TRUE(text_at("File"));
  // Without a mode the row is available and no reason is drawn.
  click(*text_at("File"));
  frame();
  std::optional<ImVec2> open = text_at(std::string(command::icon(Command::OpenPhoto)) + " Open photo…");
  if (!open) open = text_at("Open photo…");
  ASSERT_TRUE(open);
  hover(*open);
  EXPECT_FALSE(reason_shown());

  // A press of the Liquify tool on the photo opens its mode.
  app->tools.set_tool(ToolId::Liquify);
  {
    feature::Context cx(*app, w);
    CanvasInput in;
    in.hovered = in.held = true;
    in.drag_started = true;
    in.pointer = in.press_origin = Vec2f{60, 50};
    LiquifyTool::stroke(cx, in);
  }
  frame();
  ASSERT_TRUE(app->documents.active_tab->deciding_mode());
  EXPECT_FALSE(app->commands.available(Command::OpenPhoto));
  hover(*open);
  EXPECT_TRUE(reason_shown()) << why() << dump();
  // A command the mode keeps (Save) gives no reason.
  const std::optional<ImVec2> save = text_at("Save");
  if (save) {
    hover(*save);
    EXPECT_FALSE(reason_shown());
  }
}
