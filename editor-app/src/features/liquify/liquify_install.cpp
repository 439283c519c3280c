// The liquify tool's rows: its canvas gesture and the commit of an open liquify before other commands, the
// Apply, Cancel and Restore all commands, its options strip and the full-resolution preview's frame step.
#include "host/background_op.h"
#include "host/open_document.h"
#include "host/services/tools/tools_service.h"
#include "features/liquify/liquify_panel.h"
#include "features/liquify/liquify_tool.h"
#include "host/services/documents/document_ops.h"

namespace {

bool liquify_open(const feature::Context& cx) { return liquify_session(cx) != nullptr; }

// Large documents render in the background when the user applies or picks another tool.
bool apply_in_background(const feature::Context& cx) {
  const OpenDocument* od = cx.ops().active_document();
  return od && bgop::runs_in_background(od->session.document.width, od->session.document.height);
}

}  // namespace

void install_liquify_tool(feature::Registry& registry) {
  // Its options are a strip of their own. It works on an editable layer (pixels, not a raw layer's), and can
  // still be chosen again once it is on.
  registry.add_tool({.id = ToolId::Liquify, .command = Command::ToolLiquify, .name = "Liquify",
                     .sizing = feature::BrushSizing::Liquify, .ring = feature::PointerRing::Edge,
                     .label_key = "tool.liquify", .tip_key = "tool.liquify.tip", .group = feature::ToolGroup::Paint,
                     .place = 70, .available = [](const feature::Context& cx) {
                       if (cx.tools().tool() == ToolId::Liquify) return true;
                       const OpenDocument* tab = cx.ops().active_document();
                       const Layer* l = tab ? tab->session.document.active_layer() : nullptr;
                       return l && l->is_pixels() && !(l->raw && tab->session.paint_target != 1);
                     }});

  feature::GestureRow gesture{ToolId::Liquify};
  gesture.frame = LiquifyTool::stroke;
  registry.add_gesture(std::move(gesture));
  registry.add_pending_commit([](feature::Context& cx, std::optional<Command> tool_command) {
    if (!liquify_open(cx) || tool_command == Command::ToolLiquify) return;
    LiquifyTool::apply(cx, tool_command.has_value() && apply_in_background(cx));
  });

  registry.add_command({.command = Command::LiquifyApply,
                        .needs_document = true,
                        .available = liquify_open,
                        .run = [](feature::Context& cx) { LiquifyTool::apply(cx, apply_in_background(cx)); }});
  registry.add_command({.command = Command::LiquifyCancel,
                        .needs_document = true,
                        .available = liquify_open,
                        .run = LiquifyTool::cancel});
  registry.add_command({.command = Command::LiquifyReset,
                        .needs_document = true,
                        .available = liquify_open,
                        .run = LiquifyTool::reset});
  registry.add_panel({"strip/liquify",
                      [](feature::Context& cx) { liquify_options_panel(cx, liquify_open(cx)); }});
  registry.add_frame_step(liquify_full_preview_step, feature::FrameStage::Jobs);
}
