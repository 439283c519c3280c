// The settings file as the program reads it at start, on arbitrary bytes: the store's text (or, when it does
// not read, the bytes as the interface library's memory), the settings record in it, and the interface memory
// checked and then read by the library itself in a fresh context, followed by frames that draw a window and a
// table for every table memory the library took. Nothing may crash; what the check keeps is a fixed point of
// the check and holds no '\r' or NUL; a store that reads writes a text that reads back the same.
#include <imgui.h>
#include <imgui_internal.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "shell/imgui_ini.h"
#include "shell/settings_store.h"
#include "shell/storage.h"

namespace {

ImFontAtlas* shared_atlas() {
  static ImFontAtlas* atlas = [] {
    auto* a = new ImFontAtlas();
    a->AddFontDefault();
    unsigned char* px = nullptr;
    int w = 0, h = 0;
    a->GetTexDataAsRGBA32(&px, &w, &h);
    return a;
  }();
  return atlas;
}

void read_as_the_library(const std::string& ini) {
  const std::string safe = sanitize_imgui_ini(ini);
  if (sanitize_imgui_ini(safe) != safe) std::abort();
  if (safe.find('\r') != std::string::npos || safe.find('\0') != std::string::npos) std::abort();
  ImGuiContext* ctx = ImGui::CreateContext(shared_atlas());
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;
  io.DisplaySize = ImVec2(1280, 800);
  io.DeltaTime = 1.0f / 60.0f;
  ImGui::LoadIniSettingsFromMemory(safe.data(), safe.size());
  std::vector<std::pair<ImGuiID, int>> tables;
  ImGuiContext& g = *ctx;
  for (ImGuiTableSettings* s = g.SettingsTables.begin(); s != nullptr && tables.size() < 8;
       s = g.SettingsTables.next_chunk(s))
    if (s->ID != 0) tables.emplace_back(s->ID, s->ColumnsCount);
  for (int frame = 0; frame < 2; ++frame) {
    ImGui::NewFrame();
    for (ImGuiWindowSettings* w = g.SettingsWindows.begin(); w != nullptr; w = g.SettingsWindows.next_chunk(w)) {
      if (w->GetName()[0] == '\0') continue;
      ImGui::Begin(w->GetName());
      ImGui::End();
    }
    ImGui::Begin("Tables");
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_Reorderable |
                                  ImGuiTableFlags_Hideable | ImGuiTableFlags_Sortable;
    for (const auto& [id, columns] : tables) {
      // The table the memory was written for: first with the count it gives, then with one column fewer.
      const int n = frame == 0 || columns == 1 ? columns : columns - 1;
      if (ImGui::BeginTableEx("t", id, n, flags)) {
        for (int c = 0; c < n; ++c) ImGui::TableSetupColumn("c");
        ImGui::TableHeadersRow();
        ImGui::TableGetSortSpecs();
        ImGui::EndTable();
      }
    }
    ImGui::End();
    ImGui::Render();
  }
  size_t n = 0;
  ImGui::SaveIniSettingsToMemory(&n);
  ImGui::DestroyContext(ctx);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 64 * 1024) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entries = Storage::decode(text);
  if (!entries) {
    read_as_the_library(std::string(text));
    return 0;
  }
  const std::string written = Storage::encode(*entries);
  auto again = Storage::decode(written);
  if (!again || *again != *entries) std::abort();
  Storage store = Storage::open(std::nullopt);
  for (const auto& [k, v] : *entries) store.set(k, v);
  settings_store::load(store);
  if (auto ini = store.get("imgui")) read_as_the_library(*ini);
  return 0;
}
