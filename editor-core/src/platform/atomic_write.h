#pragma once
// Every file the program writes goes through here: the bytes land in a new temporary file beside the target,
// are flushed, and the temporary file is renamed over the target, so a crash, a kill or a full disk leaves the
// old file or the new one, never a torn one.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

// What a write does with a symbolic link at the target path.
enum class LinkRule : uint8_t {
  // Paths the user chose: the file the link points to is replaced and the link stays.
  Follow = 0,
  // Paths the program makes inside folders it does not own (sidecars): the link itself is replaced, so a link
  // planted under that name can never send the write elsewhere.
  ReplaceLink = 1,
};

Result<void> write_file_atomic(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                               LinkRule links = LinkRule::Follow);
inline Result<void> write_file_atomic(const std::filesystem::path& path, std::string_view text,
                                      LinkRule links = LinkRule::Follow) {
  return write_file_atomic(path, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), links);
}

// The same with the bytes handed over piece by piece: `fill` gives each piece to the sink, which writes it to
// the temporary file. A failure of `fill` or of the sink leaves the target untouched.
using ByteSink = std::function<Result<void>(std::span<const uint8_t>)>;
Result<void> write_file_atomic_streamed(const std::filesystem::path& path,
                                        const std::function<Result<void>(const ByteSink&)>& fill,
                                        LinkRule links = LinkRule::Follow);

// The error of callers that report plain I/O failures: the file error's message without its kind.
struct IoError {
  std::string message;
  bool operator==(const IoError&) const = default;
};
Result<void, IoError> write_file_atomic_io(const std::filesystem::path& path, std::span<const uint8_t> bytes,
                                           LinkRule links = LinkRule::Follow);

// Publishes a new file without replacing anything: the bytes land in a flushed temporary file beside the
// target, named as `write_file_atomic` names its own, which is then renamed to the target only if no entry of
// that name exists. An existing entry fails with the system's "file exists" (os error 17); the temporary file
// is removed on every failure.
Result<void> publish_new_file(const std::filesystem::path& path, std::span<const uint8_t> bytes);
bool is_exists_error(const FileError& e);

// The path a write replaces: the path itself, or the target of a symbolic link at it (a relative link target
// taken from the link's folder; a dangling link gives its stored target).
std::filesystem::path resolve_symlink_target(const std::filesystem::path& path);

// A system error number as a file error: not found 0, permission or read-only file system 1, too large or out
// of memory 4, no space or quota 5, anything else 6 when reading and 7 when writing. The message is the
// system's text followed by " (os error N)".
FileError file_error_from_io(int errno_value, bool writing);
FileError file_error_from_io(const std::error_code& ec, bool writing);

namespace atomic_write {

// The temporary name for a target's final component: "." + name cut to at most 200 bytes on a character
// boundary + "." + pid + "-" + counter + ".tmp".
std::string temporary_name(std::string_view target_name, uint64_t pid, uint64_t counter);

// The next value of the process-wide temporary-name counter (starts at 0).
uint64_t take_counter();

// Removes temporary files of `target` ("." + name + ".PID-N.tmp", the name cut as above) left in its folder by
// processes that no longer run; returns how many were removed. Files of running processes (this one included),
// and anything but regular files, are left alone. Every write through a temporary calls it first.
int remove_stale_temporaries(const std::filesystem::path& target);
// The same temporaries, found but left in place, each as a path in the target's folder.
std::vector<std::filesystem::path> stale_temporaries(const std::filesystem::path& target);

// The target name a temporary file's name carries (as cut above), or nothing when the name is not one of ours.
std::optional<std::string> temporary_target(std::string_view name);

// The same for one folder entry of any target, as a folder scan meets it: removed when its name has the
// temporary pattern and its writer no longer runs.
bool remove_if_stale_temporary(const std::filesystem::path& entry);

}  // namespace atomic_write
