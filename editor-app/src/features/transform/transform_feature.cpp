// The free transform's place in the program: its three commands, its options strip, its full-resolution
// previews in the frame logic, and its apply among the pending edits.
#include "kit/i18n.h"
#include "features/transform/transform_panel.h"
#include "features/transform/transform_session.h"
#include "host/services/documents/document_ops.h"
#include "host/services/window/window_service.h"

namespace {

using C = Command;
using feature::Context;

bool transformable(const Context& cx) {
  const OpenDocument* od = cx.ops().active_document();
  const Layer* a = od ? od->session.document.active_layer() : nullptr;
  // A RAW layer counts while its mask takes the paint: the start then says why it refuses.
  return a && a->is_pixels() && (!a->raw || od->session.paint_target == 1);
}

bool running(const Context& cx) { return transform_tool::session(cx) != nullptr; }

}  // namespace

void install_transform(feature::Registry& r) {
  r.add_command({.command = C::Transform,
                 .needs_document = true,
                 .available = transformable,
                 .run = [](Context& cx) {
                   if (const auto refused = transform_tool::begin(cx, false); refused && !refused->empty())
                     cx.main_window().toast(std::string(i18n::tr(cx.lang(), *refused)), true);
                 }});
  r.add_command({.command = C::TransformApply, .needs_document = true, .available = running,
                 .run = [](Context& cx) { transform_tool::apply(cx); }});
  r.add_command({.command = C::TransformCancel, .needs_document = true, .available = running,
                 .run = [](Context& cx) { transform_tool::cancel(cx); }});
  r.add_panel({"strip/transform", transform_options_panel});
  r.add_frame_step(transform_tool::full_preview_step);
  r.add_pending_commit([](Context& cx, std::optional<Command>) { transform_tool::apply(cx); });
}
