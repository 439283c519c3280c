// Rotation, image flips, crop to selection, invert, mode and bit depth.
#include "commands/image_commands.h"

#include "commands/command_state.h"
#include "commands/mode_question.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "settings/settings.h"

using commands::session;
using commands::tab_state;
using feature::Context;
using C = Command;

namespace {

// The document's own flag wins over the setting. session() dereferences the active tab, so the
// rows that use this as their test must set needs_document.
bool document_16bit(const Context& cx) { return session(cx).psd_16bit.value_or(cx.settings().psd_16bit); }

}  // namespace

void install_image_commands(feature::Registry& r) {
  r.add_command({.command = C::CropSelection,
                 .needs_document = true,
                 .available = [](const Context& cx) { return tab_state(cx).selection; },
                 .run = [](Context& cx) { cx.ops().crop_to_selection(); }});
  // The second value counts quarter turns, clockwise when positive, so a half turn is 2.
  for (const auto& e : {std::pair{C::RotateCw, 1}, std::pair{C::RotateCcw, -1}, std::pair{C::Rotate180, 2}}) {
    const int turns = e.second;
    r.add_command({.command = e.first, .needs_document = true, .run = [turns](Context& cx) { cx.ops().rotate_image(turns); }});
  }
  for (const C c : {C::FlipImageH, C::FlipImageV})
    r.add_command(
        {.command = c, .needs_document = true, .run = [c](Context& cx) { cx.ops().flip_image(c == C::FlipImageH); }});
  r.add_command({.command = C::Invert, .needs_document = true, .run = [](Context& cx) { cx.ops().invert(); }});
  for (const auto& e : {std::pair{C::ModeRgb, Mode::Rgb}, std::pair{C::ModeGray, Mode::Gray},
                        std::pair{C::ModeLab, Mode::Lab}, std::pair{C::ModeCmyk, Mode::Cmyk}}) {
    // Both values are copied out of the list, because the lambdas below outlive it.
    const C c = e.first;
    const Mode to = e.second;
    // The row of the mode the document already has is off: in a Lab document ModeLab is
    // unavailable and the other three stay on.
    r.add_command({.command = c,
                   .needs_document = true,
                   .available = [to](const Context& cx) { return session(cx).document.mode != to; },
                   .run = [c, to](Context& cx) { mode_change_command(cx, c, to); }});
  }
  r.add_command({.command = C::Mode8,
                 .needs_document = true,
                 .available = document_16bit,
                 .run = [](Context& cx) {
                   // Pending edits are committed first, so that the reduction does not run with an
                   // edit still open on the tab.
                   cx.commands().commit_pending_edits();
                   cx.ops().reduce_to_8_bits();
                 }});
  r.add_command({.command = C::Mode16,
                 .needs_document = true,
                 .available = [](const Context& cx) { return !document_16bit(cx); },
                 .run = [](Context& cx) {
                   // Going up to 16 bits changes only the document's flag, with a history step
                   // pushed before it; no pixel is converted here. Once set, the flag holds
                   // whatever the application's default becomes later.
                   cx.commands().push_history("cmd.mode.16");
                   session(cx).psd_16bit = true;
                 }});
}
