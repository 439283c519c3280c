/*
 * Pastes copied develop settings into the active document or into every open one. Both commands
 * read the clipboard in the shared DevelopCopies state and meet in one function, which settles
 * pending edits, applies the settings per document and opens a new gesture step. While the library
 * is shown, the single paste is handed to the library instead.
 */
#include "features/develop/copy/develop_copy_commands.h"

#include <string>

#include "features/develop/shared/develop_copies.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"
#include "host/services/commands/commands_service.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "host/library_seam.h"
#include "host/open_document.h"
#include "kit/i18n.h"

namespace {

bool has_copy(const feature::Context& cx) { return cx.state<feature::DevelopCopies>().develop_clipboard.has_value(); }

bool takes_settings(const OpenDocument& doc) { return doc.session.developable_raw_layer().has_value(); }

// Returns whether the document took the settings. Both view flags are set only then, so an
// untouched document is not redrawn for nothing.
bool paste_into(OpenDocument& doc, const PresetFile& settings, const std::string& label) {
  if (!doc.session.apply_develop_to_raw_layers(settings, label)) return false;
  doc.view_dirty[0] = doc.view_dirty[1] = true;
  return true;
}

}  // namespace

void paste_develop_settings(feature::Context& cx, bool all) {
  const std::optional<PresetFile>& copied = cx.state<feature::DevelopCopies>().develop_clipboard;
  if (!copied) return;
  // A copy, because the reference above points into shared state and the calls below run other
  // code before the settings are used.
  const PresetFile settings = *copied;
  // Edits still pending are settled first, so they are recorded before the paste and not mixed
  // into its step.
  cx.commands().commit_pending_edits();
  const std::string label(i18n::tr(cx.lang(), "h.develop.paste"));
  if (!all) {
    if (OpenDocument* doc = cx.ops().active_document()) paste_into(*doc, settings, label);
  } else {
    uint64_t count = 0;
    // Counts only the documents that changed; those without a fitting raw layer are passed over.
    // The toast's last argument is true when none took the settings.
    cx.ops().for_each_document([&](OpenDocument& doc) { count += paste_into(doc, settings, label) ? 1 : 0; });
    cx.main_window().toast(i18n::tr_args(cx.lang(), "develop.pasted.all", {count}), count == 0);
  }
  // A development edit later in the same gesture belongs to this step.
  (void)cx.tools().begin_gesture_step();
}

void install_develop_copy_commands(feature::Registry& r) {
  r.add_command({.command = Command::DevelopPaste,
                 .needs_document = true,
                 .available =
                     [](const feature::Context& cx) {
                       const OpenDocument* doc = cx.ops().active_document();
                       return has_copy(cx) && doc && takes_settings(*doc);
                     },
                 .run =
                     [](feature::Context& cx) {
                       // The library has its own paste, with its own test in in_library; the open
                       // document is not touched then.
                       if (cx.library().shown()) cx.library().paste_develop();
                       else paste_develop_settings(cx, false);
                     },
                 .in_library = [](const feature::Context& cx) { return cx.library().paste_possible(); }});
  // Visits every document without stopping early. One that can take the settings is enough, but an
  // empty clipboard still disables the command.
  const auto any_document_takes = [](const feature::Context& cx) {
    bool any = false;
    cx.ops().for_each_document([&](OpenDocument& doc) { any = any || takes_settings(doc); });
    return has_copy(cx) && any;
  };
  // The same test serves the library, because this command works on all open documents whether or
  // not the library is in front.
  r.add_command({.command = Command::DevelopPasteAll,
                 .available = any_document_takes,
                 .run = [](feature::Context& cx) { paste_develop_settings(cx, true); },
                 .in_library = any_document_takes});
}
