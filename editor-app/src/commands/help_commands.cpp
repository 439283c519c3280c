// Language, the command palette and About.
#include "commands/help_commands.h"

#include "commands/command_state.h"
#include "settings/settings.h"

using feature::Context;
using C = Command;

void install_help_commands(feature::Registry& r) {
  r.add_command({.command = C::Language,
                 .run =
                     [](Context& cx) {
                       Settings& s = cx.settings();
                       // A two-way switch: any value other than Es becomes Es. The command's label
                       // names the language this leads to, not the current one.
                       s.lang = s.lang == Lang::Es ? Lang::En : Lang::Es;
                     },
                 .in_library = feature::always});
}
