// Every feature of the program, one line each. A new tool, panel, dialog or command adds its line here.
#include "host/feature.h"

namespace feature {

void install_features(Registry& registry) {
  (void)registry;
}

}  // namespace feature
