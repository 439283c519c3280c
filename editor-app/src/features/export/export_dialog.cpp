/*
 * Draws the export dialog's body in immediate mode, rebuilding it from the ExportDialogInputs
 * handed in for the frame. The title leads to the preview view, which places the controls column
 * beside itself, and the column in turn draws the size grid. Choices go straight into the caller's
 * cells through the pointers in the inputs, while a drag on the preview moves the centre kept in
 * ExportDialog. The preview texture, composite and estimate are only read here. Order matters
 * inside a frame: the format row comes before what depends on the format, and the size grid before
 * the estimate line that compares sizes.
 */
#include "features/export/export_dialog.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include <imgui_internal.h>

#include "color/space.h"
#include "kit/decimal_text.h"
#include "kit/i18n.h"
#include "kit/number_text.h"
#include "kit/theme.h"
#include "kit/widgets.h"
#include "shell/ui_renderer.h"

namespace ed = export_dialog;

// The largest float prints as 39 digits, so with a sign and the terminator it still fits the 48
// bytes.
std::string whole_value_text(float v) {
  char b[48];
  std::snprintf(b, sizeof b, "%.0f", double(v));
  return b;
}

std::string whole_percent_text(float v) { return whole_value_text(v) + " %"; }

namespace {

constexpr ImU32 VIEW_BG = IM_COL32(28, 28, 28, 255);
constexpr ImU32 ACCENT_BG = IM_COL32(58, 166, 240, 255);
constexpr ImU32 OVERLAY_TEXT = IM_COL32(170, 170, 170, 170);
constexpr float VIEW_W = 600.0f, VIEW_H = 470.0f, CONTROLS_W = 260.0f;

// Returns an owned string; the callers that take c_str() from the temporary use it within the same
// statement, while it is still alive.
std::string tr(const ExportDialogInputs& in, const char* key) { return std::string(i18n::tr(in.language, key)); }

void heading(const ExportDialogInputs& in, const char* key) {
  ImGui::PushFont(theme::semibold(13.5f));
  ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT_LIGHT);
  ImGui::TextUnformatted(tr(in, key).c_str());
  ImGui::PopStyleColor();
  ImGui::PopFont();
}

// The wrap position is measured from the window's left edge, not from the cursor, so the cursor's
// x is added to make the text break at the column's width.
void hint_text(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT_HINT);
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + CONTROLS_W);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopTextWrapPos();
  ImGui::PopStyleColor();
}

void light_text(const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT_LIGHT);
  ImGui::TextUnformatted(text.c_str());
  ImGui::PopStyleColor();
}

// Refers to the item submitted last, so it must directly follow the widget it explains. The "%s"
// keeps a percent sign in a translated text from being read as a format, and the flag lets a
// disabled widget still show its tip.
void tooltip(const std::string& text) {
  if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) widgets::set_tooltip("%s", text.c_str());
}

// Four colours are pushed, so four must be popped. While disabled, the button takes no click and
// the result is false.
bool accent_button(const std::string& label, bool enabled) {
  ImGui::BeginDisabled(!enabled);
  ImGui::PushFont(theme::semibold(13.0f));
  ImGui::PushStyleColor(ImGuiCol_Text, theme::TEXT_DARK);
  ImGui::PushStyleColor(ImGuiCol_Button, ACCENT_BG);
  ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(88, 184, 246, 255));
  ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(40, 140, 210, 255));
  bool clicked = ImGui::Button(label.c_str());
  ImGui::PopStyleColor(4);
  ImGui::PopFont();
  ImGui::EndDisabled();
  return clicked;
}

// Squares of 8 points in the two greys of the transparency checkerboard.
void paint_checker(ImDrawList* dl, ImVec2 a, ImVec2 b) {
  const float s = 8.0f;
  // The lighter grey fills the whole area first, so that only the darker squares have to be added
  // on top.
  dl->AddRectFilled(a, b, IM_COL32(242, 242, 242, 255));
  int row = 0;
  for (float y = a.y; y < b.y; y += s, ++row) {
    int col = 0;
    for (float x = a.x; x < b.x; x += s, ++col) {
      // Squares where row plus column is even are dark: row 0 column 0 is, row 0 column 1 stays
      // light. The pattern starts at the picture's corner, and the last squares are cut at its
      // edge, so a width of 20 gets steps of 8, 8 and 4.
      if ((row + col) % 2 == 0)
        dl->AddRectFilled(ImVec2(x, y), ImVec2(std::min(x + s, b.x), std::min(y + s, b.y)), IM_COL32(204, 204, 204, 255));
    }
  }
}

}  // namespace

void export_dialog_contents(ExportDialogInputs& in) {
  ImGui::PushFont(theme::semibold(16.0f));
  light_text(tr(in, "export.as"));
  ImGui::PopFont();
  ImGui::Dummy(ImVec2(0, 10.0f));
  export_preview_view(in);
}

// Draws the picture with the window's draw list over an invisible button that handles the mouse,
// then continues with the controls on the same row. The caller therefore must not call
// export_controls itself.
void export_preview_view(ExportDialogInputs& in) {
  ExportDialog& d = *in.dialog;
  // The scale is used as a divisor below, so zero, a negative value or NaN falls back to one pixel
  // per point.
  const float p = in.scale > 0.0f ? in.scale : 1.0f;
  ImGui::BeginGroup();
  // Read before the button is submitted, because the button moves the layout cursor past the view.
  const ImVec2 a = ImGui::GetCursorScreenPos();
  // Reserves the view's space and takes the press, so a drag that started here stays active when
  // the pointer leaves the view.
  ImGui::InvisibleButton("##export-view", ImVec2(VIEW_W, VIEW_H), ImGuiButtonFlags_MouseButtonLeft);
  const bool hovered = ImGui::IsItemHovered(), active = ImGui::IsItemActive();
  const ImVec2 b(a.x + VIEW_W, a.y + VIEW_H);
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(a, b, true);
  dl->AddRectFilled(a, b, VIEW_BG, 6.0f);
  // A texture alone is not enough: the key of a shown preview must be recorded too. Otherwise only
  // the background and the status text appear.
  if (d.preview_texture && d.preview_texture->id && d.shown_preview) {
    const float iw = float(d.preview_texture->width) / p, ih = float(d.preview_texture->height) / p;
    // Whole pixels: one texel lands on one screen pixel, so the picture is shown at 100 % without blur.
    const float cx = (a.x + b.x) * 0.5f, cy = (a.y + b.y) * 0.5f;
    // The corner is rounded in pixels and converted back to points. With 2 pixels per point, a
    // view centred at 300 and a texture 801 pixels wide, the left edge would be at 99.75 points or
    // 199.5 pixels; it becomes pixel 200, which is 100 points.
    const ImVec2 i0(std::round((cx - iw * 0.5f) * p) / p, std::round((cy - ih * 0.5f) * p) / p);
    const ImVec2 i1(i0.x + iw, i0.y + ih);
    // Painted before the image so that it shows through transparent pixels. JPEG has no
    // transparency, so it gets none.
    if (in.prefs->kind != Kind::Jpeg) paint_checker(dl, i0, i1);
    dl->AddImage(d.preview_texture->id, i0, i1);
  }
  ImFont* small = ImGui::GetFont();
  const float fs = 11.5f;
  dl->AddText(small, fs, ImVec2(a.x + 8.0f, b.y - 8.0f - fs), OVERLAY_TEXT, "100 %");
  // Without a composite the preparation is still running; with one, a pending receiver means that
  // a newer preview is being made. A picture already available stays drawn under the text.
  if (!d.composite || d.preview_rx) {
    const std::string s = tr(in, d.composite ? "export.updating" : "export.preparing");
    // Measured without a practical width limit, so the text stays on one line and can be aligned
    // to the right edge.
    const ImVec2 ts = small->CalcTextSizeA(fs, 1e9f, 0.0f, s.c_str());
    dl->AddText(small, fs, ImVec2(b.x - 8.0f - ts.x, b.y - 8.0f - ts.y), OVERLAY_TEXT, s.c_str());
  }
  dl->PopClipRect();
  // A threshold of 0 makes the picture follow from the first movement instead of after the
  // toolkit's usual dead zone. The movement of this frame alone is applied, because the centre
  // already holds that of the earlier frames.
  if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left, 0.0f)) {
    const ImVec2 delta = ImGui::GetIO().MouseDelta;
    d.centre_x = ed::dragged_centre(d.centre_x, delta.x, p, VIEW_W * 0.5f, d.width);
    d.centre_y = ed::dragged_centre(d.centre_y, delta.y, p, VIEW_H * 0.5f, d.height);
  }
  if (active) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
  else if (hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
  if (hovered && !active) widgets::set_tooltip("%s", tr(in, "export.view.tip").c_str());
  ImGui::EndGroup();
  // Works on the whole group closed above, so the column starts beside the view and not beside its
  // last item. The view, this gap and the column add up to EXPORT_DIALOG_WIDTH: 600 + 16 + 260 =
  // 876.
  ImGui::SameLine(0.0f, 16.0f);
  export_controls(in);
}

// Lays out the column from top to bottom: format, the options of that format, colour conversion,
// size, estimate and buttons. The item width pushed at the start must be popped before the group
// ends.
void export_controls(ExportDialogInputs& in) {
  ExportPrefs& pr = *in.prefs;
  ImGui::BeginGroup();
  ImGui::PushItemWidth(CONTROLS_W - 110.0f);
  heading(in, "export.format");
  struct Choice {
    Kind kind;
    const char* label;
    bool shown;
  };
  // PSD and DNG appear only when the inputs allow them; the other four are permanent.
  const Choice choices[] = {{Kind::Jpeg, "JPEG", true}, {Kind::Png, "PNG", true},
                            {Kind::Tiff, "TIFF", true}, {Kind::WebP, "WebP", true},
                            {Kind::Psd, "PSD", in.allow_psd}, {Kind::Dng, "DNG", in.dng.has_value()}};
  // Follows the choices actually shown, not the position in the array, so a hidden entry leaves no
  // gap and does not break the row.
  bool first = true;
  for (const Choice& c : choices) {
    if (!c.shown) continue;
    if (!first) ImGui::SameLine(0.0f, 4.0f);
    first = false;
    const ImVec2 sz = ImGui::CalcTextSize(c.label);
    // The explicit width is needed because a selectable of width 0 takes the rest of the row,
    // which would leave no room for the next format.
    if (ImGui::Selectable(c.label, pr.kind == c.kind, 0, ImVec2(sz.x + 6.0f, 0))) pr.kind = c.kind;
  }
  ImGui::Dummy(ImVec2(0, 8.0f));
  // Taken after the format row, so the rest of the column already matches a format clicked in this
  // frame.
  const Kind kind = pr.kind;
  switch (kind) {
    case Kind::Jpeg: {
      float q = float(pr.quality);
      light_text(tr(in, "export.quality"));
      ImGui::SameLine();
      // The format handed over is the finished text with no conversion in it, so the slider does
      // not round the value itself; that happens where the quality is stored.
      bool changed = ImGui::SliderFloat("##quality", &q, 1.0f, 100.0f, whole_value_text(q).c_str());
      // Runs after the slider so that 100 replaces the value which the click's position gave in
      // this frame.
      if (ImGui::IsItemHovered() && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) {
        q = 100.0f;
        changed = true;
      }
      tooltip(tr(in, "export.quality.tip"));
      // Ctrl+click typing is not held to the slider's range by default, so the value is limited
      // before the cast: 150 is stored as 100, and 79.6 as 80.
      if (changed) pr.quality = static_cast<uint8_t>(std::clamp(std::round(q), 1.0f, 100.0f));
      light_text(tr(in, "export.matte"));
      ImGui::SameLine();
      ImGui::ColorEdit3("##matte", pr.matte.data(), ImGuiColorEditFlags_NoInputs | ImGuiColorEditFlags_NoAlpha);
      hint_text(tr(in, "export.matte.tip"));
      break;
    }
    // The three formats share one depth flag, so 16 bits chosen for PNG is still chosen after a
    // switch to TIFF or PSD.
    case Kind::Png:
    case Kind::Tiff:
    case Kind::Psd: {
      light_text(tr(in, "export.depth"));
      ImGui::SameLine();
      const std::string b8 = tr(in, "export.8bit"), b16 = tr(in, "export.16bit");
      if (ImGui::Selectable(b8.c_str(), !pr.sixteen_bit, 0, ImVec2(ImGui::CalcTextSize(b8.c_str()).x + 6.0f, 0)))
        pr.sixteen_bit = false;
      ImGui::SameLine(0.0f, 4.0f);
      if (ImGui::Selectable(b16.c_str(), pr.sixteen_bit, 0, ImVec2(ImGui::CalcTextSize(b16.c_str()).x + 6.0f, 0)))
        pr.sixteen_bit = true;
      hint_text(tr(in, kind == Kind::Png ? "export.png.tip" : kind == Kind::Tiff ? "export.tiff.tip" : "export.psd.tip"));
      break;
    }
    case Kind::WebP: hint_text(tr(in, "export.webp.tip")); break;
    case Kind::Dng: hint_text(tr(in, "export.dng.tip")); break;
  }
  if (!in.full_size_only) {
    const bool jpeg_or_tiff = kind == Kind::Jpeg || kind == Kind::Tiff;
    if (in.is_cmyk) {
      ImGui::Dummy(ImVec2(0, 8.0f));
      // Keeping CMYK is offered for JPEG and TIFF alone. The other formats show a hint, and the
      // stored choice stays as it was for a later switch back.
      if (jpeg_or_tiff) {
        ImGui::Checkbox(tr(in, "export.keep.cmyk").c_str(), &pr.keep_cmyk);
        tooltip(tr(in, "export.keep.cmyk.tip"));
      } else {
        hint_text(tr(in, "export.cmyk.rgb"));
      }
    }
    // Not offered when the document is already sRGB or when its CMYK values are kept. A CMYK
    // document with the keep box ticked hides this for TIFF but shows it for PNG, because the
    // format is tested along with the box.
    if (in.space != Space::Srgb && !(in.is_cmyk && jpeg_or_tiff && pr.keep_cmyk)) {
      ImGui::Dummy(ImVec2(0, 8.0f));
      ImGui::Checkbox(tr(in, "export.to.srgb").c_str(), &pr.to_srgb);
      tooltip(i18n::tr_args(in.language, "export.to.srgb.tip", {std::string(color::space_name(in.space))}));
    }
  }
  ImGui::Dummy(ImVec2(0, 14.0f));
  heading(in, "export.size");
  // PSD and DNG have a fixed size, shown as text: the document's for PSD, the pair from the inputs
  // for DNG. The test of in.dng guards the reads through it.
  if (kind == Kind::Psd) {
    hint_text(i18n::tr_args(in.language, "export.psd.size", {in.doc_width, in.doc_height}));
  } else if (kind == Kind::Dng && in.dng) {
    hint_text(i18n::tr_args(in.language, "export.dng.size", {in.dng->first, in.dng->second}));
  } else {
    export_size_grid(in);
  }
  ImGui::Dummy(ImVec2(0, 14.0f));
  const ExportDialog& d = *in.dialog;
  if (!in.full_size_only && kind != Kind::Psd && kind != Kind::Dng) {
    std::string line;
    // Failure is tested first, so it wins even if an earlier estimate is still held.
    if (d.estimate_failed) {
      line = tr(in, "export.estimate.unknown");
    } else if (d.estimate) {
      const std::string size = decimals_in_language(ed::estimate_size_text(*d.estimate), in.language);
      line = i18n::tr_args(in.language, "export.estimate", {size});
    } else {
      line = tr(in, "export.estimating");
    }
    // The size grid has already written its cells, so a size edited in this frame counts at once.
    // An outdated estimate stays readable in the hint colour until a new one replaces it.
    const bool outdated =
        ed::estimate_outdated(d.shown_estimate, ed::output_format(pr), *in.width, *in.height, pr.matte.data());
    ImGui::PushStyleColor(ImGuiCol_Text, outdated ? theme::TEXT_HINT : theme::TEXT_LIGHT);
    ImGui::TextUnformatted(line.c_str());
    ImGui::PopStyleColor();
    tooltip(tr(in, "export.estimate.tip"));
  }
  ImGui::Dummy(ImVec2(0, 18.0f));
  // The buttons, laid out from the right edge of the column.
  const std::string go = tr(in, "export.go"), cancel = tr(in, "cancel");
  const ImGuiStyle& st = ImGui::GetStyle();
  const float go_w = ImGui::CalcTextSize(go.c_str()).x + st.FramePadding.x * 2.0f;
  const float cancel_w = ImGui::CalcTextSize(cancel.c_str()).x + st.FramePadding.x * 2.0f;
  const float left = ImGui::GetCursorPosX();
  // With labels of 60 and 70 points and a spacing of 8, the row starts 260 - 60 - 70 - 8 = 122
  // points in. The limit of 0 keeps long translations from starting left of the column.
  ImGui::SetCursorPosX(left + std::max(0.0f, CONTROLS_W - go_w - cancel_w - st.ItemSpacing.x));
  // The action cell is written only on a click, so the caller has to set it to its "nothing" value
  // beforehand.
  if (ImGui::Button(cancel.c_str())) *in.action = 0;
  ImGui::SameLine();
  // DNG can be exported without a composite; the other formats wait until there is one.
  if (accent_button(go, kind == Kind::Dng || d.composite != nullptr)) *in.action = 1;
  ImGui::PopItemWidth();
  ImGui::EndGroup();
}

// Call it with the same ID stack as the field, since the id is hashed with that stack, and before
// the field, which consumes the queued characters when it is drawn. Commas typed into other fields
// are left alone.
void comma_as_decimal_point(const char* field_id) {
  // The number field's text filter drops a comma, so "50,5" would be read as 505; a comma typed into the field
  // being edited is the decimal mark, handed to the field as the point its reader takes.
  if (!ImGui::TempInputIsActive(ImGui::GetID(field_id))) return;
  for (ImWchar& c : ImGui::GetIO().InputQueueCharacters)
    if (c == ',') c = '.';
}

namespace {

// A drag field over a value shown as `shown` (the language's decimal separator), typed after a double click or
// Ctrl+click. The toolkit's own typing starts from the shown text and reads it in its C number format, which
// stops at a comma; from the typing's second frame this field takes it over and reads a comma or a point alike.
// True when the value changed.
bool language_number_field(const char* id, double& value, float speed, double lo, double hi,
                           const std::string& shown) {
  const ImGuiID gid = ImGui::GetID(id);
  static char typed[48];  // only one field holds the keyboard
  if (ImGui::TempInputIsActive(gid)) {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    const ImVec2 at = window->DC.CursorPos;
    // Rebuilds the box the drag field would occupy, so the layout does not jump when typing
    // starts. CalcItemWidth has to run before ItemAdd, which clears the width set for the next
    // item.
    const ImRect bb(at, ImVec2(at.x + ImGui::CalcItemWidth(), at.y + ImGui::GetFrameHeight()));
    ImGui::ItemSize(bb, ImGui::GetStyle().FramePadding.y);
    if (!ImGui::ItemAdd(bb, gid, &bb)) return false;
    // True only in a frame where the text was edited, so the value follows each keystroke and does
    // not wait for Enter.
    if (!ImGui::TempInputText(bb, gid, id, typed, IM_ARRAYSIZE(typed),
                              ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_NoMarkEdited))
      return false;
    // Text that is not a number, or that gives the same value, counts as no change. The result is
    // not limited to lo and hi here; the caller must do that, as set_scale does.
    const std::optional<float> v = widgets::parse_number_text(typed);
    if (!v || double(*v) == value) return false;
    value = double(*v);
    return true;
  }
  // Refreshed in each frame without typing, so the buffer holds the shown text when this field
  // takes the typing over.
  std::snprintf(typed, sizeof typed, "%s", shown.c_str());
  // The shown text is the toolkit's format: its percent signs are doubled to stay text.
  std::string format;
  for (char c : shown) format += c == '%' ? std::string("%%") : std::string(1, c);
  // The format has no conversion, so the dragged value is not rounded to the decimals shown.
  return ImGui::DragScalar(id, ImGuiDataType_Double, &value, speed, &lo, &hi, format.c_str());
}

}  // namespace

// Edits a local copy of the size and writes it back once at the end. The copy is first reduced to
// the format's largest side, so a switch to a format with a lower limit takes effect here without
// any edit.
void export_size_grid(ExportDialogInputs& in) {
  const uint64_t m = ed::largest_side(in.prefs->kind);
  ed::SizeCells c{*in.width, *in.height, *in.keep_proportions};
  ed::fit_largest_side(c, m);
  const uint64_t dw = in.doc_width, dh = in.doc_height;
  // 10 points between the columns and 6 between the rows.
  ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(5.0f, 3.0f));
  if (ImGui::BeginTable("##export-size", 2, ImGuiTableFlags_SizingFixedFit, ImVec2(CONTROLS_W, 0))) {
    // The width set last applies to the next item only, so the field must be the first item
    // submitted after this call.
    auto row = [&](const char* key) {
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      light_text(tr(in, key));
      ImGui::TableNextColumn();
      ImGui::SetNextItemWidth(130.0f);
    };
    // Both values are read before either field is drawn. After a width edit with the lock on, the
    // height field shows its new value in the next frame; the old one is not written back, because
    // only a reported change is applied.
    double wv = double(c.width), hv = double(c.height);
    const double lo = 1.0, hi = double(m);
    row("export.width");
    comma_as_decimal_point("##w");
    if (ImGui::DragScalar("##w", ImGuiDataType_Double, &wv, 1.0f, &lo, &hi, "%.0f px"))
      ed::set_width(c, wv, dw, dh, m);
    row("export.height");
    comma_as_decimal_point("##h");
    if (ImGui::DragScalar("##h", ImGuiDataType_Double, &hv, 1.0f, &lo, &hi, "%.0f px"))
      ed::set_height(c, hv, dw, dh, m);
    row("export.scale");
    // Derived from the width alone, after the two fields above, so it includes their edits: a
    // width of 1500 in a document 4000 wide shows 37.5.
    double pv = ed::scale_percent(c.width, dw);
    const double plo = 0.1, phi = ed::scale_maximum(dw, dh, m);
    if (language_number_field("##s", pv, 0.5f, plo, phi, format_decimal(in.language != 0, pv, 1) + " %"))
      ed::set_scale(c, pv, dw, dh, m);
    ImGui::EndTable();
  }
  ImGui::PopStyleVar();
  // Read after the scale field, because setting a scale turns the lock on and the box should show
  // that at once.
  bool lock = c.keep_proportions;
  if (ImGui::Checkbox(tr(in, "export.lock").c_str(), &lock)) {
    // Locking recomputes the height from the width. Unlocking changes neither side.
    if (lock) ed::lock_proportions(c, dw, dh, m);
    else c.keep_proportions = false;
  }
  // Offered only while the size differs from the document's. The lock needs no change, since the
  // document's own size has the right proportions.
  if (c.width != dw || c.height != dh) {
    ImGui::SameLine();
    if (ImGui::Button(tr(in, "export.original").c_str())) {
      c.width = dw;
      c.height = dh;
    }
  }
  *in.width = c.width;
  *in.height = c.height;
  *in.keep_proportions = c.keep_proportions;
}
