#pragma once
// The main window with a raw photo open, for the copy and preset dialogs and the presets menus: frames with a
// click or keys, and the drawn texts found with or without their spaces.
#include <algorithm>
#include <string>

#include "develop/preset_files.h"
#include "features/develop/shared/develop_copies.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "main_window_fixture.h"
#include "support/raw_job_fakes.h"

class DevelopPresetsFixture : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    feature::Context(*app).library().show(false);
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{1000, 2000, 3000, 65535}), "RAW");
    d.layers[0].raw = RawLayer{};
    d.layers[0].raw->source = held_source();
    d.layers[0].raw->develop.exposure = 0.5f;
    d.layers[0].raw->develop.temperature = 4100.0f;
    app->documents.add_document_tab(std::move(d), "IMG", std::nullopt);
  }
  Session& session() { return app->documents.active_tab->session; }
  Develop& develop() { return session().document.layers[0].raw->develop; }
  feature::DevelopCopies& copies() { return feature::Context(*app).state<feature::DevelopCopies>(); }

  static std::string unspaced(std::string s) {
    s.erase(std::remove(s.begin(), s.end(), ' '), s.end());
    return s;
  }
  // The centre of the first drawn text that reads `s`, spaces aside.
  std::optional<ImVec2> find(const std::string& s) const {
    // The last one drawn: a dialog lies over the panels, whose rows may read the same ("Tone").
    const std::string want = unspaced(s);
    ImDrawData* dd = ImGui::GetDrawData();
    std::optional<ImVec2> found;
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
        if (unspaced(t.text) == want) found = ImVec2((t.x0 + t.x1) / 2, (t.y0 + t.y1) / 2);
    return found;
  }
  std::optional<ImU32> colour_of(const std::string& s) const {
    const std::string want = unspaced(s);
    ImDrawData* dd = ImGui::GetDrawData();
    for (int i = 0; dd && i < dd->CmdListsCount; ++i)
      for (const DrawnText& t : drawn_texts(dd->CmdLists[i]))
        if (unspaced(t.text) == want) return t.colour;
    return std::nullopt;
  }
  // A click: the press in one frame, the release in the next, then a frame for what it opened.
  void click(ImVec2 at) {
    frame({}, at, true);
    frame({}, at, false);
    frame({}, at, false);
  }
  bool click_text(const std::string& s) {
    const std::optional<ImVec2> at = find(s);
    if (!at) return false;
    click(*at);
    return true;
  }
  // Runs the command and draws two frames: a modal is measured in its first frame and shown in the next.
  void run(Command c) {
    app->commands.execute(w, c);
    frame();
    frame();
  }
  std::string tr(std::string_view key) const { return std::string(i18n::tr(app->lang(), key)); }
  bool toast(const std::string& text, bool error) const {
    for (const Toast& t : app->main_window.toasts)
      if (t.text == text && t.error == error) return true;
    return false;
  }
};
