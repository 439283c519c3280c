#pragma once
// The program's own layer data that the format has no place for, kept as texts in private tagged blocks:
// adjustment settings, film-scan settings, raw layers and gradient-mask parts.
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "document/document.h"

namespace psd {

// The private texts of one layer record; each present only when its content exists.
struct PrivateTexts {
  std::optional<std::string> edit;       // "oVAd"
  std::optional<std::string> scan;       // "oVSc"
  std::optional<std::string> raw;        // "oVRw"
  std::optional<std::string> gradient;   // "oVGm"
  std::shared_ptr<const RawSource> raw_bytes_source;  // "oVRf": a source holding the raw file's bytes
};

// The texts that apply to a layer of a document in the given mode.
PrivateTexts private_texts(const Document& document, const Layer& layer);

// The edit text of default adjustments holding this scan, with "scan.visible=0" when the scan is not shown.
std::string scan_text(const Scan& scan, bool shown);
std::string raw_layer_text(const Document& document, const Layer& layer, const RawLayer& raw);
std::string gradient_mask_text(const std::vector<MaskPart>& parts);

// Reads a raw-layer text into a raw layer with the given source; never fails.
RawLayer parse_raw_layer_text(std::string_view text, std::shared_ptr<const RawSource> source);

// The parts of a gradient-mask text, in order; pieces without a part are skipped.
std::vector<MaskPart> gradient_mask_parts(std::string_view text);

}  // namespace psd
