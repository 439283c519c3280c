/*
 * Turns one frame's key input and a snapshot of the program's state into an ordered list of steps;
 * nothing is run here. The passes go from clipboard events through table chords and Plus to Enter,
 * Escape and Delete, and end with single keys and brackets. Chords follow the table's order and
 * mark their presses as consumed, which keeps a later chord from taking the same press. Full
 * screen, an open palette or text focus ends the work before those passes.
 */
#include "commands/shortcuts.h"

#include <array>

#include "shell/lazy.h"

namespace {

constexpr Command BRUSH_STEPS[] = {Command::BrushSmaller, Command::BrushBigger, Command::BrushSofter,
                                   Command::BrushHarder};

bool is_brush_step(Command c) {
  for (Command b : BRUSH_STEPS)
    if (b == c) return true;
  return false;
}

// The clipboard rule: Alt and Shift exactly as in the shortcut, and the command keys as the shortcut names them.
bool clipboard_mods_match(const Shortcut& s, const Modifiers& m) {
  if (s.alt != m.alt || s.shift != m.shift) return false;
  // With the Mac command key in the shortcut, Ctrl must agree in both directions. A shortcut that
  // names Ctrl or the command key needs it held; one that names none of them matches only when
  // none is held.
  if (s.mac_command) return m.mac_command && m.ctrl == s.ctrl;
  if (s.ctrl) return m.ctrl && (!s.command_key || m.command);
  if (s.command_key) return m.command;
  return !m.ctrl && !m.command && !m.mac_command;
}

// The held modifiers include the shortcut's.
bool logical_match(const ShortcutEntry& e, const Modifiers& m) {
  // Extra modifiers do not fail here: Ctrl and Shift held together also match a plain Ctrl entry.
  // The table's order and the exact test in the chord loop decide which entry gets the press.
  if (e.alt && !m.alt) return false;
  if (e.shift && !m.shift) return false;
  if (e.ctrl && !m.ctrl) return false;
  if (e.mac_command && !m.mac_command) return false;
  if (e.command_key && !m.command) return false;
  return true;
}

Key clipboard_key(KeyEvent::Kind k) {
  return k == KeyEvent::Kind::Copy ? Key::C : k == KeyEvent::Kind::Cut ? Key::X : Key::V;
}

}  // namespace

std::vector<ShortcutStep> shortcut_steps(FrameInput& input, const ShortcutState& s) {
  std::vector<ShortcutStep> out;
  if (!s.free) return out;
  auto add = [&](Command c) { out.push_back(ShortcutStep::cmd(c)); };
  auto act = [&](ToolAction a) { out.push_back(ShortcutStep::tool(a)); };

  if (s.full_screen) {
    // Full screen answers to nothing else, and it is also left without a key when no tab is open
    // or the library is shown.
    if (input.pressed(Key::F) || input.pressed(SpecialKey::Escape) || !s.has_tab || s.library_shown)
      act(ToolAction::LeaveFullScreen);
    return out;
  }
  if (s.palette_open || s.text_focus) return out;

  // Clipboard events.
  for (const KeyEvent& e : input.events) {
    if (e.kind == KeyEvent::Kind::Press) continue;
    // A clipboard event names an action, not a letter, so its usual letter is put back to look it
    // up among the shortcuts. The first command that matches wins.
    const Key want = clipboard_key(e.kind);
    std::optional<Command> found;
    for (Command c : command::all()) {
      auto sc = command::shortcut(c);
      if (sc && sc->key == want && clipboard_mods_match(*sc, e.mods)) {
        found = c;
        break;
      }
    }
    if (!found) {
      // An event that matches no shortcut still gives a command; Shift turns a copy into
      // CopyMerged.
      if (e.kind == KeyEvent::Kind::Copy) found = e.mods.shift ? Command::CopyMerged : Command::Copy;
      else if (e.kind == KeyEvent::Kind::Cut) found = Command::Cut;
      else found = Command::Paste;
    }
    add(*found);
  }

  // Chords, those with more of Alt and Shift first. Alt and Shift are those held when the key went down: a chord
  // let go within one frame must not lose its Alt and become another command (Ctrl+Alt+I read as Ctrl+I).
  for (const ShortcutEntry& entry : shortcut_table()) {
    bool ran = false;
    for (KeyEvent& e : input.events) {
      if (e.kind != KeyEvent::Kind::Press || e.consumed || e.key != entry.key) continue;
      // Command chords on a letter or digit need Alt and Shift exactly as listed; other entries
      // pass on to the looser test below.
      if (entry.command_key && entry.letter_or_digit && (e.mods.alt != entry.alt || e.mods.shift != entry.shift))
        continue;
      if (!logical_match(entry, e.mods)) continue;
      // Each tap runs (taps of one shortcut that waited behind a slow frame come in one frame together); a held
      // key's repeats run once a frame at most.
      if (ran && e.repeat) continue;
      e.consumed = true;
      add(entry.command);
      ran = true;
    }
  }

  // Zoom in with Plus.
  for (KeyEvent& e : input.events) {
    // Looks only at presses no chord has taken, and the break limits it to one zoom step a frame.
    if (e.kind == KeyEvent::Kind::Press && !e.consumed && e.special == SpecialKey::Plus && e.mods.command) {
      e.consumed = true;
      add(Command::ZoomIn);
      break;
    }
  }

  // Enter, Escape, Delete and Backspace.
  if (!s.library_shown) {
    const bool enter = input.pressed(Key::Enter);
    const bool escape = input.pressed(SpecialKey::Escape);
    const bool del = input.pressed(SpecialKey::Delete) || input.pressed(SpecialKey::Backspace);
    const bool polygon_at_start = s.polygon_window;
    if (enter || escape) {
      // The first state that holds decides, so this chain ends one thing at a time: with a
      // gradient live, a polygon being drawn is left alone. If both keys come in one frame,
      // Enter's meaning is used.
      if (s.gradient_live) {
        act(enter ? ToolAction::CommitGradient : ToolAction::DiscardGradient);
      } else if (s.polygon_window) {
        act(enter ? ToolAction::FinishPolygonWindow : ToolAction::DropPolygonWindow);
      } else if (s.has_tab && s.perspective) {
        add(enter ? Command::PerspApply : Command::PerspectiveCancel);
      } else if (s.has_tab && s.refine) {
        add(enter ? Command::RefineApply : Command::RefineCancel);
      } else if (s.has_tab && s.content_fill) {
        add(enter ? Command::ContentFillApply : Command::ContentFillCancel);
      } else if (s.has_tab && s.feather) {
        add(enter ? Command::FeatherApply : Command::FeatherCancel);
      } else if (!s.filter && s.lasso) {
        act(enter ? ToolAction::CloseLasso : ToolAction::CancelLasso);
      } else if (s.has_tab && s.filter) {
        add(enter ? Command::FilterApply : Command::FilterCancel);
      } else if (enter) {
        // Only Enter has this fallback. Pen and Crop take it outside a transform; what remains
        // becomes TransformApply.
        if (s.has_tab && s.liquify) add(Command::LiquifyApply);
        else if (s.has_tab && s.tool == ToolId::Pen && !s.transform) act(ToolAction::PenFinishPath);
        else if (s.has_tab && s.tool == ToolId::Crop && !s.transform) add(Command::CropApply);
        else add(Command::TransformApply);
      }
      if (escape) {
        // A second chain that runs besides the one above, so one Escape can give several steps.
        // With the Brush tool and nothing in progress it gives DropSelectionDrag, then
        // TransformCancel.
        if (s.adjust_eyedropper) act(ToolAction::DisarmAdjustEyedropper);
        else if (s.qualifier_pick) act(ToolAction::DisarmQualifierPick);
        else if (s.mask_name_editing) {
          // The name field has the key.
        } else if (s.mask_drawing_or_selected) act(ToolAction::DevelopMasksEscape);
        else if (s.levels_pick_pending) act(ToolAction::DropLevelsPick);
        else if (s.raw_picker_armed) act(ToolAction::DisarmRawPickers);
        else if (s.scan_pick_armed) act(ToolAction::DisarmScanPick);
        else if (s.tool == ToolId::Crop && !s.transform && s.crop_straighten) act(ToolAction::LeaveStraighten);
        else if (!s.filter && !s.lasso && !s.content_fill && !s.refine && !polygon_at_start) {
          act(ToolAction::DropSelectionDrag);
          if (s.liquify) add(Command::LiquifyCancel);
          else if (s.tool == ToolId::Pen) act(ToolAction::PenFinishPath);
          else if (s.tool == ToolId::Crop) add(Command::CropReset);
          else add(Command::TransformCancel);
        }
      }
    }
    if (del) {
      // While a polygon or lasso is being drawn, Delete takes back its last point. With Enter or
      // Escape in the same frame that shape is already being ended, and no point is removed.
      if (!enter && !escape && (s.polygon_window || (s.lasso && !s.filter))) {
        if (s.polygon_window) act(ToolAction::PolygonRemoveLastPoint);
        if (s.lasso && !s.filter) act(ToolAction::LassoRemoveLastPoint);
      } else if (!s.filter && !s.lasso && !s.content_fill && !s.refine && !polygon_at_start) {
        // The Pen deletes its own anchors first; without anchors, or during a transform, the key
        // goes to the selection.
        if (s.tool == ToolId::Pen && !s.transform && s.pen_has_anchors) act(ToolAction::PenDeleteKey);
        else add(Command::SelectDelete);
      }
    }
  }

  // Single keys.
  if (!s.library_shown && !input.held.command && !input.held.ctrl) {
    if (!input.held.shift && !input.held.alt) {
      for (Command c : command::all()) {
        // The brush steps are left to the bracket code below, which also takes Shift and braces
        // into account.
        if (is_brush_step(c)) continue;
        auto k = command::key_alone(c);
        if (!k) continue;
        if (input.pressed(*k)) add(c);
      }
    }
    const bool lb = input.pressed(Key::LeftBracket), rb = input.pressed(Key::RightBracket);
    const bool lc = input.pressed(Key::LeftBrace), rc = input.pressed(Key::RightBrace);
    if (lb || rb || lc || rc) {
      // Braces, or brackets with Shift, step the hardness; brackets alone the size. The right-hand key steps up.
      const bool hardness = lc || rc || input.held.shift, up = rb || rc;
      // Example: Shift with the right bracket sets hardness and up, which gives BrushHarder; the
      // left bracket alone gives BrushSmaller. With both brackets pressed in one frame, up wins
      // and a single step is added.
      add(hardness ? (up ? Command::BrushHarder : Command::BrushSofter)
                   : (up ? Command::BrushBigger : Command::BrushSmaller));
    }
  }
  return out;
}
