#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "headless_ui.h"
#include "shell/imgui_ini.h"

using namespace std::string_literals;

namespace {

// Every table memory the library holds after reading the text, as (column count) values.
std::vector<int> loaded_table_columns(const std::string& text) {
  HeadlessUi ui(ImVec2(800, 600));
  ImGui::LoadIniSettingsFromMemory(text.data(), text.size());
  std::vector<int> out;
  ImGuiContext& g = *ImGui::GetCurrentContext();
  for (ImGuiTableSettings* s = g.SettingsTables.begin(); s != nullptr; s = g.SettingsTables.next_chunk(s))
    if (s->ID != 0) out.push_back(s->ColumnsCount);
  // A frame after reading: the program's first frame comes next.
  ImGui::NewFrame();
  ImGui::Begin("Main");
  ImGui::End();
  ImGui::Render();
  return out;
}

}  // namespace

// Texts whose table section the library reads with a negative column count unless the checks read the text as
// the library does: its line ends, the type as a C string, the type's reader found by a hash other names share.
TEST(ImguiIni, SectionsTheLibraryReadsAsTablesAreCheckedAsTables) {
  ASSERT_EQ(ImHashStr("Tab6Cb'o"), ImHashStr("Table"));  // the library takes this type for a table
  const std::string good = "[Window][Main]\nPos=1,2\nSize=300,200\n\n[Table][0x1A2B3C4D,4]\nColumn 0  Width=80\n\n";
  const struct {
    const char* what;
    std::string text;
    std::string kept;
  } cases[] = {
      {"carriage return ends a line", "[Window][A]\r[Table][0x1,-3]\nColumn 0 Width=1\n", "[Window][A]\n\n"},
      {"lone carriage returns", "[Window][A]\rPos=3,4\r[Table][0x2,-3]\r", "[Window][A]\nPos=3,4\n\n"},
      {"NUL inside the type", "[Table\0x][0x3,-3]\nColumn 0 Width=1\n"s, ""},
      {"NUL inside the name", "[Table][0x4,2\0junk]\n"s, ""},
      {"type of the same hash", "[Tab6Cb'o][0x5,-3]\nColumn 0 Width=1\n", ""},
      {"text between type and name", "[Table]x[0x6,-3]\n", ""},
      {"control character in a header", "[Window][A]\nPos=1,1\n[Window][B\x01]\nPos=2,2\n", "[Window][A]\nPos=1,1\n\n"},
      {"lines before any section", "Column 0 Width=1\n[Table][0x7,2]\nColumn 1 Width=4\n",
       "[Table][0x7,2]\nColumn 1 Width=4\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string safe = sanitize_imgui_ini(c.text + good);
    EXPECT_EQ(safe, c.kept + good);
    EXPECT_EQ(sanitize_imgui_ini(safe), safe);
    for (int n : loaded_table_columns(safe)) EXPECT_TRUE(n >= 1 && n <= IMGUI_TABLE_MAX_COLUMNS) << n;
  }
}

// Columns, orders and sort positions outside the table: the library shifts 64-bit masks by them. A hidden first
// column: the library stops when every column of a table is hidden.
TEST(ImguiIni, TableLinesOutsideTheTableAreDropped) {
  const std::string text =
      "[Table][0x10,3]\n"
      "RefScale=13\n"
      "RefScale=nan\n"
      "Column 0  UserID=0x0000000A Width=80 Visible=1 Order=2 Sort=0v\n"
      "Column 1  Weight=0.5000 Order=1 Sort=1^\n"
      "Column 2  Order=200\n"
      "Column 2  Sort=64v\n"
      "Column 3  Width=5\n"
      "Column -1 Width=5\n"
      "Column 1  Width=99999999999\n"
      "Column 1  Colour=4\n"
      "Column 0  Visible=0 Width=7 Visible=0\n"
      "[Window][W]\nPos=-5,7\nSize=70000,1\nCollapsed=1\nScroll=3\n";
  EXPECT_EQ(sanitize_imgui_ini(text),
            "[Table][0x10,3]\n"
            "RefScale=13\n"
            "Column 0  UserID=0x0000000A Width=80 Visible=1 Order=2 Sort=0v\n"
            "Column 1  Weight=0.5000 Order=1 Sort=1^\n"
            "Column 0   Width=7 \n"
            "\n"
            "[Window][W]\nPos=-5,7\nCollapsed=1\n\n");
}

// What the library itself writes passes unchanged: windows and every table field it saves.
TEST(ImguiIni, TheLibrarysOwnTextPassesUnchanged) {
  std::string saved;
  {
    HeadlessUi ui(ImVec2(800, 600));
    for (int frame = 0; frame < 3; ++frame) {
      ImGui::NewFrame();
      ImGui::SetNextWindowPos(ImVec2(20, 30));
      ImGui::SetNextWindowSize(ImVec2(400, 300));
      ImGui::Begin("Files");
      const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                    ImGuiTableFlags_Hideable | ImGuiTableFlags_Sortable;
      if (ImGui::BeginTable("list", 3, flags)) {
        ImGui::TableSetupColumn("Name", ImGuiTableColumnFlags_DefaultSort);
        ImGui::TableSetupColumn("Size", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Date", ImGuiTableColumnFlags_WidthFixed, 90.0f);
        ImGui::TableHeadersRow();
        ImGui::EndTable();
      }
      ImGui::End();
      ImGui::Render();
    }
    size_t n = 0;
    saved = ImGui::SaveIniSettingsToMemory(&n);
  }
  ASSERT_NE(saved.find("[Table]["), std::string::npos);
  ASSERT_NE(saved.find("Sort="), std::string::npos);
  EXPECT_EQ(sanitize_imgui_ini(saved), saved);
}
