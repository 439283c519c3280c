/*
 * Develops a document's raw layers in full before it is output, directly or as a step to be run
 * later, and words the notice about layers that kept their last development. A failure is logged
 * and returned.
 */
#include "host/raw_output.h"

#include <string>

#include "io/develop_full.h"
#include "kit/i18n.h"
#include "raw_handover.h"
#include "shell/logfile.h"

Result<std::vector<std::string>> develop_raw_layers_for_output(Document& document, std::span<const InFlightDecode> held,
                                                               const std::atomic<uint32_t>* cancel) {
  auto developed = io::develop_raw_layers_full(document, held, raw_adapter::job_steps(), cancel);
  // Success can still carry names: those layers go out with their last development, and each is
  // logged.
  if (developed) {
    for (const std::string& name : *developed)
      logfile::log("raw layer \"" + name + "\" written with its last development: its photo could not be read");
    return developed;
  }
  // No file or clipboard gets the layer's older development in place of its current one: the caller writes
  // nothing and tells why.
  logfile::log("raw layers not developed for output: " + developed.error().message);
  return developed;
}

std::function<Result<void>(Document&)> raw_output_step(std::vector<InFlightDecode> held,
                                                       std::shared_ptr<std::vector<std::string>> kept) {
  // The step owns the held decodes, so it can run after the caller's own are gone. `kept` is
  // shared so that the caller can read the names afterwards; it may be null, and a failure leaves
  // it untouched.
  return [held = std::move(held), kept = std::move(kept)](Document& d) -> Result<void> {
    auto developed = develop_raw_layers_for_output(d, held);
    if (!developed) return fail(std::move(developed).error());
    if (kept) *kept = std::move(*developed);
    return {};
  };
}

std::string raw_output_kept_text(uint8_t lang, const std::vector<std::string>& layers) {
  if (layers.empty()) return {};
  std::string names;
  // Each name is quoted and the separator precedes all but the first: A and B become “A”, “B”.
  for (const std::string& n : layers) names += (names.empty() ? "" : ", ") + ("\u201c" + n + "\u201d");
  return i18n::tr_args(lang, "raw.output.kept", {names});
}
