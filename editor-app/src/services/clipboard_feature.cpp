/*
 * Ties the copy and paste rules to the frame's context: copy() assembles the services for one
 * copy, paste() marks the active tab's views for redrawing, and the clipboard access is created on
 * first use.
 */
#include "services/clipboard_feature.h"

#include "host/open_document.h"
#include "host/services/develop/develop_service.h"
#include "host/services/background/background_service.h"
#include "host/services/documents/document_ops.h"
#include "services/clipboard_x11.h"

ClipboardAccess& ClipboardFeature::system() {
  if (!access) access = std::make_shared<X11Clipboard>();
  return *access;
}

namespace clipboard {

void copy(feature::Context& cx, bool merged, bool cut) {
  const ClipboardFeature& feature = cx.state<ClipboardFeature>();
  // A copy, so the raw step and its list of kept layers belong to this command and the stored
  // services stay unchanged.
  CopyServices services = feature.copy_services;
  if (feature.raw_step) {
    // The photos the program holds decoded are developed from again, not decoded a second time.
    services.raw_kept = std::make_shared<std::vector<std::string>>();
    services.develop_raw_layers_full = feature.raw_step(cx.develop().held_decodes(), services.raw_kept);
  }
  const ThreadSpawner& spawn = cx.background().thread_spawner();
  cx.ops().with_clipboard_host(
      [&](ClipboardHost& host) { copy_to_clipboard(host, services, merged, cut, spawn); });
}

void paste(feature::Context& cx) {
  cx.ops().with_clipboard_host([](ClipboardHost& host) { paste_from_clipboard(host); });
  // Asked for after the paste, which may have opened a new tab.
  if (OpenDocument* tab = cx.ops().active_document()) tab->view_dirty[0] = tab->view_dirty[1] = true;
}

}  // namespace clipboard
