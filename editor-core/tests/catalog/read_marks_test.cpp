// Raw thumbnails under read marks: a run that dies inside a raw decoder leaves its mark, and the next run skips that
// photo (logged, catalog entry kept) until the file changes; a read that ends removes its mark.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

#include "catalog/operations.h"
#include "catalog/read_marks.h"
#include "catalog/thumbnail.h"
#include "catalog_support.h"

using namespace cat_test;

namespace {

// Points the local data folder (and so the marks) at a test folder while it lives.
struct LocalFolder {
  std::optional<std::string> before;
  explicit LocalFolder(const fs::path& p) {
    if (const char* v = std::getenv("LOCALAPPDATA")) before = v;
    ::setenv("LOCALAPPDATA", p.c_str(), 1);
  }
  ~LocalFolder() {
    if (before) ::setenv("LOCALAPPDATA", before->c_str(), 1);
    else ::unsetenv("LOCALAPPDATA");
  }
};

size_t marks_in(const fs::path& folder) {
  std::error_code ec;
  size_t n = 0;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec)) ++n;
  return n;
}

}  // namespace

TEST(RawReadMarks, APhotoARunDiedOnIsSkippedUntilItChanges) {
  capture_log();
  TestCatalog t;
  LocalFolder local(t.dir.path / "local");
  const auto marks = library::read_marks_folder();
  ASSERT_TRUE(marks.has_value());
  EXPECT_EQ(*marks, t.dir.path / "local" / "Kestrava" / "Unfinished reads");
  const fs::path photo = t.dir / "bad.3fr";
  write_file(photo, "bytes that end the decoder");
  t.cat.with([&](catalog::Connection* c) {
    ASSERT_TRUE(catalog::register_opened(*c, photo, fingerprint_of(photo), 1).ok());
  });

  // A read that ends leaves no mark behind, and a mark of this run never skips.
  int reads = 0;
  library::PhotoReaders counting;
  counting.raw_preview_bytes = [&](std::span<const uint8_t>) -> std::optional<library::RawThumbnail> {
    ++reads;
    EXPECT_EQ(marks_in(*marks), 1u) << "the read runs under its mark";
    return std::nullopt;
  };
  EXPECT_FALSE(library::build_thumbnail(t.cat, photo, counting).has_value());
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(marks_in(*marks), 0u);
  {
    const library::ReadMark held(*marks, photo, fingerprint_of(photo));
    ASSERT_TRUE(held.marked());
    EXPECT_FALSE(library::read_left_unfinished(*marks, photo, fingerprint_of(photo)));
  }

  // A run whose decoder crashes on the photo: the process dies in the middle of the read.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    library::PhotoReaders crashing;
    crashing.raw_preview_bytes = [](std::span<const uint8_t>) -> std::optional<library::RawThumbnail> {
      std::abort();
    };
    (void)library::build_thumbnail(t.cat, photo, crashing);
    ::_exit(0);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status)) << "the child's read was meant to end it";
  EXPECT_EQ(marks_in(*marks), 1u);

  // The next run skips the photo without reading it, says so once, and the photo stays in the catalog.
  reads = 0;
  EXPECT_FALSE(library::make_thumbnail(t.cat, photo, counting).has_value());
  EXPECT_FALSE(library::make_thumbnail(t.cat, photo, counting).has_value());
  EXPECT_EQ(reads, 0);
  const std::string line = "thumbnail of " + catalog::path_text_lossy(photo) +
                           ": skipped, the program ended while reading it (it is read again once the file changes)";
  size_t said = 0;
  for (const auto& l : logged()) said += l == line ? 1 : 0;
  EXPECT_EQ(said, 1u);
  EXPECT_EQ(t.one("SELECT COUNT(*) FROM photos"), "1");

  // A new file under the same name is read again, and its mark goes once the read ends.
  write_file(photo, "the photo copied again from the card");
  EXPECT_FALSE(library::make_thumbnail(t.cat, photo, counting).has_value());
  EXPECT_EQ(reads, 1);
  EXPECT_EQ(marks_in(*marks), 0u);
}
