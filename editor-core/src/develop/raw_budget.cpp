#include "develop/raw_budget.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "develop/sidecar.h"

DecodeKind decode_kind_for(const Develop& d) {
  if (d.process <= 1) return {2, 3};
  if (d.process == 2) return {0, 3};
  return {1, 3};
}

bool decode_kinds_match(const DecodeKind& wanted, const DecodeKind& entry) {
  if (wanted.choice == 2) return entry.choice == 2 && entry.quality == 3;
  return entry.choice == wanted.choice;
}

Result<std::shared_ptr<const std::vector<uint8_t>>, std::string> verify_source_fingerprint(const RawSource& source) {
  if (source.bytes) return source.bytes;
  if (!source.path) return fail(std::string("no file"));
  const std::string& path = *source.path;
  auto sys_error = [&](int err) { return path + ": " + std::strerror(err); };
  // Opening without blocking: a pipe or device must not stall the caller.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(sys_error(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat st;
  if (::fstat(fd, &st) != 0) return fail(sys_error(errno));
  if (!S_ISREG(st.st_mode)) return fail(path + ": not a regular file");
  const uint64_t length = static_cast<uint64_t>(st.st_size);
  auto read_at_most = [&](std::vector<uint8_t>& buf, uint64_t want) -> int {
    buf.resize(want);
    uint64_t got = 0;
    while (got < want) {
      ssize_t r = ::pread(fd, buf.data() + got, want - got, static_cast<off_t>(got));
      if (r < 0) {
        if (errno == EINTR) continue;
        return errno;
      }
      if (r == 0) break;
      got += static_cast<uint64_t>(r);
    }
    buf.resize(got);
    return 0;
  };
  std::vector<uint8_t> head;
  if (int err = read_at_most(head, std::min<uint64_t>(length, 1u << 20))) return fail(sys_error(err));
  if (photo_fingerprint(head, length) != source.fingerprint) return fail(path + ": another file");
  auto all = std::make_shared<std::vector<uint8_t>>();
  if (int err = read_at_most(*all, length)) return fail(sys_error(err));
  if (all->size() != length) return fail(path + ": another file");
  return std::shared_ptr<const std::vector<uint8_t>>(std::move(all));
}
