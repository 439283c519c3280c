#include "develop/raw_budget.h"

#include <algorithm>

#include "develop/sidecar.h"
#include "platform/regular_file.h"

DecodeKind decode_kind_for(const Develop& d) {
  if (d.process <= 1) return {2, 3};
  if (d.process == 2) return {0, 3};
  return {1, 3};
}

bool decode_kinds_match(const DecodeKind& wanted, const DecodeKind& entry) {
  if (wanted.choice == 2) return entry.choice == 2 && entry.quality == 3;
  return entry.choice == wanted.choice;
}

namespace {

// The file at the path when it is a regular file whose length and first MiB give the fingerprint; the
// descriptor stays open, so the whole read that may follow reads this very file.
Result<platform::RegularFile, std::string> open_matching(const std::string& path, const std::string& fingerprint) {
  auto file = platform::RegularFile::open(path);
  if (!file) return fail(path + ": " + file.error().message);
  auto head = file->read_at(0, std::min<uint64_t>(file->length(), FINGERPRINT_BYTES));
  if (!head) return fail(path + ": " + head.error().message);
  if (photo_fingerprint(*head, file->length()) != fingerprint) return fail(path + ": another file");
  return std::move(*file);
}

}  // namespace

Result<std::shared_ptr<const std::vector<uint8_t>>, std::string> verify_source_fingerprint(const RawSource& source) {
  if (source.bytes) return source.bytes;
  if (!source.path) return fail(std::string("no file"));
  auto file = open_matching(*source.path, source.fingerprint);
  if (!file) return fail(std::move(file).error());
  auto all = file->read_at(0, file->length());
  if (!all) return fail(*source.path + ": " + all.error().message);
  if (all->size() != file->length()) return fail(*source.path + ": another file");
  return std::make_shared<const std::vector<uint8_t>>(std::move(*all));
}

bool file_has_fingerprint(const std::filesystem::path& path, const std::string& fingerprint) {
  return open_matching(path.string(), fingerprint).ok();
}
