// Single catalog operations: registration of opened photos, sidecar adoption, developments, thumbnail stamps,
// fingerprints and finding a photo again.
#include <sys/stat.h>

#include <chrono>
#include <future>

#include "catalog/operations.h"
#include "catalog_support.h"

using namespace cat_test;

namespace {

// Runs the registration in a transaction and carries the id out through a captured variable, since
// the transaction body returns no value. The result stays -1 when registration fails.
int64_t register_now(TestCatalog& t, const fs::path& p, int64_t now) {
  return t.cat.with([&](catalog::Connection* c) {
    int64_t id = -1;
    auto r = catalog::transaction(*c, [&]() -> Result<void, catalog::DbError> {
      auto got = catalog::register_opened(*c, p, fingerprint_of(p), now);
      if (!got) return fail(got.error());
      id = *got;
      return {};
    });
    EXPECT_TRUE(r.ok());
    return id;
  });
}

// The fingerprint is read from disk at the call, so the photo must already hold its final content.
// Exposure 0.5 gives the sidecar a development that can be recognised later.
PhotoSidecar sidecar_for(const fs::path& photo, uint8_t rating, const std::string& label) {
  PhotoSidecar s;
  s.fingerprint = fingerprint_of(photo);
  s.rating = rating;
  s.label = label;
  s.develop.exposure = 0.5f;
  return s;
}

}  // namespace

TEST(CatalogOperations, RegistrationFindsReopenedReplacedMovedAndCopiedPhotos) {
  TestCatalog t;
  fs::path a = t.dir / "shots" / "a.jpg";
  write_file(a, "first content");
  const int64_t id = register_now(t, a, 100);
  t.exec("UPDATE photos SET rating = 4, label = 'red', develop = 'x', thumb = x'01', thumb_at = 9, offline = 1");

  // Opened again: only `opened` and the offline flag change.
  EXPECT_EQ(register_now(t, a, 200), id);
  EXPECT_EQ(t.column("SELECT opened || ' ' || offline || ' ' || rating || ' ' || label || ' ' || thumb_at FROM photos"),
            std::vector<std::string>{"200 0 4 red 9"});

  // Moved to another folder and opened there: same row, new path, marks kept.
  fs::path moved = t.dir / "elsewhere" / "a.jpg";
  fs::create_directories(moved.parent_path());
  // The rename leaves nothing at the old path; that is what separates this case from the copy
  // below, which has the same content too.
  fs::rename(a, moved);
  EXPECT_EQ(register_now(t, moved, 300), id);
  EXPECT_EQ(t.one("SELECT path || ' ' || rating FROM photos"), moved.string() + " 4");

  // A copy opened while the first file still exists gets a row of its own.
  fs::path copy = t.dir / "copy" / "a.jpg";
  fs::create_directories(copy.parent_path());
  fs::copy_file(moved, copy);
  EXPECT_NE(register_now(t, copy, 400), id);
  EXPECT_EQ(t.one("SELECT count(*) FROM photos"), "2");

  // Another photo saved under the catalogued name: the row starts over and adopts that photo's sidecar.
  write_file(moved, "another photo entirely");
  ASSERT_TRUE(save_sidecar(moved, sidecar_for(moved, 9, "blue")).ok());
  EXPECT_EQ(register_now(t, moved, 500), id);
  // The id is the old one, but added is 500 instead of 100, the thumbnail is gone with its stamp
  // back at 0, and the sidecar's rating 9 arrives as 5.
  EXPECT_EQ(t.one("SELECT added || ' ' || opened || ' ' || rating || ' ' || label || ' ' || (develop IS NOT NULL) "
                  "|| ' ' || (thumb IS NULL) || ' ' || thumb_at FROM photos WHERE id = 1"),
            "500 500 5 blue 1 1 0");
}

TEST(CatalogOperations, NewRowsAdoptOnlyAMatchingSidecar) {
  struct Case {
    const char* name;
    bool matching;
    bool with_develop;
    std::string expect;  // rating label has_develop
  };
  const std::vector<Case> cases = {
      {"matching with development", true, true, "3 green 1"},
      {"matching marks only", true, false, "3 green 0"},
      {"another file's sidecar", false, true, "0  0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TestCatalog t;
    fs::path p = t.dir / "p.cr2";
    write_file(p, "raw bytes");
    PhotoSidecar s = sidecar_for(p, 3, "green");
    // The photo has 9 bytes and this fingerprint claims 1, so it can't match.
    if (!c.matching) s.fingerprint = "1 0000000000000000";
    std::string text = sidecar_text(s, "p.cr2", 1);
    // Drops the development by writing the marks by hand; there is no modified line either, and
    // the sidecar is still adopted.
    if (!c.with_develop) text = "kestrava=1\nfile=p.cr2\nfingerprint=" + s.fingerprint + "\nrating=3\nlabel=green\n";
    write_whole(sidecar_path(p), text);
    register_now(t, p, 10);
    EXPECT_EQ(t.one("SELECT rating || ' ' || label || ' ' || (develop IS NOT NULL) FROM photos"), c.expect);
  }
}

TEST(CatalogOperations, SaveDevelopKeepsRowMarksAndTellsWhetherARowTookIt) {
  TestCatalog t;
  fs::path p = t.dir / "p.dng";
  write_file(p, "dng");
  register_now(t, p, 10);
  t.exec("UPDATE photos SET rating = 2, label = 'purple'");
  const PhotoSidecar s = sidecar_for(p, 5, "red");
  t.cat.with([&](catalog::Connection* c) {
    uint64_t before = revision();
    auto r = catalog::save_develop(*c, s, p, 20);
    ASSERT_TRUE(r.ok());
    EXPECT_TRUE(*r);
    EXPECT_EQ(revision(), before + 1);
    auto back = catalog::develop_by_fingerprint(*c, s.fingerprint);
    ASSERT_TRUE(back.ok() && back->has_value());
    EXPECT_EQ((*back)->rating, 2);
    EXPECT_EQ((*back)->label, "purple");
    EXPECT_EQ((*back)->develop.exposure, 0.5f);

    // No row: nothing stored, still committed, and said so.
    before = revision();
    // The sidecar still carries the fingerprint of p's row, yet no row takes it: a matching
    // fingerprint is not enough when the path is unknown. The missing row is reported as false in
    // a successful result, not as an error.
    auto none = catalog::save_develop(*c, s, t.dir / "unknown.dng", 20);
    ASSERT_TRUE(none.ok());
    EXPECT_FALSE(*none);
    EXPECT_EQ(revision(), before + 1);
    auto other = catalog::develop_by_fingerprint(*c, "5 0123456789abcdef");
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(other->has_value());
  });
}

TEST(CatalogOperations, ThumbnailStampsGrowStrictly) {
  TestCatalog t;
  fs::path p = t.dir / "p.jpg";
  write_file(p, "jpg");
  register_now(t, p, 10);
  const std::vector<uint8_t> jpeg = {1, 2, 3};
  struct Step {
    int64_t now;
    int64_t stamp;
  };
  // A stamp is the given time or the last stamp plus one, whichever is larger: a repeated 1000
  // gives 1001 and 1002, 1500 is used as is, and a clock set back to 1200 gives 1501.
  const std::vector<Step> steps = {{1000, 1000}, {1000, 1001}, {1000, 1002}, {1500, 1500}, {1200, 1501}};
  t.cat.with([&](catalog::Connection* c) {
    for (const Step& s : steps) {
      auto r = catalog::store_thumbnail_at(*c, p, jpeg, 3, 2, s.now);
      ASSERT_TRUE(r.ok());
      EXPECT_EQ(*r, s.stamp) << "at " << s.now;
    }
    // Without a row for the photo the call succeeds with 0, so 0 means that nothing was stamped.
    auto none = catalog::store_thumbnail_at(*c, t.dir / "missing.jpg", jpeg, 3, 2, 5);
    ASSERT_TRUE(none.ok());
    EXPECT_EQ(*none, 0);
  });
}

TEST(CatalogOperations, FingerprintsOfFiles) {
  TempFolder dir;
  write_file(dir / "empty.jpg", "");
  EXPECT_EQ(fingerprint_of(dir / "empty.jpg"), "0 cbf29ce484222325");
  write_file(dir / "a.jpg", "a");
  EXPECT_EQ(fingerprint_of(dir / "a.jpg"), "1 af63dc4c8601ec8c");
  // Only the first MiB counts: two 3 MiB files differing after it share a fingerprint.
  std::string big(3u << 20, 'q');
  write_file(dir / "big1.jpg", big);
  big.back() = 'z';
  write_file(dir / "big2.jpg", big);
  const std::string f = fingerprint_of(dir / "big1.jpg");
  // The number in front is the whole file's size, 3 * 1048576 = 3145728, although the rest covers
  // just the first MiB. Files with an equal start but different lengths therefore still differ.
  EXPECT_EQ(f.rfind("3145728 ", 0), 0u);
  EXPECT_EQ(f, fingerprint_of(dir / "big2.jpg"));
}

TEST(CatalogOperations, FingerprintsRefusePipesAndFoldersWithoutBlocking) {
  TempFolder dir;
  ASSERT_EQ(::mkfifo((dir / "pipe.jpg").c_str(), 0644), 0);
  fs::create_directories(dir / "folder.jpg");
  // Opening a pipe for reading normally waits for a writer, and none exists here. The call runs on
  // its own thread so that the wait below can give up after 10 seconds and report it.
  auto pipe = std::async(std::launch::async, [&] { return catalog::file_fingerprint(dir / "pipe.jpg"); });
  ASSERT_EQ(pipe.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "the open of a pipe blocked";
  EXPECT_FALSE(pipe.get().ok());
  EXPECT_FALSE(catalog::file_fingerprint(dir / "folder.jpg").ok());
  EXPECT_FALSE(catalog::file_fingerprint(dir / "missing.jpg").ok());
  // This is the fingerprint of an empty file, so a pipe taken for zero bytes would have matched.
  EXPECT_FALSE(catalog::fingerprint_check(dir / "pipe.jpg", "0 cbf29ce484222325").present);
}

TEST(CatalogOperations, LocateByFingerprintPrefersTheRememberedPath) {
  TestCatalog t;
  fs::path a = t.dir / "a.jpg", b = t.dir / "b.jpg", c = t.dir / "c.jpg";
  for (const fs::path& p : {a, b, c}) write_file(p, "same bytes");
  register_now(t, a, 10);
  register_now(t, b, 30);  // most recently opened: listed first
  const std::string fp = fingerprint_of(a);
  // No row was registered for c, yet it is returned: a remembered path wins over the catalogued
  // ones when its content matches.
  EXPECT_EQ(catalog::locate_by_fingerprint(t.cat, fp, c), c);
  EXPECT_EQ(catalog::locate_by_fingerprint(t.cat, fp, std::nullopt), b);
  fs::remove(b);
  EXPECT_EQ(catalog::locate_by_fingerprint(t.cat, fp, t.dir / "gone.jpg"), a);
  catalog::Catalog closed;
  EXPECT_EQ(catalog::locate_by_fingerprint(closed, fp, std::nullopt), std::nullopt);
  EXPECT_TRUE(catalog::fingerprint_check(a, fp).present);
  // The photo is there with exactly 10 bytes, so the size agrees and the hash alone decides. The
  // flag means present with this content, not merely that a file exists.
  EXPECT_FALSE(catalog::fingerprint_check(a, "10 0000000000000000").present);
}

TEST(CatalogOperations, SidecarWritesKeepTheMarksOfTheSameFileState) {
  TempFolder dir;
  fs::path p = dir / "p.nef";
  write_file(p, "nef");
  PhotoSidecar old = sidecar_for(p, 4, "yellow");
  ASSERT_TRUE(save_sidecar(p, old).ok());
  // Written as they stand, the empty marks would erase rating 4 and yellow; the equal fingerprint
  // is what lets the old marks carry over.
  PhotoSidecar fresh = sidecar_for(p, 0, "");
  fresh.develop.exposure = 1.25f;
  ASSERT_TRUE(catalog::save_sidecar_keeping_marks(p, fresh).ok());
  auto back = parse_sidecar(read_whole(sidecar_path(p)));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->sidecar.rating, 4);
  EXPECT_EQ(back->sidecar.label, "yellow");
  EXPECT_EQ(back->sidecar.develop.exposure, 1.25f);
  // A sidecar of another file state gives nothing.
  fresh.fingerprint = "1 1111111111111111";
  // The sidecar on disk still has p's real fingerprint, so the two no longer agree and this rating
  // 1 is written instead of the old 4.
  fresh.rating = 1;
  ASSERT_TRUE(catalog::save_sidecar_keeping_marks(p, fresh).ok());
  EXPECT_EQ(parse_sidecar(read_whole(sidecar_path(p)))->sidecar.rating, 1);
}
