/*
 * Connects the update check to the application: a command starts a manual check, a frame step
 * polls, and the status line offers a newer release once one is known. Both entry points wrap the
 * current context in an UpdateHost and pass it to the UpdateCheck kept in UpdateFeature, which
 * carries the state from frame to frame.
 */
#include "features/update/update_feature.h"

#include "features/update/update_check.h"
#include "kit/frame_helpers.h"
#include "settings/settings.h"
#include "shell/repaint.h"
#include "shell/window.h"
#include "host/services/window/window_service.h"

namespace updates {

namespace {

// The callbacks hold references to cx and its window, so the host must not be kept beyond the call
// it was built for.
UpdateHost update_host(feature::Context& cx) {
  UpdateHost host;
  WindowContext& window = cx.window();
  host.now = [&window] { return window.time(); };
  host.toast = [&cx](std::string text, bool error) { cx.main_window().toast(std::move(text), error); };
  host.repaint_after = [&window](double seconds) { window.request_repaint_after(seconds); };
  host.start_worker = [&cx](UpdateChannel::Sender sender) {
    if (const auto& worker = cx.state<UpdateFeature>().worker) return worker(std::move(sender));
    // The empty braces stand for the default FetchSettings: the system's certificate store and
    // REQUEST_SECONDS. The wake posts a repaint, so that a frame comes and polls the outcome.
    return start_update_worker(std::move(sender), MANIFEST_URL, {}, [] { post_repaint(); });
  };
  return host;
}

}  // namespace

void check_now(feature::Context& cx) {
  UpdateHost host = update_host(cx);
  cx.state<UpdateFeature>().check.check_now(host);
}

void poll(feature::Context& cx) {
  UpdateHost host = update_host(cx);
  cx.state<UpdateFeature>().check.poll_update_check(host, cx.settings().check_updates, cx.lang());
}

}  // namespace updates

void install_update_check(feature::Registry& r) {
  r.add_command({.command = Command::UpdatesCheck,
                 .needs_document = true,
                 .run = updates::check_now,
                 .in_library = feature::always});
  r.add_frame_step(updates::poll);
  // A newer version found shows as a button at the status line's end that opens its download page.
  r.add_status_offer({.offer = [](const feature::Context& cx) -> std::optional<feature::StatusOfferRow::Offer> {
                        const auto& release = cx.state<UpdateFeature>().check.update_release;
                        if (!release) return std::nullopt;
                        // The tooltip is built anew at each call, so it follows a change of the
                        // interface language.
                        return feature::StatusOfferRow::Offer{release->version,
                                                              update_button_tooltip(*release, cx.lang())};
                      },
                      .click = [](feature::Context& cx) {
                        // Checked again at the click: only an https link on the manifest's host is handed to the
                        // opener.
                        const auto& release = cx.state<UpdateFeature>().check.update_release;
                        // The offer and the click read the state at different times, and a poll
                        // between them may have cleared the release.
                        if (!release) return;
                        if (updates::link_allowed(release->download, updates::MANIFEST_URL))
                          open_in_browser(release->download);
                      }});
}
