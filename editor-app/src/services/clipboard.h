#pragma once
// Cut, Copy, Copy Merged and Paste: what area is copied from which pixels, when the copy is prepared in the
// background, where a pasted picture goes, and the messages. The system clipboard is reached through
// ClipboardAccess.
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/file_error.h"
#include "base/result.h"
#include "host/background_op.h"
#include "services/clipboard_access.h"
#include "host/services/files/open_queue.h"

// Size and top-left corner of the last picture this program put on the clipboard.
struct ClipOrigin {
  uint64_t width = 0, height = 0, x = 0, y = 0;
  bool operator==(const ClipOrigin&) const = default;
};

// What the clipboard commands need of the application beyond the background operation.
class ClipboardHost : public OpHost {
 public:
  virtual Session* active_session() = 0;
  virtual BackgroundOp& operation() = 0;
  virtual std::optional<ClipOrigin>& clipboard_origin() = 0;
  virtual std::deque<OpenRequest>& open_queue() = 0;
  // A new tab holding the document under that name: without a reduced copy and never saved.
  virtual void add_document_tab(Document document, std::string name) = 0;
  // A new layer above the active one in the session's document, with its undo step.
  virtual void place_layer(uint64_t session_id, RasterRgba16 pixels, std::optional<RasterRgba16> k_plane,
                           std::string name, std::string undo_label) = 0;
  virtual ClipboardAccess& clipboard() = 0;
};

// Services of other subsystems the copy relies on.
struct CopyServices {
  // Develops the raw layers of the copy at full size. Empty: a copy that needs a development fails.
  std::function<Result<void>(Document&)> develop_raw_layers_full;
  // The composite of all layers; empty: the GPU composite with the CPU one when it fails.
  DocumentCompositor composite;
  // Where the development step names the raw layers that kept their last development (their photo could not be
  // read); the copy names them in a toast.
  std::shared_ptr<std::vector<std::string>> raw_kept;
};

struct CopyRequest {
  enum class Source : uint8_t { Merged, LayerPixels, DevelopedLayer };
  PixelRect area;
  Space space = Space::Srgb;
  Mode mode = Mode::Rgb;
  uint64_t document_id = 0;
  std::optional<RasterU16> coverage;  // the selection at full size
  Source source = Source::Merged;
  Document document;                  // Merged and DevelopedLayer
  size_t layer_index = 0;             // DevelopedLayer
  RasterRgba16 pixels;                // LayerPixels
  std::optional<RasterRgba16> k_plane;
  bool needs_raw_development = false;
  bool cut = false;
};

namespace clipboard {

// The area a copy takes: the whole document without a selection or with an inverted one, else the selection's
// bounds rounded outwards and clipped to the document; none when that is empty.
std::optional<PixelRect> copy_area(const Session& session);

// The request for the active session; none when nothing is to be copied (empty area, unsupported layer).
std::optional<CopyRequest> copy_request(const Session& session, bool merged, bool cut);

// The 8-bit RGBA bytes of a copied area (straight alpha, the selection as alpha), or the interface text key that
// says why there are none.
using CopyPicture = Result<std::vector<uint8_t>, const char*>;
// The key of a copy that fails on its own (a composite, a stop, a development step that broke).
inline constexpr const char* COPY_FAILED = "op.gpu.failed";

// The key a copy shows when the raw development before it failed with that kind.
const char* development_failure_key(FileErrorKind kind);

CopyPicture prepare_clipboard_image(CopyRequest& request, const CopyServices& services);

// Writes the picture and remembers where it came from; Cut then queues "cmd.select.delete". The error text to
// show, if any.
std::optional<std::string> finish_clipboard_copy(ClipboardHost& host, uint64_t document_id, PixelRect area,
                                                 const CopyPicture& picture, bool cut);

// Cut (merged false, cut true), Copy (false, false), Copy Merged (true, false). Large copies and those that need
// a raw development are prepared as the background operation "op.copy".
void copy_to_clipboard(ClipboardHost& host, const CopyServices& services, bool merged, bool cut,
                       const ThreadSpawner& spawn = {});

// Paste: accepted files go to the open queue, else the picture becomes a new layer (or a new tab).
void paste_from_clipboard(ClipboardHost& host);

// Where a pasted picture of that size goes in a W x H document: the remembered corner when the size matches
// and it fits, else centred (negative when larger).
std::pair<int64_t, int64_t> paste_position(const std::optional<ClipOrigin>& origin, uint64_t picture_w,
                                           uint64_t picture_h, uint64_t doc_w, uint64_t doc_h);

}  // namespace clipboard
