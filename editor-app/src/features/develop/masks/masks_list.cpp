/*
 * Draws the rows of the masks list and carries out what the user asks of them. Rows and the window
 * under the selected row change their mask in a working copy directly, while deleting and
 * duplicating are noted during the loop and done after it, so that indices hold while rows are
 * drawn. RawMaskState carries the selection, rename text, drawing and hover from frame to frame,
 * and its indices are corrected together with the list. At the end the copy is compared with the
 * list it came from to decide whether anything is written.
 */
#include "features/develop/masks/masks_list.h"

#include <imgui.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "features/develop/masks/raw_mask_state.h"
#include "host/raw_picks.h"
#include "kit/i18n.h"
#include "kit/widgets.h"
#include "features/develop/masks/filled_frame.h"
#include "features/develop/masks/mask_texts.h"
#include "features/develop/masks/mask_window.h"
#include "features/develop/masks/parts_section.h"
#include "features/develop/masks/brush_section.h"
#include "rawmask/shapes.h"

namespace maskui {

namespace {

using feature::MASK_NONE;

constexpr ImU32 ROW_SELECTED = IM_COL32(0x42, 0x42, 0x42, 255);
constexpr ImU32 WINDOW_FILL = IM_COL32(0x35, 0x35, 0x35, 255);
constexpr float ICON = 22.0f;

void tooltip(std::string_view t) {
  if (ImGui::IsItemHovered()) widgets::set_tooltip("%.*s", static_cast<int>(t.size()), t.data());
}

// One button with two directions: when at least one mask is on it remembers the flags and hides
// all, otherwise it shows them again. On, off, on becomes all off, and the next press brings back
// on, off, on.
void hide_show_all(uint8_t lang, feature::RawMaskState& st, std::vector<rawmask::Mask>& masks) {
  const bool any_on = std::any_of(masks.begin(), masks.end(), [](const rawmask::Mask& m) { return m.on; });
  const bool show = !masks.empty() && !any_on;
  same_line_right(ICON);
  if (!widgets::icon_button("mask-all", widgets::utf8(show ? GLYPH_OFF : GLYPH_ON),
                            i18n::tr(lang, show ? "mask.all.show" : "mask.all.hide"), false, !masks.empty(), ICON))
    return;
  if (!show) {
    std::vector<bool> flags;
    for (rawmask::Mask& m : masks) {
      flags.push_back(m.on);
      m.on = false;
    }
    st.on_memory = std::move(flags);
    return;
  }
  // The memory is taken out and cleared, so it serves for one press only.
  const std::vector<bool> memory = st.on_memory.value_or(std::vector<bool>{});
  st.on_memory.reset();
  // Flags are matched by position, so a memory of another length cannot be used. One without a
  // single true flag would leave everything hidden; in both cases all masks are switched on.
  const bool usable =
      memory.size() == masks.size() && std::any_of(memory.begin(), memory.end(), [](bool b) { return b; });
  for (size_t i = 0; i < masks.size(); ++i) masks[i].on = usable ? memory[i] : true;
}

// What a row reports to the loop. Removal has to wait until all rows are drawn, because erasing at
// once would shift the masks still to come.
struct RowAsk {
  bool hovered = false, remove = false;
};

RowAsk mask_row(uint8_t lang, feature::RawMaskState& st, rawmask::Mask& m, size_t i) {
  RowAsk ask;
  const bool selected = st.selected == i;
  // The row takes its icon from the first part; a mask without parts gets the linear one.
  const uint8_t kind = m.parts.empty() ? rawmask::KIND_LINEAR : rawmask::kind_of(m.parts.front().shape);
  const ImU32 glyph_colour = !m.on ? widgets::DIM : selected ? widgets::LIGHT : widgets::HINT;
  ImGui::AlignTextToFramePadding();
  widgets::text(widgets::utf8(kind_glyph(kind)), 13.0f, glyph_colour);
  ImGui::SameLine();
  const float buttons = 2 * ICON + ImGui::GetStyle().ItemSpacing.x;
  const bool renaming = st.rename.text && st.rename.row == i;
  if (renaming) {
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 56.0f, 20.0f));
    // Focus is asked for once, in the first frame of renaming. Asking in every frame would pull
    // the keyboard back to the field and the edit could not end by leaving it.
    if (st.rename_focus) {
      ImGui::SetKeyboardFocusHere();
      st.rename_focus = false;
    }
    // The field edits a buffer that lives for this frame, with room for 255 bytes and the closing
    // zero; the text is carried to the next frame in st.rename.
    char buf[256];
    const std::string& t = *st.rename.text;
    const size_t n = std::min(t.size(), sizeof buf - 1);
    std::copy_n(t.data(), n, buf);
    buf[n] = 0;
    ImGui::InputText("##mask-rename", buf, sizeof buf, ImGuiInputTextFlags_AutoSelectAll);
    st.rename.text = std::string(buf);
    if (ImGui::IsItemActive() && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))) {
      st.rename.text.reset();
    } else if (ImGui::IsItemDeactivated()) {
      const std::string name = trimmed(*st.rename.text);
      // Leaving the shown text as it was stores nothing, so an unnamed mask does not get its
      // number fixed as a name and still follows its place. An emptied field stores an empty name,
      // which brings the numbered one back.
      if (name != displayed_name(lang, m, i)) m.name = name;
      st.rename.text.reset();
    }
  } else {
    const std::string shown = displayed_name(lang, m, i);
    ImGui::PushFont(selected ? widgets::font(13.0f, true) : widgets::font(ImGui::GetFontSize()));
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::ColorConvertU32ToFloat4(
                                             selected ? IM_COL32_WHITE : m.on ? widgets::LIGHT : widgets::DIM));
    // The position is read before the button moves the cursor on, since the name is drawn by hand
    // over the invisible click area.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const ImVec2 size(std::max(ImGui::GetContentRegionAvail().x - buttons - ImGui::GetStyle().ItemSpacing.x, 10.0f),
                      ImGui::GetFrameHeight());
    ImGui::InvisibleButton("mask-name", size);
    ImGui::GetWindowDrawList()->AddText(ImVec2(at.x, at.y + ImGui::GetStyle().FramePadding.y),
                                        ImGui::GetColorU32(ImGuiCol_Text), shown.c_str());
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ask.hovered = ImGui::IsItemHovered();
    tooltip(i18n::tr(lang, "mask.rename.tip"));
    // The first click of a double click has already toggled the selection. The click count test
    // below keeps the second one from toggling it again.
    if (ask.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
      st.rename = {i, shown};
      st.rename_focus = true;
    } else if (ImGui::IsItemClicked(ImGuiMouseButton_Left) &&
               ImGui::GetMouseClickedCount(ImGuiMouseButton_Left) < 2) {
      // A click on the selected row lets go of it. Either way the part choice goes back to the
      // first part and any drawing ends, as both belonged to the earlier selection.
      st.selected = selected ? std::nullopt : std::optional<size_t>(i);
      st.part_selected = 0;
      st.drawing = MASK_NONE;
    }
  }
  same_line_right(buttons);
  if (widgets::icon_button("mask-on", widgets::utf8(m.on ? GLYPH_ON : GLYPH_OFF), i18n::tr(lang, "mask.on.tip"), false,
                           true, ICON))
    m.on = !m.on;
  ImGui::SameLine();
  if (widgets::icon_button("mask-delete", widgets::utf8(GLYPH_DELETE), i18n::tr(lang, "mask.delete"), false, true,
                           ICON))
    ask.remove = true;
  return ask;
}

}  // namespace

void develop_masks_list(feature::Context& cx, Develop& work, const MasksPhoto& photo) {
  const uint8_t lang = cx.lang();
  feature::RawMaskState& st = cx.state<feature::RawMaskState>();
  // A lasting empty list, so that the reference below has something to bind to when the
  // development has no masks.
  static const std::vector<rawmask::Mask> none;
  const std::vector<rawmask::Mask>& before = work.masks.list ? *work.masks.list : none;
  std::vector<rawmask::Mask> masks = before;
  if (st.selected && *st.selected >= masks.size()) st.selected.reset();
  ImGui::PushID("raw-masks");

  widgets::text(i18n::tr(lang, "mask.title"), 11.0f, widgets::DIM);
  hide_show_all(lang, st, masks);
  new_mask_buttons(lang, st, cx.state<feature::RawPicks>());
  // Covers only drawing that starts a new mask, which has no drawing mode. Drawing a part for an
  // existing mask gets its hint in the parts section.
  if (st.drawing != MASK_NONE && st.drawing_mode == MASK_NONE) {
    widgets::hint_label(i18n::tr(lang, drawing_key(st.drawing)));
    if (st.drawing == rawmask::KIND_BRUSH) mask_brush_section(lang, st.brush, photo.longer);
  } else if (masks.empty()) {
    widgets::hint_label(i18n::tr(lang, "mask.none"));
  }
  if (masks.empty()) {
    st.hovered.reset();
    ImGui::PopID();
    return;
  }

  std::optional<size_t> hovered, remove, duplicate;
  for (size_t i = 0; i < masks.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    RowAsk ask;
    {
      FilledFrame row(st.selected == i ? ROW_SELECTED : 0, 2.0f);
      ask = mask_row(lang, st, masks[i], i);
    }
    if (ask.hovered) hovered = i;
    if (ask.remove && !remove) remove = i;
    // Tested after the row was drawn, so a click on the row opens or closes its window in the same
    // frame.
    if (st.selected == i) {
      ImGui::SetCursorPosY(ImGui::GetCursorPosY() - ImGui::GetStyle().ItemSpacing.y);
      bool dup = false;
      {
        FilledFrame window(WINDOW_FILL, 6.0f);
        dup = mask_window(lang, st, masks[i], {photo.longer, work.bw.has_value(), photo.mono});
      }
      if (dup) duplicate = i;
      ImGui::Dummy(ImVec2(0, 4));
    }
    ImGui::PopID();
  }
  // The frame number is stored with the hovered row, so an index from an earlier frame can be told
  // from a current one.
  st.hovered = hovered;
  st.hovered_frame = ImGui::GetFrameCount();
  // Removing comes before duplicating if both were asked for. The selection follows its mask: with
  // 3 selected, removing 1 makes it 2. A rename is dropped because its row number may now mean
  // another mask.
  if (remove) {
    const size_t i = *remove;
    masks.erase(masks.begin() + static_cast<std::ptrdiff_t>(i));
    if (st.selected == i) st.selected.reset();
    else if (st.selected && *st.selected > i) st.selected = *st.selected - 1;
    st.rename.text.reset();
  } else if (duplicate) {
    // The copy goes right behind its source and becomes the selected mask. Its name is cleared, so
    // it shows the number of its own place.
    const size_t i = *duplicate;
    rawmask::Mask copy = masks[i];
    copy.name.clear();
    masks.insert(masks.begin() + static_cast<std::ptrdiff_t>(i + 1), std::move(copy));
    st.selected = i + 1;
    st.rename.text.reset();
  }
  ImGui::PopID();
  // The sizes must be compared first: this form of std::equal reads as many elements from the old
  // list as the new one has.
  if (masks.size() == before.size() && std::equal(masks.begin(), masks.end(), before.begin())) return;
  work.masks.list = std::make_shared<const std::vector<rawmask::Mask>>(std::move(masks));
}

}  // namespace maskui
