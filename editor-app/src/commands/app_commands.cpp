// The command executor: settles what the previous tool left pending, asks whether the command may run, then
// carries it out on the application, the active tab or a job it starts.
#include <algorithm>

#include "host/app.h"
#include "shell/window.h"
#include "commands/app_commands_view.h"
#include "kit/view_mapping.h"
#include "dialogs/palette_dialog.h"
#include "dialogs/settings_dialog.h"
#include "host/app_internal.h"
#include "commands/command_label.h"
#include "composite/gpu_composite.h"
#include "kit/i18n.h"
#include "services/image_ops.h"

namespace fs = std::filesystem;

// Without an active tab the document fields keep their defaults. A last_filter above 8 is not
// passed on, so the label state then names no last filter.
CommandLabelState App::command_label_state() const {
  CommandLabelState st;
  st.psd_16bit = settings.psd_16bit;
  st.side_hidden = settings.side_hidden;
  if (last_filter <= 8) st.last_filter = last_filter;
  if (active_tab) {
    const Session& s = active_tab->session;
    st.has_document = true;
    st.has_selection = s.selection.has_value();
    st.mode = s.document.mode;
    st.document_16bit = s.psd_16bit;
    const Layer* a = s.document.active_layer();
    st.active_layer_clipped = a && a->clipped;
  }
  return st;
}

std::string App::command_label(Command c) const { return ::command_label(lang(), command_label_state(), c); }

// The snapshot is of the session as it stands now, so callers push before they edit; pushed
// afterwards, the step would hold the result and undo could not bring back the earlier state.
void App::push_history(std::string_view key) {
  std::string label(i18n::tr(lang(), key));
  if (!active_tab) return;
  Session& s = active_tab->session;
  s.history.push(std::move(label), s.snapshot());
}

// The tools that keep an edit pending (move, free transform, liquify, gradient) settle it here; none of them
// holds one in this program yet, so there is nothing to settle.
void App::commit_pending_edits() {}

void App::replace_selection(std::optional<Shape> shape) {
  if (!active_tab) return;
  Session& s = active_tab->session;
  // Clearing a selection that does not exist would add an undo step that changes nothing.
  if (!shape && !s.selection) return;
  push_history(shape ? "h.select" : "h.deselect");
  s.set_selection(std::move(shape));
}

void App::zoom_about_canvas_centre(float zoom) {
  // A rectangle whose right or bottom edge lies before its left or top one counts as unknown.
  // There is then no centre to hold still, so only the zoom is set, clamped to the limits.
  const bool rect_known = canvas_rect[0] <= canvas_rect[2] && canvas_rect[1] <= canvas_rect[3];
  if (rect_known && active_tab && view_zoom > 0.0f) {
    // The image point under the canvas's centre stays there.
    zoom_view_at(zoom, (canvas_rect[0] + canvas_rect[2]) * 0.5f, (canvas_rect[1] + canvas_rect[3]) * 0.5f);
    return;
  }
  const auto [lo, hi] = zoom_limits(pixels_per_point);
  view_zoom = std::clamp(zoom, lo, hi);
}

namespace {

// Works on the raw command number. Numbers not named in the switch need a document unless they are
// 166 or lie in 104 to 118 or 170 to 188, so a new command needs one by default.
bool needs_document(uint8_t v, bool library) {
  // The library's own selection and development settings need no open document.
  if (library && (v == 52 || v == 53 || v == 158 || v == 159)) return false;
  switch (v) {
    case 0: case 1: case 2: case 5: case 6: case 8: case 9: case 10: case 15: case 16: case 85: case 86: case 161:
    case 162:
    case 189: case 190: case 191: case 193: case 194: case 195:
      return false;
    default:
      return !(v >= 104 && v <= 118) && v != 166 && !(v >= 170 && v <= 188);
  }
}

// Wraps the compositing call in the callback form the flatten job takes. The requested rectangle
// is not passed on, and a missing result becomes the Failed error.
DocumentCompositor cpu_or_gpu_compositor() {
  return [](const Document& d, size_t a, size_t b, std::optional<PixelRect>) -> gpu::Result<DocumentComposite> {
    auto c = gpu::composite_or_cpu(d, a, b);
    if (!c) return fail(gpu::GpuDevelopError::Failed);
    return std::move(*c);
  };
}

}  // namespace

// The order of the steps matters: the gates come first, then the previous tool is settled, then
// one of three routes carries the command out. A row's own run step wins, tool selection comes
// next, and the switch takes what is left. Most refusals here are silent; the toasts come from
// single cases.
void App::execute_command(WindowContext& window, Command c) {
  const uint8_t v = static_cast<uint8_t>(c);
  // 1. While a dialog or a session of the tab holds the user, only what they allow reaches the steps below.
  if (((active_tab && active_tab->session_open()) || !dialogs.allow(c)) && !command_available(c)) return;
  // 2 to 4. A pending gradient and the tools' pending edits are settled before the command; tool commands also
  // drop the previous tool's gesture.
  const bool tool_command = cmdrules::is_tool_command(registry, c);
  // Switching to Liquify needs an active pixel layer. This is tested before anything is settled,
  // so a refused switch leaves the current tool's gesture as it was.
  if (c == Command::ToolLiquify && tool != ToolId::Liquify) {
    const Layer* a = active_tab ? active_tab->session.document.active_layer() : nullptr;
    if (!a || !a->is_pixels()) return;
  }
  if (tool_command) {
    commit_pending_edits();
    reset_transient_state();
  }
  // 5.
  if (!command_available(c)) return;
  // Cases below that use s or active_tab without a test of their own rely on this line, since s is
  // null when no tab is open.
  if (needs_document(v, library_shown) && !active_tab) return;
  auto refuse = [&](std::string_view key) { push_toast(window, std::string(i18n::tr(lang(), key)), true); };
  auto info = [&](std::string_view key) { push_toast(window, std::string(i18n::tr(lang(), key)), false); };
  Session* s = active_tab ? &active_tab->session : nullptr;
  // 6. Dispatch: a feature's own command through its row, the rest here.
  if (const feature::CommandRow* row = registry.command(c); row && row->run) {
    feature::Context cx(*this, window);
    row->run(cx);
    return;
  }
  if (cmdrules::tool_row_for(registry, c)) {
    const ToolId next = cmdrules::tool_for(registry, c, tool);
    // Choosing the marquee again while it is active flips between its two forms. This has to be
    // read before tool is overwritten, or every choice of the marquee would look like a repeat.
    if (c == Command::ToolMarquee && tool == ToolId::Marquee) settings.marquee_ellipse = !settings.marquee_ellipse;
    tool = next;
    remember_tool_brush();
    return;
  }
  switch (c) {
    case Command::OpenPhoto:
      // When no picker callback is set, open_file_picker takes over and nothing is queued here.
      // With a callback, an empty answer queues nothing, and each chosen path becomes its own
      // queue entry.
      if (!pickers.open_files) {
        open_file_picker(OpenKind::Open);
        return;
      }
      if (auto paths = pickers.open_files(image_picker_options("open.photo", lang())))
        for (fs::path& p : *paths) open_queue.push_back({std::move(p), OpenKind::Open, 0});
      return;
    case Command::PlaceImage: {
      if (!active_tab) return;
      if (!pickers.open_files) {
        open_file_picker(OpenKind::PlaceInto);
        return;
      }
      // The tab's id is read before the picker opens and travels with each file, so the files stay
      // bound to the tab that was active when the command began.
      const uint64_t target = active_tab->id();
      if (auto paths = pickers.open_files(image_picker_options("place.image", lang())))
        for (fs::path& p : *paths) open_queue.push_back({std::move(p), OpenKind::PlaceInto, target});
      return;
    }
    case Command::Save: case Command::SaveAs: save_document(window, c == Command::SaveAs); return;
    case Command::Quit: request_quit(window); return;
    case Command::PsdDepthTo8: {
      // The tab's own depth wins over the application setting. With a 16-bit tab, current is true,
      // the setting becomes false and Mode8 follows; with an 8-bit tab, it is the reverse.
      const bool current = s ? s->psd_16bit.value_or(settings.psd_16bit) : settings.psd_16bit;
      settings.psd_16bit = !current;
      if (s) {
        // The tab keeps the depth it had, so that the follow-up command sees it.
        s->psd_16bit = current;
        // The follow-up runs through the whole executor again, so it meets the same gates as a
        // command chosen from the menu.
        execute_command(window, current ? Command::Mode8 : Command::Mode16);
      }
      info(current ? "psd.depth.now8" : "psd.depth.now16");
      return;
    }
    case Command::TabClose:
      if (active_tab) close_tab(active_tab_index, false);
      else request_quit(window);
      return;
    case Command::TabNext: case Command::TabPrev: {
      const size_t n = tabs.size();
      if (n == 0) return;
      // Both directions wrap around. With three tabs, going back from index 0 gives (0 + 3 - 1) %
      // 3 = 2; adding n first keeps the unsigned index from dropping below zero.
      activate_tab(c == Command::TabNext ? (active_tab_index + 1) % n : (active_tab_index + n - 1) % n);
      return;
    }
    case Command::Undo:
      // While the content fill dialog is open, undo takes back a sampling stroke and leaves the
      // document's history alone.
      if (active_tab->content_fill_dialog) {
        undo_fill_sampling_stroke();
        return;
      }
      s->undo();
      return;
    case Command::Redo: s->redo(); return;
    case Command::RecentClear: settings.recent.clear(); return;
    case Command::Rulers: settings.rulers = !settings.rulers; return;
    case Command::Guides: settings.guides_hidden = !settings.guides_hidden; return;
    case Command::GuidesClear: cmdview::clear_guides(*this); return;
    case Command::RulerPx: settings.ruler_unit = RulerUnit::Px; return;
    case Command::RulerCm: settings.ruler_unit = RulerUnit::Cm; return;
    case Command::RulerIn: settings.ruler_unit = RulerUnit::In; return;
    case Command::CompareBefore: case Command::CompareSplit:
      toggle_compare(c);
      return;
    case Command::PathDelete:
      push_history("h.path.delete");
      s->paths.clear();
      s->view_changed = true;
      return;
    case Command::DevelopCopy:
      if (library_shown) copy_develop_from_library(window);
      return;
    case Command::DevelopPaste:
      if (library_shown) paste_develop_to_library(window);
      return;
    case Command::LibFolder: pick_library_folder(window); return;
    // The two flags are merged and cut, in that order: Cut sets the second, Copy neither and Copy
    // Merged the first.
    case Command::Cut: copy_to_clipboard(window, false, true); return;
    case Command::Copy: copy_to_clipboard(window, false, false); return;
    case Command::CopyMerged: copy_to_clipboard(window, true, false); return;
    case Command::Paste: paste_from_clipboard(window); return;
    case Command::SelectAll:
      // The library test has to come first: the library can be shown with no tab open, and s would
      // then be null below.
      if (library_shown) return cmdview::library_select(*this, true);
      replace_selection(Shape{Shape::Rect{0, 0, float(s->document.width), float(s->document.height)}});
      return;
    case Command::Deselect:
      if (library_shown) return cmdview::library_select(*this, false);
      replace_selection(std::nullopt);
      return;
    case Command::SelectInvert:
      push_history("h.select.invert");
      if (s->selection) {
        // Inverting flips a flag on a copy and leaves the outline alone, so a second inversion
        // gives back the first selection exactly.
        Shape inverted = s->selection->clone();
        inverted.invert = !inverted.invert;
        s->set_selection(std::move(inverted));
      }
      return;
    case Command::SelectDelete: delete_selected_area(*this); return;
    case Command::CropSelection:
      // When no crop can be made from the selection the result is empty, and no image job starts.
      if (auto spec = image_ops::crop_to_selection(*s)) run_image_op(*this, window, std::move(*spec));
      return;
    case Command::LayerNewAdjustment:
      push_history("layer.new.adjustment");
      s->document.add_adjustment_layer(layer_name("layer.adjust.name"));
      refresh_after_layer_edit(*active_tab);
      return;
    case Command::LayerNew: {
      push_history("layer.new");
      Document& d = s->document;
      d.add_layer(layer_name("layer.new.name"), RasterRgba16::filled_rgba16(d.width, d.height, Rgba16{}));
      refresh_after_layer_edit(*active_tab);
      // The previous layer's mask may have been the paint target. The new layer is created without
      // one, so painting returns to the pixels.
      s->paint_target = 0;
      return;
    }
    case Command::LayerDuplicate:
      if (layer_via_copy_possible(*s)) layer_via_copy(*this);
      else duplicate_layers(s->targeted_layer_ids());
      return;
    case Command::LayerDupNewDocCmd: duplicate_layers_to_document(std::nullopt); return;
    case Command::Group:
      push_history("cmd.group");
      // The targeted ids are read before the layer selection is cleared; cleared first, the layers
      // picked for the group would be lost.
      group_layers(*s, s->targeted_layer_ids(), group_name());
      s->selected_layers.clear();
      refresh_after_layer_edit(*active_tab);
      return;
    case Command::Ungroup:
      push_history("cmd.ungroup");
      ungroup_layer(*s);
      s->selected_layers.clear();
      refresh_after_layer_edit(*active_tab);
      return;
    case Command::Clip:
      push_history("cmd.clip");
      if (Layer* a = s->document.active_layer()) a->clipped = !a->clipped;
      refresh_after_layer_edit(*active_tab);
      return;
    case Command::GroupNew:
      push_history("cmd.group.new");
      s->document.add_layer(group_name(), Group{true, false});
      s->selected_layers.clear();
      refresh_after_layer_edit(*active_tab);
      return;
    case Command::LayerDelete: delete_layers(s->targeted_layer_ids()); return;
    case Command::LayerAddMask:
      push_history("layer.add.mask");
      // A mask that is already there is kept. A new one is filled with 65535, full strength, so
      // adding it hides nothing until someone paints on it.
      if (Layer* a = s->document.active_layer(); a && !a->mask) {
        a->mask = RasterU16::new_constant_plane(s->document.width, s->document.height, 65535);
        a->mask_enabled = true;
      }
      refresh_after_layer_edit(*active_tab);
      // The target moves to the mask even when the layer already had one, so the command also
      // serves to start painting on it.
      s->paint_target = 1;
      return;
    case Command::LayerToggleMask:
      push_history("layer.toggle.mask");
      if (Layer* a = s->document.active_layer()) a->mask_enabled = !a->mask_enabled;
      refresh_after_layer_edit(*active_tab);
      return;
    case Command::LayerUp: case Command::LayerDown: {
      push_history(command::label_key(c));
      Document& d = s->document;
      // No step means the layer has nowhere to go in that direction, and the order stays as it is.
      // The id is copied to a local because the one-element span passed to move_layers points at
      // it.
      if (auto step = d.move_target(c == Command::LayerUp); step && d.active_layer()) {
        const uint64_t id = d.active_layer()->id;
        d.move_layers(std::span<const uint64_t>(&id, 1), step->placement, step->target);
      }
      refresh_after_layer_edit(*active_tab);
      return;
    }
    case Command::FlipLayerH: case Command::FlipLayerV:
      // A returned key is the reason for the refusal and is shown as an error toast; an empty
      // result shows none. The content fill commands below follow the same pattern.
      if (auto key = flip_layer_command(*this, c == Command::FlipLayerH)) refuse(*key);
      return;
    case Command::ContentFill:
      if (auto key = open_content_fill()) refuse(*key);
      return;
    case Command::ContentFillApply:
      if (auto key = apply_content_fill()) refuse(*key);
      return;
    case Command::ContentFillCancel: active_tab->content_fill_dialog.reset(); return;
    case Command::LayersPanel: layers_panel_shown = !layers_panel_shown; return;
    case Command::SideHide: settings.side_hidden = !settings.side_hidden; return;
    case Command::Fullscreen:
      if (!active_tab || full_screen_saved) return;
      commit_pending_edits();
      // Zoom, pan and the window's own state are saved before anything changes. A saved value also
      // marks the mode as entered, which is why a second call returns above.
      full_screen_saved = FullScreenSaved{view_zoom, {view_pan[0], view_pan[1]}, window.full_screen()};
      last_input_at = window.time();
      // The window may already be full screen. The saved third field records that, so the earlier
      // state is known later.
      if (!window.full_screen()) window.set_full_screen(true);
      return;
    case Command::RotateCw: case Command::RotateCcw: case Command::Rotate180:
      // The last argument counts quarter turns: 1 is clockwise, -1 counter-clockwise and 2 a half
      // turn.
      run_image_op(*this, window,
                   image_ops::rotate(s->document, c == Command::RotateCw ? 1 : c == Command::RotateCcw ? -1 : 2));
      return;
    case Command::FlipImageH: case Command::FlipImageV:
      run_image_op(*this, window, image_ops::flip(s->document, c == Command::FlipImageH));
      return;
    case Command::Invert: invert_target(window); return;
    case Command::ScanBake:
      commit_pending_edits();
      push_history("cmd.scan.bake");
      if (Layer* a = s->document.active_layer()) a->bake_scan(s->document.mode, s->document.space);
      refresh_after_layer_edit(*active_tab);
      return;
    case Command::ScanRemove:
      push_history("cmd.scan.remove");
      if (Layer* a = s->document.active_layer()) {
        // Removing the scan also puts its companions back: scan_shown returns to true, and a raw
        // layer's scan mode to 0.
        a->scan.reset();
        a->scan_shown = true;
        if (a->raw) a->raw->scan_mode = 0;
      }
      refresh_after_layer_edit(*active_tab);
      return;
    case Command::Flatten:
      commit_pending_edits();
      run_image_op(*this, window,
                   image_ops::flatten(std::string(i18n::tr(lang(), "layer.background")), cpu_or_gpu_compositor()));
      return;
    case Command::ModeRgb: case Command::ModeGray: case Command::ModeLab: case Command::ModeCmyk: {
      commit_pending_edits();
      // CMYK is the fallthrough of this chain. A further mode added to the case labels needs its
      // own branch here, or it would convert to CMYK.
      const Mode to = c == Command::ModeRgb    ? Mode::Rgb
                      : c == Command::ModeGray ? Mode::Gray
                      : c == Command::ModeLab  ? Mode::Lab
                                               : Mode::Cmyk;
      run_image_op(*this, window,
                   image_ops::convert_mode(to, std::string(command::label_key(c)),
                                           s->document.mode_change_alters_adjustments(to)));
      return;
    }
    case Command::Mode8:
      commit_pending_edits();
      run_image_op(*this, window, image_ops::reduce_to_8_bits());
      return;
    case Command::Mode16:
      // Going to 16 bits starts no image job: the session's flag changes and a history step
      // records the state before. Going down to 8 bits is a job.
      push_history("cmd.mode.16");
      s->psd_16bit = true;
      return;
    case Command::LibToggle:
      // Only opening the library settles pending edits and asks for a load; leaving it just flips
      // the flag.
      if (!library_shown) {
        commit_pending_edits();
        library_load_wanted = true;
      }
      library_shown = !library_shown;
      return;
    case Command::ZoomIn: case Command::ZoomOut:
      // The ladder is in screen pixels while view_zoom is per point, hence the conversion both
      // ways. With 2 pixels per point and view_zoom 0.5, the screen zoom is 1.0, the next rung is
      // 2.0 and view_zoom becomes 1.0.
      zoom_about_canvas_centre(cmdrules::zoom_step(view_zoom * pixels_per_point, c == Command::ZoomIn) /
                               pixels_per_point);
      return;
    case Command::ZoomFit: fit_requested = true; return;
    // One image pixel per screen pixel: at 2 pixels per point view_zoom becomes 0.5.
    case Command::Zoom100: zoom_about_canvas_centre(1.0f / pixels_per_point); return;
    case Command::ResetAdjust:
      push_history("h.reset");
      if (Adjustments* adj = s->document.active_layer() ? s->document.active_layer()->adjustments() : nullptr) {
        // The scan survives a reset. It is moved out first because assigning a fresh Adjustments
        // would destroy it along with the values being reset.
        std::optional<Scan> scan = std::move(adj->scan);
        *adj = Adjustments{};
        adj->scan = std::move(scan);
        // The adjustments were replaced directly, so the reduced copy is synchronised here and
        // both views are marked; otherwise they could go on showing the old values.
        s->sync_reduced();
        s->view_changed = true;
        active_tab->view_dirty[0] = active_tab->view_dirty[1] = true;
      }
      return;
    case Command::SwapColors:
      for (int i = 0; i < 3; ++i) std::swap(main_colour[i], secondary_colour[i]);
      return;
    case Command::DefaultColors:
      for (int i = 0; i < 3; ++i) {
        main_colour[i] = 0.0f;
        secondary_colour[i] = 1.0f;
      }
      return;
    case Command::BrushSmaller: case Command::BrushBigger: {
      // Liquify has a size of its own, so stepping it leaves the size used with the other tools
      // unchanged.
      float& size = tool == ToolId::Liquify ? settings.liquify_size : settings.brush[0];
      size = cmdrules::brush_size_step(size, c == Command::BrushBigger);
      return;
    }
    case Command::BrushSofter: case Command::BrushHarder:
      // Moves in quarter steps and stops at the ends: from 0.9, harder gives 1.0, not 1.15.
      settings.brush[1] = std::clamp(settings.brush[1] + (c == Command::BrushHarder ? 0.25f : -0.25f), 0.0f, 1.0f);
      return;
    case Command::Language: settings.lang = settings.lang == Lang::Es ? Lang::En : Lang::Es; return;
    case Command::Settings: show_settings(dialogs, SettingsPage::General); return;
    case Command::About: show_settings(dialogs, SettingsPage::About); return;
    case Command::SearchActions:
      // Open palettes are closed first, so repeating the command leaves one new palette instead of
      // a stack.
      dialogs.close_all_of<PaletteDialog>();
      dialogs.open(std::make_unique<PaletteDialog>());
      return;
    case Command::ExportAs: start_export_prepare(window); return;
    case Command::Sample: open_sample_photo(); return;
    case Command::UpdatesCheck:
      // A check already in flight only becomes a manual one: one check, one toast.
      update_check.update_manual = true;
      if (!update_check.update_rx) start_update_check(window);
      return;
    default: return;
  }
}
