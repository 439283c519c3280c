// The recovery service's copies: the copies other runs left, offered at start; when to copy which document, and
// what becomes of each copy; and the clean-up at quit.
#include "host/services/recovery/recovery_copies.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>

#include "dialogs/recovery_prompt.h"
#include "host/app.h"
#include "host/app_store.h"
#include "psd/psd_save.h"
#include "shell/lazy.h"
#include "shell/logfile.h"
#include "shell/window.h"

namespace fs = std::filesystem;

namespace {
constexpr uint64_t LARGE_PIXELS = 24'000'000;
constexpr double LARGE_CANCEL_SECONDS = 0.5;
constexpr double IDLE_SECONDS = 1.2;
constexpr double LARGE_IDLE_SECONDS = 20.0;

uint64_t unix_seconds_now() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto s = std::chrono::duration_cast<std::chrono::seconds>(d).count();
  return s > 0 ? static_cast<uint64_t>(s) : 0;
}

uint64_t unix_nanoseconds_now() {
  const auto d = std::chrono::system_clock::now().time_since_epoch();
  const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(d).count();
  return ns > 0 ? static_cast<uint64_t>(ns) : 0;
}

bool is_failed(const std::vector<std::pair<uint64_t, uint64_t>>& failed, uint64_t doc, uint64_t state) {
  return std::find(failed.begin(), failed.end(), std::make_pair(doc, state)) != failed.end();
}
}  // namespace

Recovery::Recovery(App& app) : app_(app) {
  // The parts of the previous copy of the same document let the writer copy the channels that did not change
  // instead of encoding them again.
  psd_writer = [](const Document& document, const fs::path& path, bool sixteen_bit,
                  const std::optional<PsdParts>& kept) -> Result<PsdParts> {
    return psd::save_document_psd(document, path, sixteen_bit, kept);
  };
}

void Recovery::offer_left_copies() {
  // This run's marker is made first, so that its own copies are never taken for another run's.
  if (auto dir = recovery::folder()) {
    running_marker(*dir);
    std::vector<recovery::RecoveryCopy> found = recovery::scan_folder(*dir);
    recovery::sort_newest_first(found);
    if (!found.empty()) app_.dialogs.open(std::make_unique<RecoveryPrompt>(std::move(found)));
  }
}

void Recovery::schedule_copy(WindowContext& window) {
  Documents& documents = app_.documents;
  const Settings& settings = app_.settings;
  const double now = window.time();
  // A copy of a large document gives way to the user.
  if (job && job->large) {
    const double since_input = now - app_.main_window.last_input_at();
    if (since_input < LARGE_CANCEL_SECONDS) job->cancel->cancel();
  }
  // The running copy's answer.
  if (job) {
    std::optional<recovery::Answer> answer = job->receiver.try_recv();
    if (!answer && !job->receiver.closed()) return;  // one copy at a time
    RecoveryJobSlot ended = std::move(*job);
    job.reset();
    app_.tasks.finish(recovery::COPY_TASK);
    OpenDocument* doc = documents.find_document(ended.document_id);
    const bool recorded = doc && doc->session.save.recovery_path == ended.path;
    if (!answer || !answer->ok()) {
      // What a failed first copy left (a copy without its info file) is nobody's: it would never be offered
      // nor removed. The document's recorded copy stays as the last good one.
      if (!recorded) recovery::remove_copy(ended.path);
      if (answer) {
        if (ended.cancel->cancelled.load(std::memory_order_relaxed) != 0) {
          last_copy_at = -std::numeric_limits<double>::infinity();
        } else {
          logfile::log("recovery copy failed: " + answer->error().message);
          failed.emplace_back(ended.document_id, ended.state_id);
          if (doc) doc->session.save.recovery_parts.reset();
        }
      }
    } else if (doc) {
      SaveState& save = doc->session.save;
      save.recovery_state = ended.state_id;
      if (ended.state_id != save.saved_state && save.saved_state != doc->session.history.state_id) {
        save.recovery_path = ended.path;
        save.recovery_parts = std::move(answer->value());
      } else {
        save.recovery_path.reset();
        save.recovery_parts.reset();
        recovery::remove_copy(ended.path);
      }
    } else {
      recovery::remove_copy(ended.path);
    }
  }
  // Whether to start a copy.
  if (settings.autosave_minutes == 0 || app_.background.operation || !psd_writer) return;
  OpenDocument* candidate = nullptr;
  documents.for_each_document([&](OpenDocument& d) {
    if (candidate) return;
    const Session& s = d.session;
    if (s.has_unsaved_changes() && s.history.state_id != s.save.recovery_state &&
        !is_failed(failed, d.id(), s.history.state_id))
      candidate = &d;
  });
  if (!candidate) return;
  const bool large = candidate->pixels() >= LARGE_PIXELS;
  if (documents.active_tab && candidate == &*documents.active_tab && app_.development.due(*candidate)) {
    window.request_repaint_after(0.5);
    return;
  }
  const double interval = static_cast<double>(settings.autosave_minutes) * 60.0;
  const double since_copy = now - last_copy_at;
  if (interval > since_copy) {
    window.request_repaint_after(interval - since_copy + 0.1);
    return;
  }
  const double idle_needed = large ? LARGE_IDLE_SECONDS : IDLE_SECONDS;
  const double idle = now - app_.main_window.last_input_at();
  if (idle < idle_needed) {
    window.request_repaint_after(idle_needed - idle + 0.1);
    return;
  }
  auto dir = recovery::folder();
  if (!dir) return;
  std::error_code ec;
  fs::create_directories(*dir, ec);
  if (ec) return;
  Session& s = candidate->session;
  const fs::path path = s.save.recovery_path ? *s.save.recovery_path
                                              : recovery::recovery_copy_path(*dir, candidate->id(), unix_seconds_now());
  recovery::RecoveryJob copy;
  // An uncommitted preview never reaches a copy: the document as such an edit found it is copied instead.
  copy.document = candidate->edit_origin ? *candidate->edit_origin : s.document;
  copy.path = path;
  const std::optional<fs::path>& file = s.save.path ? s.save.path : s.source_path;
  // The photo the document develops and when the state was taken go with it: reopening weighs the copy
  // against the photo's own record of its development, which is written within a second of each change.
  std::string photo;
  if (s.source_path) {
    const fs::path absolute = fs::absolute(*s.source_path, ec);
    photo = (ec ? *s.source_path : absolute).string();
  }
  copy.info_text = recovery::info_text(s.name, file ? file->string() : std::string()) +
                   recovery::photo_lines(photo, unix_nanoseconds_now());
  copy.sixteen_bit = s.psd_16bit.value_or(settings.psd_16bit);
  copy.kept = s.save.recovery_path ? s.save.recovery_parts : std::nullopt;
  copy.job = Job::create();
  std::shared_ptr<Job> cancel = copy.job;
  recovery::Receiver receiver = recovery::start_copy_thread(std::move(copy), psd_writer);
  const uint64_t document_id = candidate->id(), state_id = s.history.state_id;
  app_.tasks.finish(recovery::COPY_TASK);
  // Stopped, this state of the document is not copied again: the next change makes the next copy.
  app_.tasks.start(recovery::copy_task(s.name, app_.lang(), large, cancel, [this, document_id, state_id] {
    if (!is_failed(failed, document_id, state_id)) failed.emplace_back(document_id, state_id);
  }));
  job.emplace(RecoveryJobSlot{std::move(receiver), path, std::move(cancel), document_id, state_id, large});
  last_copy_at = now;
  window.request_repaint_after(0.5);
}

std::optional<fs::path> Recovery::end_job() {
  if (!job) return std::nullopt;
  RecoveryJobSlot ended = std::move(*job);
  job.reset();
  app_.tasks.finish(recovery::COPY_TASK);
  ended.cancel->cancel();
  // The writer stops between tiles once it sees the flag; its answer (or its end) is awaited.
  while (!ended.receiver.try_recv() && !ended.receiver.closed())
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  return std::move(ended.path);
}

void Recovery::remove_at_exit() {
  app_.documents.for_each_document([](OpenDocument& d) {
    if (d.session.save.recovery_path) recovery::remove_copy(*d.session.save.recovery_path);
  });
  if (auto path = end_job()) recovery::remove_copy(*path);
  if (auto dir = recovery::folder()) {
    std::error_code ec;
    fs::remove(*dir / (std::to_string(::getpid()) + ".running"), ec);
  }
}
