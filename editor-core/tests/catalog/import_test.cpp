// Folder import: scan order and limits, bad entries, batches, cancel, and what registration keeps.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "catalog/import.h"
#include "catalog/operations.h"
#include "catalog_support.h"
#include "support/ended_process.h"

using namespace cat_test;

namespace {

// Returns the scan's result in its own order, with paths relative to root. The relative path is
// worked out from the text alone, so a folder reached through a link keeps the link's name instead
// of being resolved to its target.
std::vector<std::string> scanned(const fs::path& root) {
  std::vector<fs::path> out;
  library::scan_folder(root, 0, out);
  std::vector<std::string> rel;
  for (const fs::path& p : out) rel.push_back(p.lexically_relative(root).string());
  return rel;
}

}  // namespace

TEST(CatalogImport, ScanOrderHiddenNamesAndDepth) {
  TempFolder dir;
  write_file(dir / "a.png", "1");
  write_file(dir / "IMG_2.jpg", "2");
  write_file(dir / "sub" / "b.CR2", "3");
  write_file(dir / ".cache" / "x.jpg", "4");
  write_file(dir / ".hidden.jpg", "5");
  write_file(dir / "notes.txt", "6");
  fs::path deep = dir.path;
  // Builds a chain of seven nested folders with one photo in each. level6.jpg is expected and
  // level7.jpg is not, which pins the depth limit: six folders below the root are read, the
  // seventh is not.
  for (int i = 1; i <= 7; ++i) {
    deep /= "d" + std::to_string(i);
    write_file(deep / ("level" + std::to_string(i) + ".jpg"), "x");
  }
  // Depth first: a subfolder's photos come at its place in its parent's sorted order ("d2" < "level1.jpg").
  EXPECT_EQ(scanned(dir.path), (std::vector<std::string>{
                                   "IMG_2.jpg", "a.png", "d1/d2/d3/d4/d5/d6/level6.jpg", "d1/d2/d3/d4/d5/level5.jpg",
                                   "d1/d2/d3/d4/level4.jpg", "d1/d2/d3/level3.jpg", "d1/d2/level2.jpg",
                                   "d1/level1.jpg", "sub/b.CR2"}));
}

TEST(CatalogImport, LinksToFoldersAreFollowedAndCyclesEnd) {
  TempFolder dir;
  write_file(dir / "real" / "p.jpg", "p");
  fs::create_directory_symlink(dir / "real", dir / "link");
  fs::create_directory_symlink(dir.path, dir / "real" / "loop");  // a cycle back to the top
  auto got = std::async(std::launch::async, [&] { return scanned(dir.path); });
  ASSERT_EQ(got.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  auto list = got.get();
  // Each pass through link and loop goes two folders deeper, and "loop" sorts before "p.jpg", so
  // the deepest photo comes first. This path has five folders; the loop inside the fifth is the
  // sixth, and the next link would be a seventh.
  EXPECT_EQ(list.front(), "link/loop/link/loop/link/p.jpg");
  // The same photo turns up under several paths because of the links, but each single path is
  // listed once.
  EXPECT_EQ(std::count(list.begin(), list.end(), "real/p.jpg"), 1);
  EXPECT_EQ(std::count(list.begin(), list.end(), "link/p.jpg"), 1);
}

TEST(CatalogImport, BadEntriesAreSkippedAndTheRestIsCatalogued) {
  capture_log();
  TestCatalog t;
  const fs::path in = t.dir / "in";
  write_file(in / "good1.jpg", "good one");
  write_file(in / "good2.png", "good two");
  // Opening a FIFO for reading blocks until a writer comes. Its name ends in .jpg, so the
  // extension alone does not keep it out, and an import that tried to read it would hang.
  ASSERT_EQ(::mkfifo((in / "x.jpg").c_str(), 0644), 0);
  write_file(in / "locked.jpg", "no reading");
  ::chmod((in / "locked.jpg").c_str(), 0);
  // The byte 0xff occurs in no valid UTF-8 text, so this path cannot be stored as text.
  write_file(in / std::string("name\xff.jpg"), "invalid name");
  fs::create_directory_symlink(in, in / "cycle");
  library::JobProgress progress;
  // The job runs on another thread so that the wait below can put a limit on it.
  auto job = std::async(std::launch::async, [&] { return library::add_folders_job(t.cat, {in}, progress); });
  ASSERT_EQ(job.wait_for(std::chrono::seconds(60)), std::future_status::ready) << "the import hung";
  library::JobResult r = job.get();
  EXPECT_FALSE(r.is_error);
  // Skipped entries do not turn the job into a failure: it ends with the ordinary success key.
  EXPECT_EQ(r.key, "lib.folder.added");
  // The two good photos, once directly and once per level of the link cycle; a root user reads locked.jpg.
  const bool root = ::geteuid() == 0;
  for (const std::string& p : t.column("SELECT path FROM photos")) {
    EXPECT_EQ(p.find("x.jpg"), std::string::npos);
    EXPECT_EQ(p.find('\xff'), std::string::npos);
    if (!root) {
      EXPECT_EQ(p.find("locked.jpg"), std::string::npos);
    }
  }
  EXPECT_EQ(t.one("SELECT count(*) FROM photos WHERE path = '" + (in / "good1.jpg").string() + "'"), "1");
  // Only a lower bound, because the link cycle adds the two good photos again under longer paths
  // and a root user adds locked.jpg.
  EXPECT_GE(r.values.at(0), 2u);
  bool reported_name = false;
  for (const auto& line : logged()) reported_name |= line.find("not valid text") != std::string::npos;
  EXPECT_TRUE(reported_name);
}

TEST(CatalogImport, BatchesCommitAsTheyGoAndProgressMoves) {
  TestCatalog t;
  for (int i = 0; i < 130; ++i) write_file(t.dir / "in" / ("p" + std::to_string(1000 + i) + ".jpg"), std::to_string(i));
  std::vector<size_t> batches;
  library::AddFoldersHooks hooks;
  // The hook looks up the last path of the batch, so a report made before the commit of the whole
  // batch would show here.
  hooks.batch_committed = [&](const std::vector<fs::path>& paths) {
    // Each reported batch is in the catalog by the time it is reported.
    EXPECT_EQ(t.one("SELECT count(*) FROM photos WHERE path = '" + paths.back().string() + "'"), "1");
    batches.push_back(paths.size());
  };
  library::JobProgress progress;
  auto r = library::add_folders_job(t.cat, {t.dir / "in"}, progress, hooks);
  EXPECT_EQ(r, (library::JobResult{"lib.folder.added", {130}, false}));
  // With at most 64 photos to a batch, 130 photos need at least three, for example 64 + 64 + 2.
  ASSERT_GE(batches.size(), 3u);
  EXPECT_LE(*std::max_element(batches.begin(), batches.end()), 64u);
  EXPECT_EQ(progress.done.load(), 130u);
  EXPECT_EQ(progress.total.load(), 130u);
  // Photos found by an import get the time they were added, while opened stays 0 because nobody
  // has opened them yet.
  EXPECT_EQ(t.one("SELECT count(*) FROM photos WHERE opened = 0 AND added > 0"), "130");
}

TEST(CatalogImport, CancelStopsAtTheNextPhotoAndKeepsWhatWasWritten) {
  TestCatalog t;
  for (int i = 0; i < 200; ++i) write_file(t.dir / "in" / ("p" + std::to_string(1000 + i) + ".jpg"), std::to_string(i));
  library::JobProgress progress;
  size_t written = 0;
  library::AddFoldersHooks hooks;
  hooks.batch_committed = [&](const std::vector<fs::path>& paths) {
    written += paths.size();
    // The flag is raised from inside the first report, when part of the folder is already
    // committed.
    progress.cancel.store(true);
  };
  auto r = library::add_folders_job(t.cat, {t.dir / "in"}, progress, hooks);
  EXPECT_FALSE(r.is_error);
  // Every row was reported through the hook, so nothing was written unannounced after the cancel.
  // A cancelled job is not an error; its result only covers fewer than the 200 photos.
  EXPECT_EQ(t.one("SELECT count(*) FROM photos"), std::to_string(written));
  EXPECT_GT(written, 0u);
  EXPECT_LT(written, 200u);
}

TEST(CatalogImport, KnownPhotosAndMovedPhotos) {
  TestCatalog t;
  write_file(t.dir / "in" / "a.jpg", "a");
  library::JobProgress progress;
  ASSERT_FALSE(library::add_folders_job(t.cat, {t.dir / "in"}, progress).is_error);
  // Gives the row values that a second import must treat differently: the offline flag is to be
  // cleared, the rating kept.
  t.exec("UPDATE photos SET offline = 1, rating = 4, added = 5");
  // Unchanged files: flags cleared, no new rows, the revision stays.
  uint64_t before = revision();
  ASSERT_FALSE(library::add_folders_job(t.cat, {t.dir / "in"}, progress).is_error);
  EXPECT_EQ(revision(), before);
  // The two columns are joined as text, so "04" means offline 0 and rating 4.
  EXPECT_EQ(t.one("SELECT offline || rating FROM photos"), "04");
  // Moved into another added folder: the same row, its marks, the new path, the job's time as `opened`.
  write_file(t.dir / "other" / "a.jpg", "");
  // The empty file written just before makes sure that the folder exists; rename then replaces it.
  // The content is unchanged and nothing remains at the old path, which is how the photo can be
  // recognised as moved.
  fs::rename(t.dir / "in" / "a.jpg", t.dir / "other" / "a.jpg");
  ASSERT_FALSE(library::add_folders_job(t.cat, {t.dir / "other"}, progress).is_error);
  EXPECT_EQ(t.one("SELECT id || ' ' || rating || ' ' || (opened > 0) || ' ' || path FROM photos"),
            "1 4 1 " + (t.dir / "other" / "a.jpg").string());
}

TEST(CatalogImport, NoCatalogFailsTheJob) {
  capture_log();
  TempFolder dir;
  write_file(dir / "a.jpg", "a");
  // A default-constructed catalog has no connection, which is the state the job has to report as
  // Closed.
  catalog::Catalog closed;
  library::JobProgress progress;
  auto r = library::add_folders_job(closed, {dir.path}, progress);
  EXPECT_EQ(r, (library::JobResult{"lib.catalog.failed", {}, true}));
  EXPECT_TRUE(logged_line("folder not added: Closed"));
}

TEST(CatalogImport, ScanRemovesTemporariesOfKilledSavesOnly) {
  TempFolder dir;
  // The temporary names carry a process id. One of an ended process marks a save that nobody will
  // finish, while this test's own id marks a save still in progress.
  const pid_t gone = ended_process_id();
  const std::string stale = ".photo.psd." + std::to_string(gone) + "-3.tmp";
  const std::string stale_deep = ".b.jpg." + std::to_string(gone) + "-0.tmp";
  const std::string live = ".photo.psd." + std::to_string(::getpid()) + "-4.tmp";
  write_file(dir / "photo.psd", "8BPS");
  write_file(dir / stale, "half a save");
  write_file(dir / "sub" / stale_deep, "half a save");
  write_file(dir / live, "a save in progress");
  write_file(dir / ".photo.psd.backup", "the user's");
  // Has the id, number and ending of a temporary but no leading dot, so it does not match and must
  // stay.
  write_file(dir / ("photo." + std::to_string(gone) + "-3.tmp"), "the user's");
  // The scan does the deleting, so the file checks have to come after it. The list shows that none
  // of the temporaries is taken for a photo.
  EXPECT_EQ(scanned(dir.path), (std::vector<std::string>{"photo.psd"}));
  EXPECT_FALSE(fs::exists(dir / stale));
  EXPECT_FALSE(fs::exists(dir / "sub" / stale_deep));
  EXPECT_TRUE(fs::exists(dir / live));
  EXPECT_TRUE(fs::exists(dir / ".photo.psd.backup"));
  EXPECT_TRUE(fs::exists(dir / ("photo." + std::to_string(gone) + "-3.tmp")));
}
