// The raw layer's automatic white balance: finds what is grey in the photo and balances for that light, as one
// undo step once the job has answered.
#include "features/develop/panel/white_balance_commands.h"

#include "develop/whitebalance.h"
#include "host/feature.h"
#include "host/services/develop/develop_service.h"

void install_white_balance_commands(feature::Registry& r) {
  r.add_command({.command = Command::RawWbAuto,
                 .needs_document = true,
                 .available = [](const feature::Context& cx) { return cx.develop().active_layer_is_raw(); },
                 .run = [](feature::Context& cx) { cx.develop().white_balance(WbRequest{}); }});
}
