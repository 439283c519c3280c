#pragma once
// What the raw development panels and commands ask of the development through the frame's context
// (`Context::develop()`): the decodes the development jobs hold, the requests for decodes, developments and white
// balances, and whether work runs. The development service (development.h) is what answers; a feature sees only
// this face of it, never the jobs and slots it keeps.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

struct DecodedRaw;
struct InFlightDecode;
struct RawLayer;
struct WbRequest;

namespace feature {

class DevelopService {
 public:
  virtual ~DevelopService() = default;

  // The active layer is a raw layer holding pixels, whose white the white-balance commands set.
  virtual bool active_layer_is_raw() = 0;
  // Asks the job "white balance" for the active layer (Auto, or a Pick at a point of the layer); its answer is
  // applied as one undo step once it has come, when the layer still has the white it had when asked.
  virtual void white_balance(const WbRequest& request) = 0;
  // The decoded photo of a raw layer: the one the development jobs hold, else decoded now and kept there; none
  // when the photo cannot be decoded.
  virtual std::shared_ptr<const DecodedRaw> decoded_photo(const RawLayer& raw) = 0;
  // The decoded photos the development jobs hold now, for work on another thread that develops from them.
  virtual std::vector<InFlightDecode> held_decodes() = 0;
  // The decode the development jobs hold for the raw layer's source at its decode kind; none while not read.
  virtual std::shared_ptr<const DecodedRaw> raw_decode(const RawLayer& raw) = 0;
  // The source's decode is held, or its reading ended without one (it will not come).
  virtual bool raw_source_read(const RawLayer& raw) = 0;
  // Development work runs or waits: a decode, a development or a white balance.
  virtual bool development_busy() = 0;
  // Starts the decode job "raw" of the layer's source (nothing when an equal one is known).
  virtual void request_develop(const RawLayer& raw) = 0;
  // Develops the active document's active raw layer in the reduced copy now, on this thread, so that this frame
  // shows it; false (nothing changed) without a decoded photo or when the development fails.
  virtual bool develop_active_raw_now() = 0;
  // The white (chromaticity x, y) an automatic white balance found for the layer's photo and decode, if any.
  virtual std::optional<std::pair<float, float>> auto_white(const RawLayer& raw) = 0;
};

}  // namespace feature
