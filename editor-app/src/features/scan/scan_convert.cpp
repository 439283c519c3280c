/*
 * Gives the active layer a film conversion in two stages: convert_scan makes the checks and
 * obtains the measurement, and apply_scan_conversion completes the record and writes it to the
 * layer. The first stage can end without reaching the second, when the samples are still pending
 * or the medium cannot be told from them. For the pending case install_scan_convert stores both
 * stages in ScanConversionSteps, where the measurement code can call them without including this
 * header.
 */
#include "features/scan/scan_convert.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "adjust/scan.h"
#include "host/open_document.h"
#include "host/raw_picks.h"
#include "features/scan/scan_state.h"
#include "host/services/develop/develop_service.h"
#include "host/services/tools/tools_service.h"
#include "kit/i18n.h"
#include "scan/films.h"
#include "scan/measure.h"
#include "features/scan/workers/calibration.h"
#include "features/scan/workers/measure.h"
#include "host/services/documents/document_ops.h"
#include "host/services/commands/commands_service.h"
#include "host/services/window/window_service.h"

namespace scan_convert {

Scan start_record(ScanMedium medium) {
  Scan s;
  s.film = scan::generic_film(medium);
  s.lab = ScanLab::Frontier;
  return s;
}

// Colour shares the final return, so a value outside the listed cases is also named as colour.
const char* medium_key(const Scan& scan) {
  switch (scan_medium(scan.film)) {
    case ScanMedium::Bw: return "scan.medium.bw";
    case ScanMedium::Slide: return "scan.medium.slide";
    case ScanMedium::Color: break;
  }
  return "scan.medium.color";
}

void convert_scan(feature::Context& cx) {
  // Runs before the tab and layer pointers are taken, so the checks below see the document as the
  // commit leaves it.
  cx.commands().commit_pending_edits();
  const uint8_t lang = cx.lang();
  OpenDocument* tab = cx.ops().active_document();
  const Layer* layer = tab ? tab->session.document.active_layer() : nullptr;
  // An existing conversion is kept as it is; the command only opens its panel and says so.
  if (layer && layer->scan) {
    cx.tools().scan_panel_open() = true;
    cx.main_window().toast(std::string(i18n::tr(lang, "scan.already")), false);
    return;
  }
  if (tab && tab->session.document.mode == Mode::Cmyk) {
    cx.main_window().toast(std::string(i18n::tr(lang, "scan.no.cmyk")), true);
    return;
  }
  // Kept as a flag so that the refusal below does not have to go back to the layer pointer after
  // the measurement call.
  const bool raw = layer && layer->raw;
  // The command can run with no document open. The checks above then find nothing to refuse, and
  // the answer given here decides.
  const ScanMeasureAnswer answer = scanui::measure_scan(cx, ScanPurpose::Convert, 0);
  switch (answer.kind) {
    case ScanMeasureAnswer::Kind::Ready: {
      if (!answer.samples) return;
      const uint8_t medium = scan::detect_medium(*answer.samples);
      // Nothing has been written to the layer or the history yet; the conversion waits for the
      // user's answer.
      if (medium == scan::MEDIUM_UNDECIDED) cx.state<feature::ScanAskState>().open = true;
      else apply_scan_conversion(cx, answer.samples, static_cast<ScanMedium>(medium));
      return;
    }
    case ScanMeasureAnswer::Kind::Pending: return;
    case ScanMeasureAnswer::Kind::Impossible:
      // A raw layer's refusals are the measurement's own (a decode still running, say).
      if (!raw) cx.main_window().toast(std::string(i18n::tr(lang, "scan.pixels.only")), true);
      return;
  }
}

void apply_scan_conversion(feature::Context& cx, const SharedScanSamples& samples, ScanMedium medium) {
  if (!samples) return;
  const Scan start = start_record(medium);
  std::optional<scan::Rgb> factors;
  if (const std::optional<ScannerCal> cal = scanui::scanner_calibration(cx, start)) {
    // The calibration holds sums of logarithms, so dividing by the frame count and taking the
    // exponential gives a geometric mean per channel: a sum of 0.2 over 2 frames gives exp(0.1),
    // about 1.105. The lower bound of 1 avoids a division by zero when no frame is counted.
    const float n = float(std::max<uint32_t>(cal->frames, 1));
    factors = scan::Rgb{std::exp(cal->log_sum[0] / n), std::exp(cal->log_sum[1] / n), std::exp(cal->log_sum[2] / n)};
  }
  // No base is passed here, unlike in the border pick, which supplies the one it sampled.
  const Scan measured = scan::auto_measure(start, *samples, std::nullopt, factors);
  cx.commands().push_history("scan.convert");
  OpenDocument* tab = cx.ops().active_document();
  if (tab) {
    if (Layer* l = tab->session.document.active_layer()) {
      l->scan = measured;
      l->scan_shown = true;
      if (l->raw) l->raw->scan_mode = 1;
    }
  }
  cx.ops().layer_edited();
  cx.state<feature::RawPicks>().wb_pick.reset();
  // A raw layer now develops to its linear negative: the view shows that at once, not a frame of the old look.
  cx.develop().develop_active_raw_now();
  if (tab) cx.tools().scan_panel_open() = true;
  const uint8_t lang = cx.lang();
  cx.main_window().toast(i18n::tr_args(lang, "scan.detected", {std::string(i18n::tr(lang, medium_key(measured)))}),
                         false);
}

void install_scan_convert(feature::Registry& r) {
  r.add_command({.command = Command::ScanConvert, .needs_document = false, .run = convert_scan});
  // The measurement runs the command's steps when the samples it waited for arrive.
  ScanConversionSteps& steps = r.state<ScanConversionSteps>();
  steps.convert = convert_scan;
  steps.apply = [](feature::Context& cx, const SharedScanSamples& samples, uint8_t medium) {
    // The medium arrives as a plain byte; anything above 2 is dropped before the cast to the enum.
    if (medium <= 2) apply_scan_conversion(cx, samples, static_cast<ScanMedium>(medium));
  };
}

}  // namespace scan_convert
