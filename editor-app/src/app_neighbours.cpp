// Services of neighbouring features that the frame calls. The command set, the file jobs, the background
// operation, the library and the development jobs give these their full bodies; what stands here is only what
// the frame needs of them while they are not there: the availability rule, the commands of the frame itself,
// and the routing of opens.
#include <filesystem>

#include "app.h"

namespace fs = std::filesystem;

bool App::command_available(Command c) const { return c == Command::Quit || is_free(); }

void App::execute_command(WindowContext& window, Command c) {
  switch (c) {
    case Command::Quit: request_quit(window); return;
    case Command::Language:
      settings.lang = settings.lang == Lang::Es ? Lang::En : Lang::Es;
      return;
    case Command::Fullscreen:
      if (full_screen_saved) return;
      full_screen_saved = FullScreenSaved{view_zoom, {view_pan[0], view_pan[1]}, window.full_screen()};
      if (!window.full_screen()) window.set_full_screen(true);
      return;
    default: return;
  }
}

void App::open_path(fs::path path) {
  if (!is_free()) {
    pending_opens.push_back(std::move(path));
    return;
  }
  for (size_t i = 0; i < tabs.size(); ++i) {
    OpenDocument* d = i == active_tab_index && active_tab ? &*active_tab : tabs[i] ? &*tabs[i] : nullptr;
    if (!d) continue;
    const auto& file = d->session.save.path ? d->session.save.path : d->session.source_path;
    if (file && *file == path) {
      if (i != active_tab_index) {
        tabs[active_tab_index] = std::move(active_tab);
        active_tab = std::move(tabs[i]);
        tabs[i].reset();
        active_tab_index = i;
      }
      library_shown = false;
      return;
    }
  }
  open_queue.push_back({std::move(path), OpenKind::Open, 0});
}

std::vector<std::string> App::unsaved_document_names() const {
  std::vector<std::string> names;
  for (size_t i = 0; i < tabs.size(); ++i) {
    const OpenDocument* d = i == active_tab_index && active_tab ? &*active_tab : tabs[i] ? &*tabs[i] : nullptr;
    if (d && (d->session.has_unsaved_changes() || d->edit_in_progress())) names.push_back(d->name());
  }
  return names;
}

// Not there yet: opening files, the background operation, saving, brush memory, the library's development
// writes and the development jobs.
void App::poll_job_results(WindowContext&) {}
void App::poll_operation(WindowContext&) {}
void App::save_modified_then_quit(WindowContext&) {}
void App::remember_tool_brush() {}
void App::open_sample_photo() {}
void App::flush_pending_develop(uint64_t) {}
bool App::development_may_run(const OpenDocument&, size_t) const { return develop_jobs != nullptr; }
void App::run_gesture_action(WindowContext&, uint8_t) {}
