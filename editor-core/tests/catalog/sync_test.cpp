// The start-up sync's verdicts (a missing photo is kept), the registration job and the offline re-check.
#include "catalog/import.h"
#include "catalog/operations.h"
#include "catalog/sync.h"
#include "catalog/workers.h"
#include "develop/sidecar.h"
#include "platform/atomic_write.h"
#include "catalog_support.h"

using namespace cat_test;

namespace {

void insert_row(TestCatalog& t, const std::string& path, const std::string& fingerprint, int rating = 0) {
  t.cat.with([&](catalog::Connection* c) {
    auto st = c->prepare("INSERT INTO photos (path, fingerprint, added, opened, rating) VALUES (?1, ?2, 1, 1, ?3)");
    ASSERT_TRUE(st->bind(1, path).bind(2, fingerprint).bind(3, int64_t{rating}).run().ok());
  });
}

}  // namespace

TEST(CatalogSync, VolumeRoots) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/Volumes/Card/DCIM/a.jpg", "/Volumes/Card"},
      {"/run/media/user/Card/a.jpg", "/run/media/user/Card"},
      {"/media/user/Card/x/a.jpg", "/media/user/Card"},
      {"/mnt/a.jpg", "/"},
      {"/mnt/usb/a.jpg", "/mnt/usb"},
      {"/home/user/a.jpg", "/"},
      {"E:\\Photos\\a.jpg", "E:\\"},
      {"\\\\server\\share\\a.jpg", "\\\\server\\share\\"},
  };
  for (const auto& [path, root] : cases) EXPECT_EQ(catalog::volume_root(path), root) << path;
}

TEST(CatalogSync, RowsArePresentOfflineMovedOrGone) {
  capture_log();
  TestCatalog t;
  const fs::path shots = t.dir / "shots";
  write_file(shots / "present.jpg", "present");
  write_file(shots / "renamed-new.jpg", "renamed");
  write_file(shots / "keep.txt", "the folder is not empty");
  write_file(shots / "lookalike.jpg", "xxxxxxx");  // same length as "deleted", other bytes
  write_file(t.dir / "copies" / "b.jpg", "twin");
  write_file(t.dir / "empty-mount" / ".keep-nothing", "");
  fs::remove(t.dir / "empty-mount" / ".keep-nothing");

  insert_row(t, (shots / "present.jpg").string(), fingerprint_of(shots / "present.jpg"));
  insert_row(t, "E:\\Photos\\card.jpg", "4 0000000000000000", 5);
  insert_row(t, (shots / "renamed-old.jpg").string(), fingerprint_of(shots / "renamed-new.jpg"), 3);
  const std::string deleted_fp = photo_fingerprint(std::span(reinterpret_cast<const uint8_t*>("deleted"), 7));
  insert_row(t, (shots / "deleted.jpg").string(), deleted_fp);
  insert_row(t, (t.dir / "folder-gone" / "a.jpg").string(), "1 0000000000000000", 2);
  // Two rows of one photo, both files gone, one renamed copy in the folder: only the first gets it.
  insert_row(t, (t.dir / "copies" / "a1.jpg").string(), fingerprint_of(t.dir / "copies" / "b.jpg"));
  insert_row(t, (t.dir / "copies" / "a2.jpg").string(), fingerprint_of(t.dir / "copies" / "b.jpg"));
  // A folder left empty, as an unmounted card's mount point looks.
  insert_row(t, (t.dir / "empty-mount" / "a.jpg").string(), "1 0000000000000000", 4);

  const uint64_t before = revision();
  catalog::startup_sync(t.cat);
  EXPECT_EQ(revision(), before + 1);
  EXPECT_EQ(t.column("SELECT path || '|' || offline || '|' || rating FROM photos ORDER BY id"),
            (std::vector<std::string>{
                (shots / "present.jpg").string() + "|0|0",
                "E:\\Photos\\card.jpg|1|5",
                (shots / "renamed-new.jpg").string() + "|0|3",
                (shots / "deleted.jpg").string() + "|1|0",
                (t.dir / "folder-gone" / "a.jpg").string() + "|1|2",
                (t.dir / "copies" / "b.jpg").string() + "|0|0",
                (t.dir / "copies" / "a2.jpg").string() + "|1|0",
                (t.dir / "empty-mount" / "a.jpg").string() + "|1|4",
            }));
  EXPECT_TRUE(logged_line("catalog: 3 found, 5 offline, 0 deleted"));
}

TEST(CatalogSync, ARenamedFileWithItsOwnRowIsNotTaken) {
  TestCatalog t;
  write_file(t.dir / "new.jpg", "photo");
  insert_row(t, (t.dir / "old.jpg").string(), fingerprint_of(t.dir / "new.jpg"), 5);
  insert_row(t, (t.dir / "new.jpg").string(), fingerprint_of(t.dir / "new.jpg"));
  catalog::startup_sync(t.cat);
  EXPECT_EQ(t.column("SELECT path || '|' || offline FROM photos ORDER BY id"),
            (std::vector<std::string>{(t.dir / "old.jpg").string() + "|1", (t.dir / "new.jpg").string() + "|0"}));
}

// A folder of three photos: one moved into a subfolder, one into another folder, one deleted. None is dropped;
// each keeps its marks, development and thumbnail while missing, the moved ones are found again by their
// fingerprint, and only the user's removal takes the deleted one out.
TEST(CatalogSync, AMissingPhotoIsKeptUntilFoundAgainOrRemoved) {
  capture_log();
  TestCatalog t;
  const fs::path shots = t.dir / "shots";
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) write_file(shots / name, std::string("photo ") + name);
  auto import = [&](const fs::path& folder) {
    std::vector<fs::path> files;
    library::scan_folder(folder, 0, files);
    std::vector<library::ScannedPhoto> batch;
    for (const fs::path& f : files) batch.push_back({f, fingerprint_of(f), 100});
    std::vector<fs::path> recorded;
    ASSERT_TRUE(library::register_scanned(t.cat, batch, recorded).ok());
  };
  import(shots);
  ASSERT_EQ(t.one("SELECT count(*) FROM photos"), "3");
  t.exec("UPDATE photos SET rating = id + 1, label = 'red', develop = 'kept', thumb = x'ffd8', thumb_at = 7");
  auto rows = [&] {
    return t.column("SELECT id || '|' || path || '|' || offline || '|' || rating || label || develop || thumb_at "
                    "FROM photos ORDER BY id");
  };
  auto row = [&](int id, const fs::path& p, int offline) {
    return std::to_string(id) + "|" + p.string() + "|" + std::to_string(offline) + "|" + std::to_string(id + 1) +
           "redkept7";
  };

  fs::create_directories(shots / "picked");
  fs::rename(shots / "a.jpg", shots / "picked" / "a.jpg");
  fs::create_directories(t.dir / "elsewhere");
  fs::rename(shots / "b.jpg", t.dir / "elsewhere" / "b.jpg");
  fs::remove(shots / "c.jpg");
  catalog::startup_sync(t.cat);
  EXPECT_TRUE(logged_line("catalog: 0 found, 3 offline, 0 deleted"));
  EXPECT_EQ(rows(), (std::vector<std::string>{row(1, shots / "a.jpg", 1), row(2, shots / "b.jpg", 1),
                                              row(3, shots / "c.jpg", 1)}));

  // Adding the folder again finds the photo in its subfolder; opening the other one from its new place finds it.
  import(shots);
  catalog::register_job(t.cat, t.dir / "elsewhere" / "b.jpg");
  catalog::startup_sync(t.cat);
  EXPECT_TRUE(logged_line("catalog: 2 found, 1 offline, 0 deleted"));
  EXPECT_EQ(rows(), (std::vector<std::string>{row(1, shots / "picked" / "a.jpg", 0),
                                              row(2, t.dir / "elsewhere" / "b.jpg", 0),
                                              row(3, shots / "c.jpg", 1)}));

  // The deleted photo leaves only when the user removes it.
  auto [tx, rx] = library::ChoreChannel::make();
  auto [rtx, rrx] = library::ReplyChannel::make();
  tx.send(library::ChoreForget{{{shots / "c.jpg", "", 3}}});
  tx.reset();
  library::chores_loop(t.cat, std::move(rx), rtx, {});
  catalog::startup_sync(t.cat);
  EXPECT_EQ(t.column("SELECT id FROM photos ORDER BY id"), (std::vector<std::string>{"1", "2"}));
}

// A photo opened by a name relative to the folder the run started in is kept by its whole path: a later run
// started elsewhere still finds it.
TEST(CatalogSync, APhotoOpenedByARelativeNameIsKeptByItsWholePath) {
  TestCatalog t;
  write_file(t.dir / "shots" / "rel.jpg", "r");
  const fs::path before = fs::current_path(), shots = t.dir / "shots";
  fs::current_path(shots.parent_path());
  catalog::register_job(t.cat, fs::path("shots") / "rel.jpg");
  fs::current_path(before);
  EXPECT_EQ(t.column("SELECT path FROM photos"), (std::vector<std::string>{fs::absolute(shots / "rel.jpg").string()}));
}

TEST(CatalogSync, EmptyCatalogStillLogsAndAClosedOneDoesNothing) {
  capture_log();
  TestCatalog t;
  catalog::startup_sync(t.cat);
  EXPECT_TRUE(logged_line("catalog: 0 found, 0 offline, 0 deleted"));
  capture_log();
  catalog::Catalog closed;
  catalog::startup_sync(closed);
  EXPECT_TRUE(logged().empty());
}

TEST(CatalogSync, RegistrationJobLogsWhatItCouldNotAdd) {
  capture_log();
  TempFolder dir;
  write_file(dir / "a.jpg", "a");
  catalog::Catalog closed;
  catalog::register_job(closed, dir / "a.jpg");
  EXPECT_TRUE(logged_line("catalog: " + (dir / "a.jpg").string() + " not added: Closed"));

  TestCatalog t;
  const uint64_t before = revision();
  catalog::register_job(t.cat, t.dir / "missing.jpg");
  fs::path bad = t.dir / std::string("bad\xff\xfe.jpg");
  write_file(bad, "not text");
  catalog::register_job(t.cat, bad);
  EXPECT_EQ(t.one("SELECT count(*) FROM photos"), "0");
  EXPECT_EQ(revision(), before);
  write_file(t.dir / "ok.jpg", "ok");
  catalog::register_job(t.cat, t.dir / "ok.jpg");
  EXPECT_EQ(t.one("SELECT count(*) FROM photos"), "1");
  EXPECT_EQ(revision(), before + 1);
}

TEST(CatalogSync, OfflineRecheckOnlyClearsFlagsOfFilesThatCameBack) {
  TestCatalog t;
  insert_row(t, (t.dir / "back.jpg").string(), "1 0000000000000000");
  insert_row(t, (t.dir / "still-away.jpg").string(), "1 0000000000000000");
  t.exec("UPDATE photos SET offline = 1");
  uint64_t before = revision();
  catalog::recheck_offline(t.cat);
  EXPECT_EQ(revision(), before);  // nothing came back
  write_file(t.dir / "back.jpg", "b");
  catalog::recheck_offline(t.cat);
  EXPECT_EQ(revision(), before + 1);
  EXPECT_EQ(t.column("SELECT offline FROM photos ORDER BY id"), (std::vector<std::string>{"0", "1"}));
}

// A kill during a sidecar's write left the whole newer sidecar under its temporary name beside a catalogued
// photo: the next start puts it in the sidecar's place (and clears a cut one of another photo).
TEST(CatalogSync, AStartSettlesSidecarTemporariesOfPresentPhotos) {
  capture_log();
  TestCatalog t;
  const fs::path shots = t.dir / "shots";
  write_file(shots / "photo.dng", "raw bytes");
  write_file(shots / "other.dng", "other bytes");
  insert_row(t, (shots / "photo.dng").string(), fingerprint_of(shots / "photo.dng"));
  insert_row(t, (shots / "other.dng").string(), fingerprint_of(shots / "other.dng"));
  PhotoSidecar newer;
  newer.fingerprint = fingerprint_of(shots / "photo.dng");
  newer.develop.temperature = 5000;
  const fs::path whole = shots / atomic_write::temporary_name("photo.dng.kestrava", 999999999, 0);
  const fs::path cut = shots / atomic_write::temporary_name("other.dng.kestrava", 999999999, 1);
  write_file(whole, sidecar_text(newer, "photo.dng", 1700000000));
  write_file(cut, sidecar_text(newer, "other.dng", 1700000000).substr(0, 40));
  catalog::startup_sync(t.cat);
  auto kept = load_sidecar_with_fingerprint(shots / "photo.dng", newer.fingerprint);
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->develop.temperature, 5000.0f);
  EXPECT_FALSE(fs::exists(whole));
  EXPECT_FALSE(fs::exists(cut));
  EXPECT_FALSE(fs::exists(sidecar_path(shots / "other.dng")));
}
