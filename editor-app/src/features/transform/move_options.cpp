// The move tool's group in the options bar: its hint and the transform and flip buttons.
#include "features/transform/move_tool.h"
#include "kit/i18n.h"
#include "parts/option_parts.h"

void move_group(feature::Context& cx) {
  options::hint(i18n::tr(cx.lang(), "opt.move.hint"));
  options::separator();
  for (Command c : {Command::Transform, Command::FlipLayerH, Command::FlipLayerV}) options::command_button(cx, c);
}
