// Open, save, export, tabs, recent files and quit.
#include "commands/file_commands.h"

#include <string>

#include "commands/command_state.h"
#include "host/services/documents/document_ops.h"
#include "host/services/files/files_service.h"
#include "host/services/commands/commands_service.h"
#include "kit/i18n.h"
#include "settings/settings.h"
#include "host/services/window/window_service.h"

using feature::Context;
using C = Command;

void install_file_commands(feature::Registry& r) {
  // Opening and placing share one picker call and differ in its flag. Placing needs a document to
  // put the image in; opening works without one and in the library.
  r.add_command({.command = C::OpenPhoto,
                 .run = [](Context& cx) { cx.files().pick_files_to_open(false); },
                 .in_library = feature::always});
  r.add_command(
      {.command = C::PlaceImage, .needs_document = true, .run = [](Context& cx) { cx.files().pick_files_to_open(true); }});
  r.add_command({.command = C::Save, .needs_document = true, .run = [](Context& cx) { cx.files().save_document(false); }});
  r.add_command({.command = C::SaveAs, .needs_document = true, .run = [](Context& cx) { cx.files().save_document(true); }});
  r.add_command({.command = C::Quit, .run = [](Context& cx) { cx.files().request_quit(); }});
  r.add_command({.command = C::PsdDepthTo8, .needs_document = true, .run = [](Context& cx) {
                   Settings& settings = cx.settings();
                   OpenDocument* tab = cx.ops().active_document();
                   Session* s = tab ? &tab->session : nullptr;
                   // The depth in effect is the tab's own flag, or the application's setting where
                   // the tab has none.
                   const bool current = s ? s->psd_16bit.value_or(settings.psd_16bit) : settings.psd_16bit;
                   // The setting becomes the opposite of the depth in effect, not of its own old
                   // value. With the setting true and the tab's flag false, current is false, so
                   // the setting stays true and Mode16 is the command that follows.
                   settings.psd_16bit = !current;
                   if (s) {
                     // The tab keeps the depth it had, so that the follow-up command sees it.
                     s->psd_16bit = current;
                     // Mode8 is available only at 16 bits and Mode16 only at 8. A tab without a
                     // flag of its own would read the setting just flipped, and the command's test
                     // would then fail.
                     cx.commands().execute(cx.window(), current ? C::Mode8 : C::Mode16);
                   }
                   cx.main_window().toast(
                       std::string(i18n::tr(cx.lang(), current ? "psd.depth.now8" : "psd.depth.now16")), false);
                 }});
  // Without a document, closing the tab asks to quit.
  r.add_command({.command = C::TabClose, .run = [](Context& cx) {
                   if (cx.ops().active_document()) cx.ops().close_active_tab();
                   else cx.files().request_quit();
                 }});
  for (const C c : {C::TabNext, C::TabPrev})
    r.add_command({.command = c,
                   .needs_document = true,
                   .available = [](const Context& cx) { return cx.ops().tab_count() > 1; },
                   .run = [c](Context& cx) {
                     const size_t n = cx.ops().tab_count();
                     // This return also keeps the modulo below from dividing by zero.
                     if (n == 0) return;
                     const size_t i = cx.ops().active_index();
                     // Both directions wrap around. Adding n before taking 1 keeps the unsigned
                     // index from going below zero: with 3 tabs, previous from 0 gives (0 + 3 - 1)
                     // % 3 = 2, and next from 2 gives 0.
                     cx.ops().activate_tab(c == C::TabNext ? (i + 1) % n : (i + n - 1) % n);
                   },
                   .in_library = feature::always});
  // Only the list in the settings is emptied; the row is off when there is nothing in it.
  r.add_command({.command = C::RecentClear,
                 .available = [](const Context& cx) { return !cx.settings().recent.empty(); },
                 .run = [](Context& cx) { cx.settings().recent.clear(); },
                 .in_library = feature::always,
                 .decides_first = true});
  r.add_command({.command = C::Sample,
                 .run = [](Context& cx) { cx.files().open_sample_photo(); },
                 .in_library = feature::always});
}
