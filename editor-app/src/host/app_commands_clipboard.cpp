// The App behind the host of the background operation and the clipboard commands (clipboard_feature.h).
#include "host/app_internal.h"

BackgroundOp& AppOpHost::operation() { return app_.background.operation_slot(); }

void AppOpHost::add_document_tab(Document document, std::string name) {
  app_.documents.add_document_tab(std::move(document), std::move(name), std::nullopt);
  // A pasted picture has never been saved anywhere: closing its tab asks first.
  if (app_.documents.active_tab) app_.documents.active_tab->session.save.saved_state = NO_STATE;
}

void AppOpHost::place_layer(uint64_t session_id, RasterRgba16 pixels, std::optional<RasterRgba16> k_plane,
                            std::string name, std::string) {
  // App::place_layer pushes its own step ("h.place"), the label the paste asks for.
  const std::optional<size_t> index = app_.documents.tab_index(session_id);
  OpenDocument* tab = app_.documents.find_document(session_id);
  if (!index || !tab) return;
  const Mode mode = tab->session.document.mode;
  const Space space = tab->session.document.space;
  app_.documents.place_layer(
      *index, PlacedLayer{session_id, std::move(pixels), std::move(k_plane), std::move(name), mode, space});
}

void AppOpHost::take_pasted() {
  for (OpenRequest& r : pasted_) app_.files.open_queue.push_back(std::move(r));
  pasted_.clear();
}

