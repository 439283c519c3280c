#pragma once
// Baking a film conversion or changing the image's mode reads the raw scans' developed pixels: while one is still
// behind its settings those pixels are the old look, so the command waits.
#include "host/feature.h"

namespace commands {

// True, after telling the user so, while a raw layer of the active document with a shown film conversion holds
// pixels from older settings than its own.
bool refuse_while_scan_developing(feature::Context& cx);

}  // namespace commands
