// Every feature of the program, one line each. A new tool, panel, dialog or command adds its line here.
#include "host/feature.h"

#include "canvas/view_switches.h"
#include "tools/tool_table.h"

namespace feature {

void install_features(Registry& registry) {
  install_tools(registry);
  install_view_commands(registry);
}

}  // namespace feature
