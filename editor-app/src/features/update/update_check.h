#pragma once
// The check for a newer version: one plain HTTPS GET of a small JSON manifest on the maker's site, on the
// thread "updates", answered over a one-message channel that the frame polls without waiting. Nothing about the
// user or the machine is sent.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "io/oneshot.h"

struct UpdateNotes {
  std::string es;
  std::string en;
  bool operator==(const UpdateNotes&) const = default;
};

// What one manifest says about the latest release.
struct Release {
  std::string version;
  uint64_t published = 0;
  std::string download;
  UpdateNotes notes;
  bool operator==(const Release&) const = default;

  // (major, minor, patch) of a version text: the part before the first "-" or "+", one to three runs of decimal
  // digits split by "."; absent otherwise.
  static std::optional<std::array<uint64_t, 3>> parse_version(std::string_view text);
};

// Network: the request itself failed. Server: every other failure.
enum class UpdateFailure : uint8_t { Network, Server };
const char* update_failure_name(UpdateFailure f);

// A manifest that passed every check, or the failure.
using UpdateOutcome = std::variant<Release, UpdateFailure>;
using UpdateChannel = io::OneShot<UpdateOutcome>;

namespace updates {

// The program's manifest on the maker's site.
inline constexpr const char* MANIFEST_URL = "https://www.kestrava.app/downloads/latest-windows.json";
inline constexpr double REQUEST_SECONDS = 20.0;
inline constexpr size_t BODY_LIMIT = 1u << 20;  // a longer answer is not a manifest
inline constexpr size_t NOTES_LIMIT = 400;      // Unicode scalar values
inline constexpr int DEPTH_LIMIT = 8;           // nested objects and arrays; a manifest needs two
inline constexpr double FIRST_CHECK_SECONDS = 10.0;
inline constexpr double INTERVAL_SECONDS = 86400.0;

// The lower-cased host part of a link that begins with exactly "https://"; absent for anything else.
std::optional<std::string> normalize_download_url(std::string_view text);
// Whether the download link may be opened: https on the manifest's host.
bool link_allowed(const std::string& download, const std::string& manifest_url);

// The manifest read strictly: one JSON object with "version" (string), "published" (integer 0..2^64-1) and
// "download" (string), an optional "notes" object with optional "es" and "en" strings; other keys are ignored.
// A key given twice at any level, a value of another type, invalid UTF-8 or anything but white space after the
// object make it unreadable, and so do more than BODY_LIMIT bytes or brackets nested deeper than DEPTH_LIMIT,
// which are refused before the JSON reader builds anything.
std::optional<Release> parse_manifest(std::string_view body);

// The first 400 scalar values and "…" when the text is longer; the text itself otherwise.
std::string cut_notes(std::string text);

// The checks that follow a readable manifest (notes cut, version parsed, download on the manifest's host).
UpdateOutcome judge_release(Release release, std::string_view manifest_url);

// How the request is made. The CA file replaces the system's certificate store when given.
struct FetchSettings {
  std::optional<std::string> ca_file;
  double timeout_seconds = REQUEST_SECONDS;
};

// The request and every check: https only, no redirects followed, certificates checked, the body read up to
// BODY_LIMIT bytes.
UpdateOutcome fetch_update_outcome(const std::string& manifest_url, const FetchSettings& fetch);

}  // namespace updates

// The body of the thread "updates": sends exactly one outcome (dropped when nobody listens any more), then calls
// wake so that the interface thread polls. Never throws: a fault ends the check without a message.
void update_check_thread(UpdateChannel::Sender sender, std::string manifest_url, updates::FetchSettings fetch,
                         std::function<void()> wake);

// Starts the thread "updates" for the manifest URL with the given sender; false when it could not start.
bool start_update_worker(UpdateChannel::Sender sender, std::string manifest_url, updates::FetchSettings fetch,
                         std::function<void()> wake);

// What the update check needs of the application.
struct UpdateHost {
  std::function<double()> now;                           // monotonic seconds
  std::function<void(std::string text, bool error)> toast;  // already translated
  std::function<void(double seconds)> repaint_after;
  // Starts the thread "updates" with the sender; false when it could not start (the sender is then gone).
  std::function<bool(UpdateChannel::Sender)> start_worker;
};

// The update-check fields of the application and its per-frame step. Interface thread only.
struct UpdateCheck {
  std::optional<UpdateChannel::Receiver> update_rx;  // present while a check is in flight
  std::optional<Release> update_release;             // a newer release: the bottom bar offers it
  bool update_manual = false;                        // the next outcome is reported with a toast
  std::optional<double> update_due_since;
  std::optional<double> update_last_started;

  void start_update_check(UpdateHost& host);
  // "cmd.updates.check": marks the check manual and starts one unless one is in flight.
  void check_now(UpdateHost& host);
  // Takes an outcome, applies it, and starts the automatic checks when check_updates is on.
  void poll_update_check(UpdateHost& host, bool check_updates, uint8_t language);
};

// The tooltip of the update button: the notes of the interface language trimmed, a blank line and
// "update.bar.tip"; the hint alone when the notes are empty.
std::string update_button_tooltip(const Release& release, uint8_t language);
// The update button's label text: the download glyph, two spaces and "update.bar" with the version.
std::string update_button_label(const Release& release, uint8_t language);
