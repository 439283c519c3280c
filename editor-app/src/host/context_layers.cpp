// The frame context's methods that the layers panel and the side column use.
#include <algorithm>

#include "host/app.h"
#include "host/app_store.h"
#include "host/app_internal.h"
#include "host/feature.h"

namespace feature {


void DocumentOps::rename_layer(uint64_t layer_id, std::string_view name) {
  if (!app_.active_tab) return;
  Layer* l = app_.active_tab->session.document.layer_by_id(layer_id);
  if (!l) return;
  l->name = std::string(name);
  refresh_after_layer_edit(*app_.active_tab);
}

void DocumentOps::delete_layers(const std::vector<uint64_t>& ids) { app_.delete_layers(ids); }
void DocumentOps::duplicate_layers(const std::vector<uint64_t>& ids) { app_.duplicate_layers(ids); }
void DocumentOps::duplicate_layers_to_document(std::optional<size_t> tab) {
  app_.duplicate_layers_to_document(tab);
}
bool& Context::scan_panel_open() const { return app_.scan_panel_open; }

}  // namespace feature
