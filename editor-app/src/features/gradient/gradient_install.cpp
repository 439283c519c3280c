#include "features/gradient/gradient_install.h"

#include "features/gradient/gradient_drag.h"
#include "features/gradient/gradient_tool.h"

void install_gradient_tool(feature::Registry& registry) {
  // Beside the Paint Bucket, in its button.
  registry.add_tool({.id = ToolId::Gradient, .command = Command::ToolGradient, .name = "Gradient",
                     .label_key = "tool.gradient", .tip_key = "tool.gradient.tip", .group = feature::ToolGroup::Paint,
                     .place = 30, .member = 1, .options = gradient_group});

  feature::GestureRow r{ToolId::Gradient};
  r.frame = gradient_tool_drag;
  r.overlay = draw_live_gradient;
  r.hover_cursor = gradient_hover_cursor;
  r.apply_pending = [](feature::Context& cx) { GradientTool::commit(cx, "h.gradient"); };
  r.drop_pending = GradientTool::discard;
  // The executor settles a live gradient before a command, as it settles the other tools' pending edits.
  registry.add_pending_commit([apply = r.apply_pending](feature::Context& cx, std::optional<Command> tool_command) {
    if (tool_command != Command::ToolGradient) apply(cx);
  });
  registry.add_gesture(std::move(r));
  registry.add_frame_step(GradientTool::frame_step, feature::FrameStage::Jobs);
}
