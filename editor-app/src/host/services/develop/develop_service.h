#pragma once
// What the raw development panels and commands ask of the development through the frame's context
// (`Context::develop()`): the decodes the development jobs hold, the requests for decodes, developments and white
// balances, and whether work runs. Made over the App for the frame; never kept past it.
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class App;
class WindowContext;
struct DecodedRaw;
struct InFlightDecode;
struct RawLayer;
struct WbRequest;

namespace feature {

class Context;

class DevelopService {
 public:
  DevelopService(App& app, WindowContext* window) : app_(app), window_(window) {}

  // The active layer is a raw layer holding pixels, whose white the white-balance commands set.
  bool active_layer_is_raw();
  // Asks the job "white balance" for the active layer (Auto, or a Pick at a point of the layer).
  void white_balance(const WbRequest& request);
  // The decoded photo of a raw layer: the one the development jobs hold, else decoded now and kept there; none
  // when the photo cannot be decoded.
  std::shared_ptr<const DecodedRaw> decoded_photo(const RawLayer& raw);
  // The decoded photos the development jobs hold now, for work on another thread that develops from them.
  std::vector<InFlightDecode> held_decodes();
  // The decode the development jobs hold for the raw layer's source at its decode kind; none while not read.
  std::shared_ptr<const DecodedRaw> raw_decode(const RawLayer& raw);
  // The source's decode is held, or its reading ended without one (it will not come).
  bool raw_source_read(const RawLayer& raw);
  // Development work runs or waits: a decode, a development or a white balance.
  bool development_busy();
  // Starts the decode job "raw" of the layer's source (nothing when an equal one is known).
  void request_develop(const RawLayer& raw);
  // Develops the active document's active raw layer in the reduced copy now, on this thread, so that this frame
  // shows it; false (nothing changed) without a decoded photo or when the development fails.
  bool develop_active_raw_now();
  // Development settings were copied (the paste commands have something to paste).
  bool develop_copied();
  // The white (chromaticity x, y) an automatic white balance found for the layer's photo and decode, if any.
  std::optional<std::pair<float, float>> auto_white(const RawLayer& raw);

 private:
  WindowContext& window() const { return *window_; }
  // The frame's context these were made from, for the parts that go through it.
  Context context() const;
  App& app_;
  WindowContext* window_;
};

}  // namespace feature
