// Ratings and labels in sidecars, and keeping row and sidecar tied to a rewritten file.
#include "catalog/marks.h"
#include "catalog/operations.h"
#include "catalog_support.h"

using namespace cat_test;

namespace {

// Nullopt covers both a missing sidecar and one that parse_sidecar rejects, so has_value() proves
// that the file exists and parses.
std::optional<ParsedSidecar> sidecar_of(const fs::path& photo) {
  if (!fs::exists(sidecar_path(photo))) return std::nullopt;
  return parse_sidecar(read_whole(sidecar_path(photo)));
}

}  // namespace

TEST(CatalogMarks, ShortSidecarLifecycle) {
  TempFolder dir;
  const fs::path p = dir / "p.jpg";
  write_file(p, "p");
  const std::string fp = fingerprint_of(p);
  // The flag and the optional say which marks to write: true with 4 sets the rating, nullopt
  // leaves the label alone. With no sidecar there yet, the label comes out empty.
  ASSERT_TRUE(library::write_marks_to_sidecar(p, fp, true, 4, std::nullopt).ok());
  const std::string text = read_whole(sidecar_path(p));
  std::vector<std::string> lines;
  // Collects just the text that ends in a newline, so a count of 6 also means that the last line
  // is terminated.
  for (size_t a = 0, b; (b = text.find('\n', a)) != std::string::npos; a = b + 1) lines.push_back(text.substr(a, b - a));
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], "kestrava=1");
  EXPECT_EQ(lines[1], "file=p.jpg");
  EXPECT_EQ(lines[2], "fingerprint=" + fp);
  // The test can't know the time written, so it compares the length alone: 9 characters of key and
  // 20 of time.
  EXPECT_EQ(lines[3].size(), std::string("modified=2026-01-01T00:00:00Z").size());
  EXPECT_EQ(lines[4], "rating=4");
  EXPECT_EQ(lines[5], "label=");

  struct Step {
    bool set_rating;
    uint8_t rating;
    std::optional<std::string> label;
    bool exists;
    uint8_t want_rating;
    std::string want_label;
  };
  // The steps build on one another and on the rating 4 written above, so their order matters. The
  // second passes rating 0 with set_rating false, and the 5 stays. An empty label clears the
  // label, unlike nullopt, and with rating 0 already stored that removes the file.
  const std::vector<Step> steps = {
      {true, 9, std::nullopt, true, 5, ""},                   // clamped
      {false, 0, std::string("a\r\nb"), true, 5, "a  b"},     // line breaks become spaces
      {true, 0, std::nullopt, true, 0, "a  b"},               // the label keeps it
      {false, 0, std::string(""), false, 0, ""},              // nothing left: the sidecar goes
  };
  for (const Step& s : steps) {
    ASSERT_TRUE(library::write_marks_to_sidecar(p, fp, s.set_rating, s.rating, s.label).ok());
    auto sc = sidecar_of(p);
    ASSERT_EQ(sc.has_value(), s.exists);
    if (!sc) continue;
    EXPECT_EQ(sc->sidecar.rating, s.want_rating);
    EXPECT_EQ(sc->sidecar.label, s.want_label);
  }
}

TEST(CatalogMarks, FullSidecarsKeepTheirDevelopmentAndStaleOnesAreReplaced) {
  TempFolder dir;
  const fs::path p = dir / "p.cr3";
  write_file(p, "raw");
  PhotoSidecar s;
  s.fingerprint = fingerprint_of(p);
  s.develop.exposure = 0.75f;
  ASSERT_TRUE(save_sidecar(p, s).ok());
  // The fingerprint equals the one in the full sidecar, so the rating is merged in and the
  // development must survive.
  ASSERT_TRUE(library::write_marks_to_sidecar(p, s.fingerprint, true, 4, std::nullopt).ok());
  auto sc = sidecar_of(p);
  ASSERT_TRUE(sc && sc->has_develop);
  EXPECT_EQ(sc->sidecar.rating, 4);
  EXPECT_EQ(sc->sidecar.develop.exposure, 0.75f);
  // The file changed since: its old sidecar is not merged into.
  write_file(p, "raw, edited");
  ASSERT_TRUE(library::write_marks_to_sidecar(p, fingerprint_of(p), false, 0, std::string("green")).ok());
  sc = sidecar_of(p);
  ASSERT_TRUE(sc.has_value());
  EXPECT_FALSE(sc->has_develop);
  // The call set no rating, so 0 rather than the earlier 4 shows that nothing was carried over.
  EXPECT_EQ(sc->sidecar.rating, 0);
  EXPECT_EQ(sc->sidecar.label, "green");
}

TEST(CatalogMarks, RefreshFollowsTheRewrittenFile) {
  TestCatalog t;
  const fs::path p = t.dir / "p.jpg";
  write_file(p, "before save");
  const std::string old_fp = fingerprint_of(p);
  t.cat.with([&](catalog::Connection* c) { ASSERT_TRUE(catalog::register_opened(*c, p, old_fp, 1).ok()); });
  ASSERT_TRUE(library::write_marks_to_sidecar(p, old_fp, true, 3, std::string("blue")).ok());
  write_file(p, "after the save wrote it");
  const std::string new_fp = fingerprint_of(p);
  uint64_t before = revision();
  library::refresh_fingerprint(t.cat, p);
  EXPECT_EQ(revision(), before + 1);
  EXPECT_EQ(t.one("SELECT fingerprint FROM photos"), new_fp);
  auto sc = sidecar_of(p);
  ASSERT_TRUE(sc.has_value());
  EXPECT_EQ(sc->sidecar.fingerprint, new_fp);
  EXPECT_EQ(sc->sidecar.rating, 3);
  EXPECT_EQ(sc->sidecar.label, "blue");

  // A sidecar carrying a third fingerprint is left alone when the row names the old one.
  write_whole(sidecar_path(p), library::short_sidecar_text("p.jpg", "7 0000000000000007", 0, 2, ""));
  write_file(p, "saved once more");
  // The row holds new_fp, the sidecar a fingerprint starting with 7, and the file has changed
  // again, so the sidecar belongs to neither the row's state nor the file's.
  library::refresh_fingerprint(t.cat, p);
  EXPECT_EQ(sidecar_of(p)->sidecar.fingerprint, "7 0000000000000007");

  // A photo outside the catalog still gets its sidecar re-tied, whatever fingerprint it carried.
  const fs::path q = t.dir / "q.jpg";
  write_file(q, "q");
  write_whole(sidecar_path(q), library::short_sidecar_text("q.jpg", "9 0000000000000009", 0, 5, ""));
  // No row exists for q, so there is no earlier fingerprint to compare with; the sidecar takes the
  // file's own and keeps its rating 5.
  library::refresh_fingerprint(t.cat, q);
  EXPECT_EQ(sidecar_of(q)->sidecar.fingerprint, fingerprint_of(q));
  EXPECT_EQ(sidecar_of(q)->sidecar.rating, 5);
}
