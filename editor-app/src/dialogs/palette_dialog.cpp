/*
 * Runs the palette as a dialog: it caches the label texts, narrows them to the query, shows the
 * modal and executes the chosen command. Labels are rebuilt only when their inputs change, while
 * availability is asked anew on each draw because it can change at any time. Both the cache and
 * the query live in the dialog's state, so they end with it.
 */
#include "dialogs/palette_dialog.h"

#include "kit/modal_host.h"
#include "kit/widgets.h"
#include "shell/window.h"
#include "host/services/commands/commands_service.h"
#include "host/services/window/window_service.h"

bool PaletteDialog::draw(feature::Context& cx) {
  PaletteState& st = state_;
  const PaletteCacheKey key = cx.commands().label_inputs();
  if (palette::needs_rebuild(st, key)) {
    st.entries.clear();
    for (Command c : command::all()) {
      PaletteEntry e;
      e.label = cx.commands().label(c);
      e.key = palette::search_key(e.label);
      e.command = c;
      e.shortcut = widgets::command_shortcut_text(c);
      st.entries.push_back(std::move(e));
    }
    st.cache_key = key;
  }
  const std::vector<std::string> words = palette::words(st.query);
  std::vector<PaletteRow> rows;
  // The cached search key travels with the row, which spares filter from making it again.
  for (const PaletteEntry& e : st.entries)
    if (palette::matches(e.key, words))
      rows.push_back({e.label, cx.commands().available(e.command), e.command, e.shortcut, e.key});
  std::optional<Command> chosen;
  ModalStyle style;
  style.backdrop_alpha = 90;
  style.margin = 10;
  style.radius = 10;
  style.width = 520;
  style.top_anchored = true;
  const ModalResponse r =
      show_modal(std::string(modal_id()).c_str(), style, cx.main_window().modal_frame(), cx.window().input(),
                 [&] { palette::body(st, rows, cx.lang(), cx.window().input(), chosen); });
  // Choosing an unavailable command does nothing, and the palette stays open unless the modal
  // itself is dismissed.
  if (chosen && cx.commands().available(*chosen)) {
    // Closed before the command runs: a command that opens the palette again opens a new one.
    cx.dialogs().close(*this);
    cx.commands().execute(cx.window(), *chosen);
    return true;
  }
  return modal_should_close(r);
}

void install_palette(feature::Registry& registry) {
  registry.add_command({.command = Command::SearchActions,
                        .run =
                            [](feature::Context& cx) {
                              // An open palette is closed first, so running the command again
                              // starts with an empty query.
                              cx.dialogs().close_all_of<PaletteDialog>();
                              cx.dialogs().open(std::make_unique<PaletteDialog>());
                            },
                        .in_library = feature::always});
}
