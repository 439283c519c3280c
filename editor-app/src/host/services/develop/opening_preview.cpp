// The opening preview on the empty canvas: what the open job's preview channel brings for the raw photo being
// opened now.
#include "host/services/develop/development.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/services/files/file_tasks.h"
#include "shell/window.h"

void Development::draw_opening_preview(WindowContext& window) {
  // A preview sent for another file than the one opening now is not shown.
  const std::shared_ptr<FileJob> opening = app_.tasks.record<FileJob>(file_tasks::OPENING);
  const bool active = opening && open_preview && open_preview->receiver && open_preview->path == opening->path;
  if (!active && !opening_texture.texture) return;
  // A window without a display draws nothing; the preview then waits in its channel until the open ends.
  UiRenderer* renderer = window.renderer_if_any();
  if (!renderer) return;
  std::optional<RawPreview> arrived;
  if (active) arrived = open_preview->receiver->try_recv();
  const std::array<float, 4> r = app_.view.canvas_rect();
  const RectF canvas{r[0], r[1], r[2], r[3]};
  opening_preview_frame(opening_texture, *renderer, ImGui::GetWindowDrawList(), canvas, active, std::move(arrived),
                        !app_.documents.active_tab);
}
