/*
 * Opens a path only if it is a regular file and reads it by position through one descriptor.
 * read_regular_file ties the steps together: open records the length, the limit is tested against
 * it, and only then is the buffer allocated and filled.
 */
#include "platform/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/atomic_write.h"

namespace platform {

Result<RegularFile, FileError> RegularFile::open(const std::filesystem::path& path) {
  // Non-blocking: opening a FIFO must not wait for a writer. The type is tested on the open descriptor, so a
  // file swapped after a look at its name cannot slip through.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) return fail(file_error_from_io(errno, false));
  // Owned from here on, so the failure returns below close the descriptor.
  RegularFile file(fd, 0);
  struct stat st {};
  if (::fstat(fd, &st) != 0) return fail(file_error_from_io(errno, false));
  if (!S_ISREG(st.st_mode)) return fail(FileError{"not a regular file: " + path.string(), FileErrorKind::Unsupported});
  file.length_ = static_cast<uint64_t>(st.st_size);
  return file;
}

RegularFile::~RegularFile() {
  if (fd_ >= 0) ::close(fd_);
}

Result<std::vector<uint8_t>, FileError> RegularFile::read_at(uint64_t offset, uint64_t count) const {
  std::vector<uint8_t> buf(static_cast<size_t>(count));
  uint64_t got = 0;
  while (got < count) {
    // pread may deliver less than asked, so each round continues at offset + got.
    const ssize_t r = ::pread(fd_, buf.data() + got, count - got, static_cast<off_t>(offset + got));
    if (r < 0) {
      if (errno == EINTR) continue;
      return fail(file_error_from_io(errno, false));
    }
    if (r == 0) break;
    got += static_cast<uint64_t>(r);
  }
  buf.resize(static_cast<size_t>(got));
  return buf;
}

Result<std::vector<uint8_t>, FileError> read_regular_file(const std::filesystem::path& path, uint64_t limit) {
  auto file = RegularFile::open(path);
  if (!file) return fail(std::move(file).error());
  if (file->length() > limit)
    return fail(FileError{"file too large: " + path.string(), FileErrorKind::TooLarge});
  // If the file shrank since open, the result is shorter than length(); bytes added since are not
  // read.
  return file->read_at(0, file->length());
}

}  // namespace platform
