#pragma once
// Raw layers brought up to their current development at full size before a document leaves the program (a save,
// an export, a copy).
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "document/develop_jobs.h"
#include "document/document.h"

// `held` are the decodes the program holds (taken on the UI thread when the operation starts), reused instead of
// decoding those photos again; `cancel` stops a decode. A development that cannot run (no GPU, too large, a
// failed step, a stop) fails the call, and the caller writes nothing. The names of the layers that kept their
// last development because their photo could not be read.
Result<std::vector<std::string>> develop_raw_layers_for_output(Document& document,
                                                               std::span<const InFlightDecode> held = {},
                                                               const std::atomic<uint32_t>* cancel = nullptr);

// The step as an export or a copy runs it, with the decodes held when it was made; the names of the layers that
// kept their last development go to `kept` when given (written before the step returns).
std::function<Result<void>(Document&)> raw_output_step(std::vector<InFlightDecode> held = {},
                                                       std::shared_ptr<std::vector<std::string>> kept = nullptr);

// The toast naming those layers ("raw.output.kept"); empty when there are none.
std::string raw_output_kept_text(uint8_t lang, const std::vector<std::string>& layers);
