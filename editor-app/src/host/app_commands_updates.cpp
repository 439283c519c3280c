// The update check on the application: its state lives in `update_check` (update_check.h); the frame polls it
// once and the command "cmd.updates.check" asks for one now.
#include "host/app.h"
#include "shell/window.h"
#include "kit/i18n.h"

namespace {

UpdateHost update_host(App& app, WindowContext& window) {
  UpdateHost host;
  host.now = [&window] { return window.time(); };
  host.toast = [&app, &window](std::string text, bool error) { app.push_toast(window, std::move(text), error); };
  host.repaint_after = [&window](double seconds) { window.request_repaint_after(seconds); };
  host.start_worker = [&app](UpdateChannel::Sender sender) {
    if (app.update_worker) return app.update_worker(std::move(sender));
    return start_update_worker(std::move(sender), updates::MANIFEST_URL, {}, [] { post_repaint(); });
  };
  return host;
}

}  // namespace

void App::start_update_check(WindowContext& window) {
  UpdateHost host = update_host(*this, window);
  update_check.start_update_check(host);
}

void App::poll_update_check(WindowContext& window) {
  UpdateHost host = update_host(*this, window);
  update_check.poll_update_check(host, settings.check_updates, lang());
}
