#pragma once
// Raw layers brought up to their current development at full size before a document leaves the program (a save,
// an export, a copy).
#include "base/result.h"
#include "document/document.h"

// A development that cannot run (no GPU, too large, a failed step) leaves the layers their current pixels and is
// logged under its interface text; only a stop fails the call.
Result<void> develop_raw_layers_for_output(Document& document);
