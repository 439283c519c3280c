// The pen's group in the options bar: its hint and the path buttons.
#include "features/pen/pen_tool.h"
#include "kit/i18n.h"
#include "parts/option_parts.h"

void pen_group(feature::Context& cx) {
  options::hint(i18n::tr(cx.lang(), "opt.pen.hint"));
  options::separator();
  for (Command c : {Command::PathSelect, Command::PathDelete}) options::command_button(cx, c);
}
