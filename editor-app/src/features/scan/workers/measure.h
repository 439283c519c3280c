#pragma once
// The film-scan measurement of the active layer: one worker thread "scan-measure" at a time samples the frame
// (a pixel layer's pixels, or a raw layer's linear light developed on the GPU), the samples are kept under the
// key of what was measured and handed to every operation that asks for the same key, and the operations that
// ask while the worker runs wait in a queue until its answer arrives.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "color/mode.h"
#include "develop/decoded_raw.h"
#include "develop/rawlayer.h"
#include "gpu/error.h"
#include "host/feature.h"
#include "io/oneshot.h"
#include "raster/raster.h"
#include "scan/sample.h"

// What a measurement was taken of.
struct ScanMeasureKey {
  uint64_t doc_id = 0;
  uint64_t layer_id = 0;
  // Pixel layer: the fingerprint of the reduced copy's raster; raw layer: the identity of the shared source.
  uint64_t source = 0;
  // Pixel layer: "pixels <mode> <space>" of the reduced copy; raw layer: the development text in scan mode.
  std::string text;
  bool operator==(const ScanMeasureKey&) const = default;
};

// What waits for the samples.
enum class ScanPurpose : uint8_t { Convert = 0, ConvertAs = 1, Auto = 2, Calibrate = 3 };

struct ScanRequest {
  ScanPurpose purpose = ScanPurpose::Convert;
  // ConvertAs: the medium; Auto: not 0 measures the film base again; Calibrate: 1 calibrates, 0 forgets.
  uint8_t argument = 0;
  bool operator==(const ScanRequest&) const = default;
};

// The worker's one message: the samples, or why the raw frame could not be developed.
using ScanMeasureMessage = Result<SharedScanSamples, gpu::GpuDevelopError>;

// The application's one measurement (a feature state, `cx.state<ScanMeasureState>()`).
struct ScanMeasureState {
  // Present exactly while a measurement runs.
  std::optional<io::OneShot<ScanMeasureMessage>::Receiver> receiver;
  std::vector<ScanRequest> requests;
  // A pixel layer's measured raster, held so that no new tile can take a measured tile's identity.
  std::optional<RasterRgba16> frame;
  // A raw layer's measured source, held for the same reason while its key is kept.
  std::shared_ptr<const RawSource> raw_source;
  std::optional<ScanMeasureKey> key;
  SharedScanSamples samples;
};

// The active layer's pixels as the view shows them, with the reduced copy's mode and space.
struct ScanFrameImage {
  RasterRgba16 raster;
  Mode mode = Mode::Rgb;
  Space space = Space::Srgb;
};

// What `measure_scan` answers: ready with the samples, pending (the request is remembered), or impossible.
struct ScanMeasureAnswer {
  enum class Kind : uint8_t { Ready, Pending, Impossible };
  Kind kind = Kind::Impossible;
  SharedScanSamples samples;  // when ready
};

// What the request dispatch runs for Convert and ConvertAs: the conversion command's own steps, set by the
// feature that owns the command (`cx.state<ScanConversionSteps>()`); an empty step drops its requests.
struct ScanConversionSteps {
  // Convert scanned film, run again now that the samples are there.
  std::function<void(feature::Context&)> convert;
  // Applies a conversion of the given medium measured from the samples.
  std::function<void(feature::Context&, const SharedScanSamples&, uint8_t medium)> apply;
};

namespace scanui {

// The samples of the active layer's frame, or the request queued for when they arrive.
ScanMeasureAnswer measure_scan(feature::Context& cx, ScanPurpose purpose, uint8_t argument);
// The key the active layer would be measured under now.
std::optional<ScanMeasureKey> scan_measure_key(const feature::Context& cx);
// The key of a raw-layer measurement of the active layer with these raw settings.
std::optional<ScanMeasureKey> raw_scan_key(const feature::Context& cx, const RawLayer& raw);
// The active layer's pixels as the view shows them (a raw layer's only when they are its current development).
std::optional<ScanFrameImage> scan_frame_image(const feature::Context& cx);

// The worker bodies, run on their own threads (and directly by tests).
ScanMeasureMessage measure_pixels(const ScanFrameImage& image);
ScanMeasureMessage measure_raw(const RawLayer& raw, const DecodedRaw& decoded);

}  // namespace scanui
