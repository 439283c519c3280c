// Whether a command may run now. Only reads state. The steps that hold for every command are here; each
// command's own test is its row (see the install_*_commands files). A command without a row is not part of the
// program yet and is never available, so that no menu item or shortcut pretends to do something.
#include <optional>

#include "host/app.h"
#include "host/app_store.h"
#include "host/library_seam.h"
#include "host/services/commands/commands.h"

using C = Command;

bool Commands::available(Command c) {
  if (c == C::Quit) return true;
  if (app_.background.is_busy()) return false;
  const feature::CommandRow* row = app_.registry.command(c);
  if (!row) return false;
  const feature::Context cx(app_);
  if (cx.library().shown()) return row->in_library && row->in_library(cx);
  const OpenDocument* tab = app_.documents.active_tab ? &*app_.documents.active_tab : nullptr;
  const auto own_test = [&] { return !row->available || row->available(cx); };
  if (row->decides_first) return (tab || !row->needs_document) && own_test();
  // The first open mode of the tab decides: only its own commands, navigation and language.
  if (tab)
    if (const auto allowed = tab->mode_allows(c)) return *allowed;
  if (!tab && row->needs_document) return false;
  return own_test();
}
