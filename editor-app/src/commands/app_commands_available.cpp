// Whether a command may run now. Only reads state. A command whose service is not part of the program yet is
// never available, so that no menu item or shortcut pretends to do something.
#include "host/app.h"
#include "commands/app_commands_view.h"

namespace {

using C = Command;

bool in(uint8_t v, uint8_t lo, uint8_t hi) { return v >= lo && v <= hi; }

// The commands the executor carries out today.
bool handled(uint8_t v) {
  switch (v) {
    case 0: case 1: case 3: case 4: case 5: case 6: case 7: case 8: case 9: case 10: case 11: case 12: case 13:
    case 14: case 15: case 16: case 18: case 19: case 20: case 21: case 22: case 23: case 24: case 83: case 84:
    case 120: case 158: case 159: case 162:
    case 26: case 27: case 28: case 29: case 30: case 39: case 40: case 41: case 44: case 45: case 46: case 47:
    case 48: case 52: case 53: case 54: case 55: case 56: case 77: case 78: case 79: case 85: case 86: case 87:
    case 125: case 127: case 128: case 129: case 161: case 166: case 190: case 191: case 193: case 194: case 195:
      return true;
    default:
      return in(v, 97, 118) || in(v, 132, 137) || in(v, 170, 189);
  }
}

// Zoom tools and commands, language: what every tool mode keeps.
bool navigation(uint8_t v, bool with_tools) {
  return (with_tools && (v == 170 || v == 171)) || in(v, 178, 181) || v == 189;
}

uint8_t channel_count(Mode m) {
  switch (m) {
    case Mode::Rgb: case Mode::Lab: return 3;
    case Mode::Cmyk: return 4;
    default: return 0;
  }
}

}  // namespace

bool App::command_available(Command c) const {
  const uint8_t v = static_cast<uint8_t>(c);
  // 1.
  if (c == C::Quit) return true;
  // 2.
  if (is_busy()) return false;
  if (!handled(v) && !registry.command(c)) return false;
  // The fill itself comes with the retouching; until it is installed its command stays unavailable.
  if (c == C::ContentFill && !content_fill_fn) return false;
  const OpenDocument* tab = active_tab ? &*active_tab : nullptr;
  // 3. The library view.
  if (library_shown) {
    switch (v) {
      case 0: case 2: case 9: case 10: case 16: case 161: case 189: case 190: case 191: case 193: case 194:
      case 195:
        return true;
      case 52: case 53: return !text_focus;
      case 158: return cmdview::library_has_current(*this);
      case 159: return cmdview::library_paste_possible(*this);
      case 162: return !cmdview::library_job_running(*this);
      default: return false;
    }
  }
  const Session* s = tab ? &tab->session : nullptr;
  const Layer* active = s ? s->document.active_layer() : nullptr;
  const bool mask_target = s && s->paint_target == 1;
  const bool raw_locked = active && active->raw && !mask_target;
  const bool editable = active && active->is_pixels() && !raw_locked;
  const bool paintable = active && (mask_target ? active->mask.has_value() : active->is_pixels() && !active->raw);
  const bool selection = s && s->selection.has_value();
  const bool transform = tab && tab->transform;
  // 4. Canvas view: 8 to 23, 161 and 162 first.
  if (v == 8) {
    if (!tab) return true;
    if (transform) return false;
  } else if (v == 12) {
    return selection && !text_focus && editable && !transform;
  } else if (v == 13) {
    return !text_focus && editable && !transform;
  } else if (v == 14) {
    return tab && !text_focus && !transform;
  } else if (v == 15) {
    if (text_focus || transform) return false;
    return !tab || !(tab->liquify || tab->perspective_dialog || tab->refine_dialog || tab->content_fill_dialog ||
                     tab->feather_dialog || tab->filter_dialog || tab->gradient_live);
  } else if (v == 16) {
    return !settings.recent.empty();
  } else if (v == 18 || v == 19 || in(v, 21, 23)) {
    return tab != nullptr;
  } else if (v == 20) {
    return tab && cmdview::guide_count(*this) > 0;
  } else if (v == 161) {
    return true;
  } else if (v == 162) {
    return !cmdview::library_job_running(*this);
  }
  // 5. A pending free transform.
  if (transform)
    return v == 3 || v == 4 || v == 50 || v == 51 || v == 86 || navigation(v, true) || v == 195;
  // 7. Tool modes, in order.
  if (tab && v != 8) {
    if (tab->liquify)
      return v == 3 || v == 4 || v == 7 || v == 86 || in(v, 121, 123) || navigation(v, true) || v == 195;
    if (tab->perspective_dialog) return v == 95 || v == 96 || navigation(v, true);
    if (tab->feather_dialog) return v == 81 || v == 82 || navigation(v, true);
    if (tab->refine_dialog) return v == 75 || v == 76 || v == 11 || navigation(v, true);
    if (tab->content_fill_dialog) return v == 78 || v == 79 || v == 11 || v == 185 || v == 186 || navigation(v, true);
    if (tab->filter_dialog) return v == 164 || v == 165 || navigation(v, false);
  } else if (tab && (tab->liquify || tab->perspective_dialog || tab->feather_dialog || tab->refine_dialog ||
                     tab->content_fill_dialog || tab->filter_dialog)) {
    // Close tab inside a mode: only liquify keeps it.
    return tab->liquify != nullptr;
  }
  // 6 and 8. The per-command rows; with no document every row that needs one is false.
  if (v == 0 || v == 5 || in(v, 183, 189) || v == 194 || v == 195) return true;
  if (v == 2) return !merge_job;
  if (v == 8) return true;  // a document is open and no mode holds it
  if (!tab) return false;
  const Document& d = s->document;
  switch (v) {
    case 50: case 51: case 75: case 76: case 78: case 79: case 81: case 82: case 95: case 96: case 121: case 122:
    case 123: case 164: case 165:
      return false;
    case 9: case 10: return tabs.size() > 1;
    case 11: return !s->history.undo.empty();
    case 24: return !s->history.redo.empty();
    case 31: case 53: case 54: case 56: case 73: case 74: case 77: case 80: return selection;
    case 35: case 36: case 37: case 38: return uint8_t(v - 35) < channel_count(d.mode);
    case 39: return active && active->is_group();
    case 44: return d.layers.size() > 1;
    case 45: return active && !active->mask;
    case 46: return active && active->mask.has_value();
    case 47: return d.can_move_layer(true);
    case 48: return d.can_move_layer(false);
    case 49: return editable;
    case 55: return active && !raw_locked && selection && (active->mask || active->is_pixels());
    case 83: case 84: case 150: return !mask_target && active && active->raw;
    case 102: case 103: return editable || raw_locked;
    case 118: return editable || tool == ToolId::Liquify;
    case 120:
      for (const Path& p : s->paths)
        if (!p.knots.empty()) return true;
      return false;
    case 158: case 159: return false;  // the canvas view's copy and paste of development settings are not built
    case 124: return paintable;
    case 126:
      if (d.mode == Mode::Gray) return editable;
      if (d.mode == Mode::Cmyk) return false;
      return editable || raw_locked;
    case 127: case 128: return active && active->scan.has_value();
    case 129:
      if (d.layers.size() >= 2) return true;
      if (d.layers.size() == 1) {
        const Layer& l = d.layers[0];
        return l.mask.has_value() || !l.visible || l.opacity < 1.0f;
      }
      return false;
    case 132: return d.mode != Mode::Rgb;
    case 133: return d.mode != Mode::Gray;
    case 134: return d.mode != Mode::Lab;
    case 135: return d.mode != Mode::Cmyk;
    case 136: return s->psd_16bit.value_or(settings.psd_16bit);
    case 137: return !s->psd_16bit.value_or(settings.psd_16bit);
    case 147: return active && active->raw;
    case 148: return active && active->is_adjust();
    case 167: case 168: return tool == ToolId::Crop;
    case 182: return active && active->is_adjust() && !active->adjustments()->is_default();
    default: return true;
  }
}
