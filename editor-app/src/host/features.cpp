// Every feature of the program, one line each. A new tool, panel, dialog or command adds its line here.
#include "host/feature.h"

#include "canvas/canvas.h"
#include "features/levels/canvas_picks.h"
#include "canvas/view_switches.h"
#include "features/export/export_flow.h"
#include "features/feather/feather_dialog.h"
#include "features/refine/refine_dialog.h"
#include "features/perspective/perspective_dialog.h"
#include "dialogs/new_layer_dialog.h"
#include "dialogs/palette_dialog.h"
#include "dialogs/settings_dialog.h"
#include "features/levels/adjustments_panel.h"
#include "panels/channels_panel.h"
#include "panels/histogram_section.h"
#include "features/library/library_browser.h"
#include "panels/side_column.h"
#include "tools/tool_panels.h"
#include "tools/tool_table.h"
#include "features/liquify/liquify_tool.h"
#include "features/paint/bucket_tool.h"
#include "features/eyedropper/eyedropper_tool.h"
#include "features/gradient/gradient_install.h"
#include "features/pen/pen_tool.h"
#include "features/paint/paint_stroke.h"
#include "features/paint/patch_tool.h"
#include "features/paint/brush_options.h"
#include "features/selection/brush_select.h"
#include "features/selection/lasso_tool.h"
#include "features/selection/marquee_lasso.h"
#include "features/selection/selection_options.h"
#include "features/transform/transform_session.h"
#include "features/crop/crop_tool.h"
#include "features/content_fill/fill_install.h"
#include "features/transform/move_tool.h"
#include "features/levels/levels_commands.h"
#include "commands/channel_commands.h"
#include "commands/edit_commands.h"
#include "commands/file_commands.h"
#include "commands/help_commands.h"
#include "commands/image_commands.h"
#include "commands/layer_commands.h"
#include "features/library/library_commands.h"
#include "features/develop/panel/white_balance_commands.h"
#include "commands/select_commands.h"
#include "commands/tool_commands.h"
#include "commands/view_commands.h"
#include "features/update/update_feature.h"
#include "features/size/size_dialog.h"
#include "features/profile/profile_dialog.h"
#include "features/develop/negative_export.h"
#include "features/develop/canvas/haze_veil.h"
#include "features/develop/canvas/raw_preview_badge.h"
#include "features/develop/copy/develop_copy_commands.h"
#include "features/develop/panel/raw_layer_commands.h"
#include "features/develop/copy/develop_copy_dialog.h"
#include "features/develop/presets/preset_save_dialog.h"
#include "features/develop/presets/presets_menu.h"
#include "features/develop/panel/raw_panel.h"
#include "features/develop/masks/raw_mask_commands.h"
#include "features/develop/masks/raw_mask_sizing.h"
#include "features/develop/masks/raw_masks_feature.h"
#include "features/grade/windows/grade_window_commands.h"
#include "features/grade/windows/grade_window_photo.h"
#include "features/grade/windows/windows_section.h"
#include "features/filter/filter_dialog.h"
#include "features/develop/panel/fringe_filter_row.h"
#include "features/develop/bw/raw_bw_commands.h"
#include "features/develop/bw/bw_feature.h"
#include "features/merge/merge_dialog.h"
#include "features/grade/grade_commands.h"
#include "features/grade/panel/grade_panel.h"
#include "features/grade/panel/lut_files.h"
#include "features/scan/scan_convert.h"
#include "features/scan/scan_question.h"
#include "features/scan/scan_panel.h"
#include "features/scan/scan_row.h"
#include "features/scan/workers/scan_workers.h"
#include "host/sidecar_pass.h"

namespace feature {

// Fills the registry by calling each feature's install; the rows' functions take a frame's
// `Context`, so they run later. The order of the calls counts where rows meet on equal terms:
// claims of one place and shortcut rows are asked in the order added, and panels of equal `order`
// are drawn in it. Between claim places the list below decides: an armed eyedropper is asked
// before "raw-masks", so its click does not reach a mask, whichever was installed first.
void install_features(Registry& registry) {
  // The canvas offers the frame's pointer to these places in turn: a grading window polygon being drawn, an
  // armed eyedropper of a panel, the black-and-white drags, the levels and curves picks, the tab's sessions, the
  // development masks, the grading windows' handles, Hand and Zoom, and last the active tool's gesture. Their
  // drawings come in the same order, over the haze veil and under the development's catch-up badge, which take
  // no pointer.
  registry.set_claim_order({"haze-veil", "window-polygon", "eyedropper", "bw-photo", "levels-pick", "tab-sessions",
                            "raw-masks", "grade-windows", "navigation", "tool-gesture", "raw-catch-up"});
  install_tools(registry);
  install_tool_panels(registry);
  // A tool row gives the button and the command; what the tool does with the pointer is a gesture
  // row, matched by `ToolId`. Without one, `route_gesture` returns false for that tool. A
  // gesture's `settle` runs in the frames of other tools too, so it must cope with having nothing
  // to finish.
  install_marquee_lasso(registry);
  install_lasso_tools(registry);
  install_magic_wand(registry);
  install_quick_select(registry);
  install_paint_strokes(registry);
  install_patch_tool(registry);
  install_bucket_tool(registry);
  install_eyedropper_tool(registry);
  install_transform(registry);
  install_crop(registry);
  install_move_tool(registry);
  install_gradient_tool(registry);
  install_view_switches(registry);
  install_canvas(registry);
  // The veil lies under the other drawings because its place comes first in the claim order, not
  // because of where this call stands. A place renamed in a feature has to be renamed in that list
  // too.
  install_haze_veil(registry);
  install_raw_catch_up_badge(registry);
  // A hosted section and its host share only a key such as "side/histogram", and the rows are
  // drawn frame by frame, after all installs. So a section may be installed before the panel that
  // hosts it.
  install_histogram_section(registry);
  install_adjustments_panel(registry);
  install_channels_panel(registry);
  install_library(registry);
  install_side_column(registry);
  // A command without a row is never available, so a dropped install still builds but leaves its
  // commands dead. A row with an empty `in_library` cannot run in the library view, whatever its
  // `available` says.
  install_file_commands(registry);
  install_edit_commands(registry);
  install_content_fill(registry);
  install_layer_commands(registry);
  install_channel_commands(registry);
  install_select_commands(registry);
  install_image_commands(registry);
  install_view_commands(registry);
  install_tool_commands(registry);
  install_library_commands(registry);
  install_white_balance_commands(registry);
  scanui::install_scan_workers(registry);
  install_help_commands(registry);
  install_palette(registry);
  install_settings_dialog(registry);
  // When two features offer a status-line button at once, the first row that offers one shows, so
  // the order of their installs sets the precedence.
  install_update_check(registry);
  install_export_dialog(registry);
  install_new_layer_dialog(registry);
  install_feather_dialog(registry);
  install_refine_dialog(registry);
  // A tool may be installed away from the others: its button's position comes from its row's
  // `group`, `place` and `member`, not from the order of these calls.
  install_liquify_tool(registry);
  install_pen_tool(registry);
  install_perspective_dialog(registry);
  install_size_dialogs(registry);
  install_profile_dialog(registry);
  install_negative_export(registry);
  install_develop_copy_dialog(registry);
  install_develop_copy_commands(registry);
  install_preset_save_dialog(registry);
  install_presets_menus(registry);
  install_raw_layer_commands(registry);
  rawui::install_raw_panel(registry);
  // The first row to take the pointer ends the frame's routing, so a sizing row added after the
  // masks would see the drag only if no mask gesture had taken it.
  install_raw_mask_sizing(registry);  // ahead of the masks' gestures: a Ctrl+Alt drag paints nothing
  maskui::install_raw_masks(registry);
  install_raw_mask_commands(registry);
  install_grade_window_commands(registry);
  install_grade_window_photo(registry);
  install_grade_windows_section(registry);
  install_filter_dialog(registry);
  rawui::install_fringe_filter_row(registry);
  install_raw_bw_commands(registry);
  bwui::install_bw_panel(registry);
  install_levels_commands(registry);
  install_levels_picks(registry);
  install_sidecar_pass(registry);
  install_merge_dialog(registry);
  install_grade_commands(registry);
  install_grade_panel(registry);
  install_grade_lut_files(registry);
  scan_convert::install_scan_convert(registry);
  install_scan_question(registry);
  // With an eyedropper armed in both panels, the raw panel's row is asked first and takes the
  // press; the scan panel's is not asked in that frame.
  scanui_panel::install_scan_panel(registry);  // after the raw panel: its eyedroppers take a click first
  scan_row::install_scan_row(registry);
}

// Copies the library's icon table into a new vector that the caller owns. Icons kept in another
// feature's table are not in the result.
std::vector<uint32_t> feature_icons() { return {std::begin(LIBRARY_ICONS), std::end(LIBRARY_ICONS)}; }

}  // namespace feature
