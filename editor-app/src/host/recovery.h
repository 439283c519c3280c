#pragma once
// Recovery copies of open documents in the folder "Recovery" of the settings folder: their names, the info
// text beside each copy, the scan at start for copies that other runs left, their removal, and the writer that
// runs on the thread "recovery".
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "develop/sidecar.h"
#include "document/document.h"
#include "document/save_state.h"
#include "document/session.h"
#include "parts/tasks.h"
#include "io/oneshot.h"
#include "raster/job.h"

namespace recovery {

struct RecoveryCopy {
  std::filesystem::path path;
  std::string name;        // empty when the info text names none
  uint64_t modified = 0;   // Unix seconds
  bool operator==(const RecoveryCopy&) const = default;
};

// "Recovery" in the settings folder; absent without a settings folder.
std::optional<std::filesystem::path> folder();

// The copy "{process id}-{document id}-{number}.psd" in the folder.
std::filesystem::path recovery_copy_path(const std::filesystem::path& folder, uint64_t document_id, uint64_t number);
// The info file beside a copy: the same stem with the extension "txt".
std::filesystem::path info_path(const std::filesystem::path& copy);
// "name=" + the name with each line break made one space + "\nfile=" + the file + "\n".
std::string info_text(std::string_view name, std::string_view file);
// The value of the first "name=" line; absent without one.
std::optional<std::string> parse_info(std::string_view text);
// The value of the first line "<key>=..."; absent without one.
std::optional<std::string> info_value(std::string_view text, std::string_view key);
// A moment a state was kept: nanoseconds since 1970, and whether only its whole second is known (the ".ns"
// part then reads 0).
struct KeptAt {
  uint64_t ns = 0;
  bool whole_second = false;
  bool operator==(const KeptAt&) const = default;
};
// Whether a state kept at `a` is no older than one kept at `b`: to the nanosecond when both moments are known
// that closely, else by their seconds, where the same second counts as no older.
bool no_older(KeptAt a, KeptAt b);
// The lines that follow the info text of a copy of a document that develops a photo: "photo=" + the photo's
// absolute path, when there is one, then "taken=" + when the copied state was taken from the open document
// (Unix seconds, "." and nine digits of nanoseconds). Reopening weighs it against when the photo's own
// development was kept.
std::string photo_lines(std::string_view photo, uint64_t unix_ns);
// The moment of the first "taken=" line ("seconds" or "seconds.nnnnnnnnn"); absent without one (copies of
// earlier versions) or when it is anything else.
std::optional<KeptAt> parse_taken(std::string_view text);
// The whole info text of a copy; absent when it cannot be read (or is no small plain file).
std::optional<std::string> read_info_text(const std::filesystem::path& copy);
// The name of a copy's info file; absent when it cannot be read or names nothing.
std::optional<std::string> read_info_file(const std::filesystem::path& copy);

// The copies in the folder that other runs left and that are no longer written to, in listing order. A copy
// of a process that still holds its marker is left out; a marker whose process is gone is deleted, also when
// that run left no copy, and so are the temporaries of copies whose writer is gone.
std::vector<RecoveryCopy> scan_folder(const std::filesystem::path& folder);
// Newest first; equal times keep their order.
void sort_newest_first(std::vector<RecoveryCopy>& copies);
// The path lies directly in the recovery folder.
bool is_recovery_copy(const std::filesystem::path& path);
// A document opened from a recovery copy: it takes the name the info file gives (when there is one), keeps the
// copy as its own recovery copy (later copies overwrite it; a save or a close removes it), has no file of its
// own to save to, and counts as unsaved, so that quitting asks before its only copy goes. False, and nothing
// changed, when the path is not a recovery copy.
bool adopt_opened_copy(Session& session, const std::filesystem::path& opened);
// Deletes the copy and its info file; errors are ignored.
void remove_copy(const std::filesystem::path& copy);

// What a photo keeps of its development, with the moment it was kept.
struct KeptRecord {
  PhotoSidecar record;
  KeptAt at;
};
// The newest record a photo keeps of its development (its sidecar, the library's record), by the photo's path
// and fingerprint; absent when it keeps none with that fingerprint or none says when it was written.
using KeptDevelopment =
    std::function<std::optional<KeptRecord>(const std::filesystem::path& photo, const std::string& fingerprint)>;
// The newer of the sidecar next to the photo (a whole one a killed write left under a temporary name first
// taking its place) and the library's record. The sidecar's moment is its file's modification time when that
// lies in the second its text names, else that second.
KeptDevelopment app_kept_development();

enum class Newest : uint8_t {
  NotAPhoto,  // the copy was no raw photo's document (its info names no photo whose raw layer it holds)
  Copy,       // the copy holds the photo's newest development, or the photo keeps none
  Photo,      // the photo's record was newer: the raw layer now has its development
};
// A copy reopened from a document that develops a raw photo (its info's "photo=", else "file=", names the
// photo, whose raw layer it holds) takes the photo's kept development when that was kept no earlier than the
// copy's state was taken (`no_older`) and differs from it; a copy without a "taken=" line counts as taken a
// second after its file was written. Geometry edits come along only for a document that is the photo alone and
// keeps its size.
Newest take_newest_development(Document& document, const std::filesystem::path& copy, const KeptDevelopment& kept);

// ---- The writer.

// Writes a document as a PSD at a path, reusing the kept parts of the previous write of the same document for
// layers that did not change, and gives back the parts of what it wrote. Runs inside a job pool and stops
// early (failing) when the current job is cancelled. It must replace the target only by a complete file.
using PsdWriter = std::function<Result<PsdParts>(const Document& document, const std::filesystem::path& path,
                                                 bool sixteen_bit, const std::optional<PsdParts>& kept)>;

using Answer = Result<PsdParts>;
using Channel = io::OneShot<Answer>;
using Receiver = Channel::Receiver;

struct RecoveryJob {
  Document document;  // a snapshot sharing tiles with the open document
  std::filesystem::path path;
  std::string info_text;
  bool sixteen_bit = true;
  std::optional<PsdParts> kept;
  std::shared_ptr<Job> job;  // its cancelled flag stops the write
};

// Runs a write on a private pool of max(1, processors / 2) threads at below-normal priority whose threads carry
// the job; inline on the calling thread, with the job as its current one, when no pool can be built.
Answer run_recovery_copy_job(const std::shared_ptr<Job>& job, const std::function<Answer()>& write);
// Pool size for a reported processor count.
unsigned recovery_pool_threads(unsigned processors);

// The thread body: lowers its priority, writes the PSD, then the info file; a failure of either is the answer.
Answer write_copy(const RecoveryJob& job, const PsdWriter& writer);

// Starts the thread "recovery" for one job and gives the receiver of its one answer. When the thread cannot
// start, "could not start thread recovery: ..." is logged and the channel is closed without an answer.
Receiver start_copy_thread(RecoveryJob job, PsdWriter writer);

// The copy being written as a task of the list, ended by the App when the writer answers. It has a row only for a
// large document (a small one is written within a frame or two). A quit goes on and ends it: the writer stops
// between tiles and the exit removes what it left. Its Stop does the same and `skip_state` keeps that state of
// the document from being copied again; the copy written before stays the document's copy, as the writer only
// replaces it by a whole file.
inline constexpr std::string_view COPY_TASK = "recovery copy";
tasks::Task copy_task(std::string_view document_name, uint8_t lang, bool large, std::shared_ptr<Job> job,
                      std::function<void()> skip_state);

}  // namespace recovery
