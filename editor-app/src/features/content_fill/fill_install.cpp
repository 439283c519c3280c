/*
 * Opens the content-aware fill as a session on the active tab and registers the commands that
 * start, apply and cancel it. Opening checks the tab first, then gives a new FillSession a copy of
 * the reduced selection mask and a fresh composite of the reduced document. A refusal comes back
 * as a text key, which the command shows as a toast. Applying reads the strokes from that session
 * and passes them to the document operations, while cancelling only drops the session.
 */
#include "features/content_fill/fill_install.h"

#include <memory>
#include <utility>

#include "composite/gpu_composite.h"
#include "features/content_fill/fill_session.h"
#include "host/feature.h"
#include "host/services/window/window_service.h"
#include "host/open_document.h"
#include "host/services/documents/document_ops.h"
#include "host/tab_mode.h"
#include "kit/i18n.h"
#include "raster/region_edits.h"

namespace {

using C = Command;

bool has_coverage(const std::optional<RasterU16>& plane) {
  return plane && into_mask_with_bounds(*plane).has_value();
}

void refuse(feature::Context& cx, const std::optional<std::string>& key) {
  if (key) cx.main_window().toast(std::string(i18n::tr(cx.lang(), *key)), true);
}

}  // namespace

std::optional<std::string> open_content_fill(feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  if (!od) return std::nullopt;
  Session& s = od->session;
  if (!s.selection) return std::string("fill.no.selection");
  if (s.document.mode == Mode::Cmyk) return std::string("cmyk.tool.unavailable");
  // These cases return no key, so the command ends without a toast, unlike the two refusals above.
  if (!s.document.has_active() || !has_coverage(s.reduced.selection_mask)) return std::nullopt;
  // The preview is shown on the picture as it was when the fill opened.
  const Document& reduced = s.reduced.document;
  // The composite is made before the old session is dropped, so a failure here leaves a fill that
  // is already open untouched.
  std::optional<DocumentComposite> c = gpu::composite_or_cpu(reduced, 0, reduced.layers.size());
  if (!c) return std::string("op.failed");
  od->drop(TabMode::ContentFill);  // a second opening replaces the first
  // The mask is copied because the document keeps its own, while the composite is moved since
  // nothing else uses it. A scale above 1 is passed on as 1.
  od->sessions.push_back(std::make_unique<FillSession>(*s.reduced.selection_mask, std::move(c->image),
                                                       std::min(s.reduced.scale, 1.0f), reduced.mode,
                                                       reduced.space));
  return std::nullopt;
}

void install_content_fill(feature::Registry& r) {
  // The fill itself comes with the retouching; until it is installed its command stays unavailable.
  r.add_command({.command = C::ContentFill,
                 .needs_document = true,
                 .available =
                     [](const feature::Context& cx) {
                       // The document can be null here, so it is tested before its selection is
                       // read.
                       const OpenDocument* od = cx.ops().active_document();
                       return cx.ops().content_fill_installed() && od && od->session.selection.has_value();
                     },
                 .run = [](feature::Context& cx) { refuse(cx, open_content_fill(cx)); }});
  // Apply and Cancel run only inside the fill's own mode.
  r.add_command({.command = C::ContentFillApply,
                 .needs_document = true,
                 .available = [](const feature::Context&) { return false; },
                 .run =
                     [](feature::Context& cx) {
                       // The strokes live only in the session, so without an open fill there is
                       // nothing to apply.
                       const FillSession* fill = cx.ops().active_document()->find<FillSession>();
                       if (fill) refuse(cx, cx.ops().apply_content_fill(fill->strokes()));
                     }});
  r.add_command({.command = C::ContentFillCancel,
                 .needs_document = true,
                 .available = [](const feature::Context&) { return false; },
                 .run = [](feature::Context& cx) { cx.ops().active_document()->drop(TabMode::ContentFill); }});
}
