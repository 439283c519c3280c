#include "host/recovery.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <fstream>
#include <limits>

#include "shell/job_thread.h"
#include "shell/logfile.h"
#include "platform/atomic_write.h"
#include "platform/marker.h"
#include "platform/threads.h"
#include "shell/prof.h"

namespace fs = std::filesystem;

namespace recovery {

namespace {

// An info text is two short lines; anything longer is not one of ours.
constexpr uint64_t INFO_LIMIT = 64 * 1024;

// Only plain files are read or offered: a pipe or a device under a copy's name would block or never end.
bool is_plain_file(const fs::path& p) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(p, ec));
}

std::optional<std::string> read_small_text(const fs::path& p) {
  if (!is_plain_file(p)) return std::nullopt;
  std::error_code ec;
  const uint64_t size = fs::file_size(p, ec);
  if (ec || size > INFO_LIMIT) return std::nullopt;
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(size, '\0');
  in.read(text.data(), static_cast<std::streamsize>(size));
  if (static_cast<uint64_t>(in.gcount()) != size) return std::nullopt;
  return text;
}

// An unsigned 32-bit decimal with an optional leading "+".
std::optional<uint32_t> parse_u32(std::string_view s) {
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  uint32_t v = 0;
  auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
  if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
  return v;
}

// A marker's name as this program makes one: the process id in plain decimal (no sign, no leading zero) and
// ".running"; anything else in the folder is not ours to delete.
std::optional<uint32_t> marker_pid(std::string_view name) {
  constexpr std::string_view suffix = ".running";
  if (!name.ends_with(suffix)) return std::nullopt;
  const std::string_view digits = name.substr(0, name.size() - suffix.size());
  if (digits.empty() || digits.size() > 10 || digits[0] == '0') return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  return parse_u32(digits);
}

// Markers are empty plain files: a folder, a link or a file with something in it under a marker's name is
// somebody else's and is never deleted.
bool could_be_marker(const fs::path& path) {
  std::error_code ec;
  return is_plain_file(path) && fs::file_size(path, ec) == 0 && !ec;
}

// What dead runs left that no copy will ever clear: markers of runs killed before their first copy, and the
// temporaries of copies cut short. A marker goes only when it could be ours, its process no longer exists and
// nobody holds a lock on it, so that a run just starting (between creating and locking its marker) keeps its
// own.
void remove_dead_leftovers(const fs::path& dir, uint32_t own_pid) {
  std::error_code ec;
  std::vector<fs::path> entries;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    entries.push_back(dir / it->path().filename());
  for (const fs::path& path : entries) {
    const std::optional<uint32_t> pid = marker_pid(path.filename().native());
    if (!pid) {
      atomic_write::remove_if_stale_temporary(path);
      continue;
    }
    if (*pid == own_pid || !could_be_marker(path)) continue;
    if (*pid > static_cast<uint32_t>(std::numeric_limits<pid_t>::max())) continue;
    if (platform::process_runs(static_cast<pid_t>(*pid))) continue;
    if (platform::probe_held_file(path) != platform::HeldState::Free) continue;
    std::error_code rm;
    fs::remove(path, rm);
  }
}

}  // namespace

std::optional<fs::path> folder() {
  auto settings = app_folder();
  if (!settings) return std::nullopt;
  return *settings / "Recovery";
}

fs::path recovery_copy_path(const fs::path& dir, uint64_t document_id, uint64_t number) {
  return dir / (std::to_string(::getpid()) + "-" + std::to_string(document_id) + "-" + std::to_string(number) + ".psd");
}

fs::path info_path(const fs::path& copy) {
  fs::path p = copy;
  p.replace_extension("txt");
  return p;
}

std::optional<std::string> read_info_text(const fs::path& copy) { return read_small_text(info_path(copy)); }

std::optional<std::string> read_info_file(const fs::path& copy) {
  auto text = read_small_text(info_path(copy));
  if (!text) return std::nullopt;
  return parse_info(*text);
}

std::vector<RecoveryCopy> scan_folder(const fs::path& dir) {
  std::vector<RecoveryCopy> out;
  std::error_code ec;
  fs::directory_iterator it(dir, ec), end;
  if (ec) return out;
  const uint32_t own_pid = static_cast<uint32_t>(::getpid());
  for (; it != end; it.increment(ec)) {
    if (ec) break;
    const fs::path path = it->path();
    if (path.extension() != ".psd") continue;
    if (!is_plain_file(path)) continue;
    const std::string stem = path.stem().string();
    const std::optional<uint32_t> pid = parse_u32(std::string_view(stem).substr(0, stem.find('-')));
    if (pid && *pid != own_pid) {
      const fs::path marker = dir / (std::to_string(*pid) + ".running");
      switch (platform::probe_held_file(marker)) {
        case platform::HeldState::InUse: continue;  // its writer still runs
        case platform::HeldState::Free: {
          std::error_code rm;
          if (could_be_marker(marker)) fs::remove(marker, rm);
          break;
        }
        case platform::HeldState::Missing: break;
      }
    }
    auto text = read_small_text(info_path(path));
    if (!text) continue;
    std::string name = parse_info(*text).value_or(std::string());
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_mtime <= 0) continue;
    out.push_back({path, std::move(name), static_cast<uint64_t>(st.st_mtime)});
  }
  remove_dead_leftovers(dir, own_pid);
  return out;
}

void sort_newest_first(std::vector<RecoveryCopy>& copies) {
  std::stable_sort(copies.begin(), copies.end(),
                   [](const RecoveryCopy& a, const RecoveryCopy& b) { return a.modified > b.modified; });
}

bool is_recovery_copy(const fs::path& path) {
  auto dir = folder();
  if (!dir) return false;
  return path.parent_path().lexically_normal() == dir->lexically_normal();
}

bool adopt_opened_copy(Session& session, const fs::path& opened) {
  if (!is_recovery_copy(opened)) return false;
  if (auto name = read_info_file(opened)) session.name = std::move(*name);
  session.save.path.reset();
  session.save.last_saved_path.reset();
  session.source_path.reset();
  session.save.saved_state = NO_STATE;
  session.save.recovery_path = opened;
  session.save.recovery_state = session.history.state_id;
  return true;
}

void remove_copy(const fs::path& copy) {
  std::error_code ec;
  fs::remove(copy, ec);
  fs::remove(info_path(copy), ec);
}

unsigned recovery_pool_threads(unsigned processors) { return std::max(1u, processors / 2); }

Answer run_recovery_copy_job(const std::shared_ptr<Job>& job, const std::function<Answer()>& write) {
  std::optional<Answer> answer;
  job::detail::run_body_on(recovery_pool_threads(platform::processor_count()), job, true,
                           [&] { answer.emplace(write()); });
  if (!answer) return fail(FileError{"the recovery copy was not written", FileErrorKind::WriteFailed});
  return std::move(*answer);
}

Answer write_copy(const RecoveryJob& job, const PsdWriter& writer) {
  platform::lower_current_thread_priority();
  const auto started = std::chrono::steady_clock::now();
  Answer written = run_recovery_copy_job(job.job, [&]() -> Answer {
    try {
      return writer(job.document, job.path, job.sixteen_bit, job.kept);
    } catch (const std::bad_alloc&) {
      return fail(FileError{"out of memory", FileErrorKind::TooLarge});
    } catch (const std::exception& e) {
      return fail(FileError{e.what(), FileErrorKind::WriteFailed});
    }
  });
  if (prof::enabled()) {
    const double ms = prof::millis(std::chrono::steady_clock::now() - started);
    if (ms >= 50.0) logfile::log("recovery copy: " + std::to_string(static_cast<int64_t>(ms)) + " ms");
  }
  if (!written) return written;
  if (auto r = write_file_atomic(info_path(job.path), job.info_text); !r) return fail(std::move(r).error());
  return written;
}

Receiver start_copy_thread(RecoveryJob job, PsdWriter writer) {
  auto [sender, receiver] = Channel::make();
  auto shared_sender = std::make_shared<Channel::Sender>(std::move(sender));
  auto shared_job = std::make_shared<RecoveryJob>(std::move(job));
  // On a failed start the job and the sender go with it, which closes the channel.
  spawn_named_job_thread("recovery", [shared_sender, shared_job, writer = std::move(writer)]() mutable {
    Answer a = write_copy(*shared_job, writer);
    shared_job.reset();
    shared_sender->send(std::move(a));
    shared_sender.reset();
  });
  return std::move(receiver);
}

}  // namespace recovery
