// The frame context's methods that the command rows use: each reads or changes one part of the App, so that
// the rows themselves never see it.
#include <algorithm>
#include <utility>

#include "commands/app_commands.h"
#include "host/app_commands_view.h"
#include "composite/develop_start.h"
#include "composite/gpu_composite.h"
#include "develop/raw_budget.h"
#include "develop/raw_job.h"
#include "document/develop_jobs.h"
#include "kit/file_browser.h"
#include "host/app.h"
#include "host/app_store.h"
#include "host/app_internal.h"
#include "host/feature.h"
#include "kit/i18n.h"
#include "services/clipboard_feature.h"
#include "services/image_ops.h"
#include "shell/window.h"

namespace feature {

Context DocumentOps::context() const { return window_ ? Context(app_, *window_) : Context(app_); }
Context DevelopService::context() const { return window_ ? Context(app_, *window_) : Context(app_); }
Context FilesService::context() const { return window_ ? Context(app_, *window_) : Context(app_); }

namespace {

DocumentCompositor cpu_or_gpu_compositor() {
  return [](const Document& d, size_t a, size_t b, std::optional<PixelRect>) -> gpu::Result<DocumentComposite> {
    auto c = gpu::composite_or_cpu(d, a, b);
    if (!c) return fail(gpu::GpuDevelopError::Failed);
    return std::move(*c);
  };
}

}  // namespace

// ---- Reads.

bool Context::text_focus() const { return app_.text_focus; }
size_t Context::active_tab_index() const { return app_.active_tab_index; }
size_t Context::guide_count() const { return cmdview::guide_count(app_); }
bool Context::content_fill_installed() const { return static_cast<bool>(app_.store().content_fill_fn); }

// ---- The executor's own steps.

void Context::execute(Command c) const { app_.execute_command(window(), c); }
void Context::push_history(std::string_view label_key) const { app_.push_history(label_key); }
void Context::commit_pending_edits() const { app_.commit_pending_edits(); }
void Context::layer_edited() const {
  if (app_.active_tab) refresh_after_layer_edit(*app_.active_tab);
}
std::string DocumentOps::layer_name(std::string_view key) { return app_.layer_name(key); }
std::string DocumentOps::group_name() { return app_.group_name(); }

// ---- Files, tabs and the program.

void FilesService::pick_files_to_open(bool place_into_active) {
  const OpenKind kind = place_into_active ? OpenKind::PlaceInto : OpenKind::Open;
  if (place_into_active && !app_.active_tab) return;
  if (!app_.pickers.open_files) {
    app_.open_file_picker(kind);
    return;
  }
  const uint64_t target = place_into_active ? app_.active_tab->id() : 0;
  const auto options = image_picker_options(place_into_active ? "place.image" : "open.photo", app_.lang());
  if (auto paths = app_.pickers.open_files(options))
    for (std::filesystem::path& p : *paths) app_.store().open_queue.push_back({std::move(p), kind, target});
}
void FilesService::save_document(bool save_as) { app_.save_document(window(), save_as); }
void FilesService::request_quit() { app_.request_quit(window()); }
void FilesService::open_sample_photo() { app_.open_sample_photo(); }
void FilesService::close_active_tab() {
  if (app_.active_tab) app_.close_tab(app_.active_tab_index, false);
}
void FilesService::activate_tab(size_t index) { app_.activate_tab(index); }

// ---- Edits of the active tab.

std::optional<std::string> DocumentOps::apply_content_fill(const std::vector<fill::SamplingStroke>& strokes) {
  return app_.apply_content_fill(strokes);
}
void DocumentOps::copy_to_clipboard(bool merged, bool cut) {
  Context cx = context();
  clipboard::copy(cx, merged, cut);
}
void DocumentOps::paste_from_clipboard() {
  Context cx = context();
  clipboard::paste(cx);
}
void DocumentOps::with_clipboard_host(const std::function<void(ClipboardHost&)>& body) {
  AppOpHost host(app_, window_);
  body(host);
  host.take_pasted();
  drop_empty_operation(app_);
}
const ThreadSpawner& DocumentOps::thread_spawner() { return app_.thread_spawner; }
void DocumentOps::replace_selection(std::optional<Shape> shape) { app_.replace_selection(std::move(shape)); }
void DocumentOps::delete_selected_area() { ::delete_selected_area(app_); }
void DocumentOps::duplicate_layers() {
  if (!app_.active_tab) return;
  const Session& s = app_.active_tab->session;
  if (layer_via_copy_possible(s)) layer_via_copy(app_);
  else app_.duplicate_layers(s.targeted_layer_ids());
}
void DocumentOps::duplicate_layers_to_new_document() { app_.duplicate_layers_to_document(std::nullopt); }
void DocumentOps::delete_targeted_layers() {
  if (app_.active_tab) app_.delete_layers(app_.active_tab->session.targeted_layer_ids());
}
void DocumentOps::group_targeted_layers() {
  if (!app_.active_tab) return;
  Session& s = app_.active_tab->session;
  group_layers(s, s.targeted_layer_ids(), app_.group_name());
}
void DocumentOps::ungroup_active_layer() {
  if (app_.active_tab) ungroup_layer(app_.active_tab->session);
}
std::optional<std::string> DocumentOps::flip_layer(bool horizontal) { return flip_layer_command(app_, horizontal); }
void DocumentOps::invert() { app_.invert_target(window()); }

void DocumentOps::rotate_image(int quarter_turns) {
  if (app_.active_tab)
    run_image_op(app_, window(), image_ops::rotate(app_.active_tab->session.document, quarter_turns));
}
void DocumentOps::flip_image(bool horizontal) {
  if (app_.active_tab) run_image_op(app_, window(), image_ops::flip(app_.active_tab->session.document, horizontal));
}
void DocumentOps::crop_to_selection() {
  if (!app_.active_tab) return;
  if (auto spec = image_ops::crop_to_selection(app_.active_tab->session)) run_image_op(app_, window(), std::move(*spec));
}
void DocumentOps::crop_to_frame(float centre_x, float centre_y, float width, float height, float angle) {
  if (!app_.active_tab) return;
  const GeomOp::CropRect frame{centre_x, centre_y, width, height, angle};
  if (auto spec = image_ops::crop_to_frame(app_.active_tab->session.document, frame))
    run_image_op(app_, window(), std::move(*spec));
}
void DocumentOps::flatten() {
  run_image_op(app_, window(),
               image_ops::flatten(std::string(i18n::tr(app_.lang(), "layer.background")), cpu_or_gpu_compositor()));
}
void DocumentOps::convert_mode(Mode to, std::string_view label_key) {
  if (!app_.active_tab) return;
  const Document& d = app_.active_tab->session.document;
  run_image_op(app_, window(),
               image_ops::convert_mode(to, std::string(label_key), d.mode_change_alters_adjustments(to)));
}
void DocumentOps::reduce_to_8_bits() { run_image_op(app_, window(), image_ops::reduce_to_8_bits()); }
void DocumentOps::apply_perspective(PerspectiveSettings settings) {
  if (!app_.active_tab) return;
  if (auto spec = image_ops::perspective(app_.active_tab->session.document, std::move(settings)))
    run_image_op(app_, window(), std::move(*spec));
}
std::shared_ptr<const DecodedRaw> DevelopService::decoded_photo(const RawLayer& raw) {
  if (!app_.develop_jobs || !raw.source) return nullptr;
  DevelopJobs& jobs = *app_.develop_jobs;
  if (std::shared_ptr<const DecodedRaw> held = held_decode(jobs, raw)) return held;
  if (!jobs.decode_steps) return nullptr;
  std::shared_ptr<const DecodedRaw> decoded =
      raw_decode_job_body(*raw.source, decode_kind_for(raw.develop), *jobs.decode_steps);
  jobs.adopt_decode(raw, decoded);
  return decoded;
}
std::vector<InFlightDecode> DevelopService::held_decodes() {
  return app_.develop_jobs ? app_.develop_jobs->decoded_images() : std::vector<InFlightDecode>{};
}
bool DevelopService::active_layer_is_raw() {
  const Layer* l = app_.active_tab ? app_.active_tab->session.document.active_layer() : nullptr;
  return l && l->raw && l->is_pixels();
}
void DevelopService::white_balance(const WbRequest& request) { app_.request_white_balance(window(), request); }
void DocumentOps::resize_image(uint64_t width, uint64_t height, std::optional<float> resolution) {
  if (app_.active_tab)
    run_image_op(app_, window(), image_ops::resize_image(app_.active_tab->session.document, width, height, resolution));
}
void DocumentOps::resize_canvas(uint64_t width, uint64_t height, int64_t x, int64_t y, const CanvasFill& fill,
                            std::string fill_name) {
  if (app_.active_tab)
    run_image_op(app_, window(), image_ops::resize_canvas(width, height, x, y, fill, std::move(fill_name)));
}
void DocumentOps::convert_profile(Space to, uint8_t intent) {
  if (app_.active_tab) run_image_op(app_, window(), image_ops::convert_profile(to, intent));
}

// ---- The view, the library and the tools.

void Context::clear_guides() const { cmdview::clear_guides(app_); }
void Context::toggle_compare(Command c) const { app_.toggle_compare(c); }
void Context::toggle_layers_panel() const { app_.settings.layers_folded = !app_.settings.layers_folded; }
void Context::enter_full_screen() const {
  if (!app_.active_tab || app_.full_screen_saved) return;
  app_.commit_pending_edits();
  WindowContext& w = window();
  app_.full_screen_saved = FullScreenSaved{app_.view_zoom, {app_.view_pan[0], app_.view_pan[1]}, w.full_screen()};
  app_.last_input_at = w.time();
  if (!w.full_screen()) w.set_full_screen(true);
}
void ViewService::zoom_step(bool in) {
  const float ppp = app_.pixels_per_point;
  app_.zoom_about_canvas_centre(cmdrules::zoom_step(app_.view_zoom * ppp, in) / ppp);
}
void ViewService::zoom_actual_size() { app_.zoom_about_canvas_centre(1.0f / app_.pixels_per_point); }
void Context::swap_colours() const {
  for (int i = 0; i < 3; ++i) std::swap(app_.main_colour[i], app_.secondary_colour[i]);
}
void Context::default_colours() const {
  for (int i = 0; i < 3; ++i) {
    app_.main_colour[i] = 0.0f;
    app_.secondary_colour[i] = 1.0f;
  }
}
float* Context::main_colour() const { return app_.main_colour; }
float* Context::secondary_colour() const { return app_.secondary_colour; }
void Context::select_tool(Command c) const {
  if (c == Command::ToolMarquee && app_.tool == ToolId::Marquee)
    app_.settings.marquee_ellipse = !app_.settings.marquee_ellipse;
  app_.tool = cmdrules::tool_for(app_.registry, c, app_.tool);
  app_.remember_tool_brush();
}

}  // namespace feature
