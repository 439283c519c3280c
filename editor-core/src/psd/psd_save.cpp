/*
 * Composites the document, streams it through write_psd into a new temporary file in the target's
 * folder, and renames that over the target. Both public functions end in write_atomically; they
 * differ in where the merged image comes from and in whether a previous chunk list is passed. The
 * order matters: contents and permissions are settled and synced before the rename, the folder is
 * synced after it, and the returned list is stamped last.
 */
#include "psd/psd_save.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <new>

#include "document/composite_cpu.h"
#include "platform/atomic_write.h"

namespace fs = std::filesystem;

namespace psd {

namespace {

// Closes the descriptor on every return path; the reset to -1 keeps the destructor from closing it
// again after an explicit close().
struct Fd {
  int fd = -1;
  ~Fd() { close(); }
  void close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

Result<PsdParts> write_atomically(const Document& d, const RasterRgbaF32* composite, const RasterRgbaF32* k,
                                   const fs::path& path, bool sixteen, const PsdParts* previous) {
  // Resolving links first makes the rename replace the file a link points to, not the link itself.
  const fs::path target = resolve_symlink_target(path);
  const fs::path folder = target.parent_path();
  // A save killed part-way leaves its temporary file; the next save of the file clears it.
  atomic_write::remove_stale_temporaries(target);
  struct stat old {};
  const bool have_old = ::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  Fd prev;
  if (previous && have_old) prev.fd = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  Fd file;
  fs::path tmp;
  for (int attempt = 0;; ++attempt) {
    tmp = folder / atomic_write::temporary_name(target.filename().string(), uint64_t(::getpid()),
                                                atomic_write::take_counter());
    file.fd = ::open(tmp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (file.fd >= 0) break;
    // A name already taken draws a new counter value; after 101 failed tries the error is
    // returned.
    if (errno == EEXIST && attempt < 100) continue;
    return fail(file_error_from_io(errno, true));
  }
  auto undo = [&](FileError e) -> Result<PsdParts> {
    file.close();
    ::unlink(tmp.c_str());
    return fail(std::move(e));
  };
  std::optional<PsdPrevious> prev_arg;
  if (previous && prev.fd >= 0) prev_arg = PsdPrevious{prev.fd, previous};
  auto written = write_psd(d, composite, k, sixteen, file.fd, prev_arg);
  if (!written) return undo(file_error_from_psd_write(written.error()));
  // The temporary file got its mode from 0666 and the umask, so a target that was 0640 would
  // otherwise change its permissions on saving.
  if (have_old && ::fchmod(file.fd, old.st_mode & 07777) != 0) return undo(file_error_from_io(errno, true));
  if (::fsync(file.fd) != 0) return undo(file_error_from_io(errno, true));
  prev.close();
  file.close();
  if (::rename(tmp.c_str(), target.c_str()) != 0) {
    // Kept before unlink, which can overwrite errno.
    const int e = errno;
    ::unlink(tmp.c_str());
    return fail(file_error_from_io(e, true));
  }
  {
    const int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Syncing the folder makes the rename itself durable; a failure is ignored because the new
    // file is already in place.
    if (dfd >= 0) {
      (void)::fsync(dfd);
      ::close(dfd);
    }
  }
  PsdParts chunks = std::move(*written);
  struct stat now {};
  // If this stat fails the save still succeeds, but the list goes back without a new stamp.
  if (::stat(target.c_str(), &now) == 0) {
    chunks.stamped = true;
    chunks.file_length = uint64_t(now.st_size);
    chunks.mtime_ns = int64_t(now.st_mtim.tv_sec) * 1000000000 + now.st_mtim.tv_nsec;
  }
  return chunks;
}

}  // namespace

Result<PsdParts> save_document_psd(const Document& d, const fs::path& path, bool sixteen,
                                    std::optional<PsdParts> previous) {
  // A list made at the other bit depth is dropped, so everything is written afresh.
  const PsdParts* prev = previous && previous->sixteen_bit == sixteen ? &*previous : nullptr;
  // The merged image other readers and the library show is the picture as the program shows it: adjustment
  // layers, masks and blend modes applied.
  std::optional<DocumentComposite> merged;
  try {
    if (!d.layers.empty()) merged = document::composite_tiles(d, 0, d.layers.size());
  } catch (const std::bad_alloc&) {
    merged.reset();  // without the memory for it the layers are still saved, under a white merged image
  }
  const RasterRgbaF32* colour = merged ? &merged->image : nullptr;
  const RasterRgbaF32* k = merged && merged->k ? &*merged->k : nullptr;
  return write_atomically(d, colour, k, path, sixteen, prev);
}

Result<void> write_psd_atomic(const Document& d, const RasterRgbaF32* composite, const RasterRgbaF32* k,
                              const fs::path& path, bool sixteen) {
  auto r = write_atomically(d, composite, k, path, sixteen, nullptr);
  if (!r) return fail(std::move(r).error());
  return {};
}

}  // namespace psd
