// Outside text only ever reaches the database as bound values: file names and labels made of quotes, wildcards,
// statement text, line breaks and emoji travel through import, listing, search, marks and forget unchanged.
#include <thread>

#include "catalog/import.h"
#include "catalog/workers.h"
#include "catalog_support.h"
#include "develop/sidecar.h"

using namespace cat_test;

namespace {

const std::vector<std::string> NAMES = {
    "it's.jpg", "100%.jpg", "a_b.jpg", "'; DROP TABLE photos; --.jpg", "line\nbreak.jpg", "smile \xF0\x9F\x98\x80.jpg",
    "quote\"d.jpg", "x.jpg",
};

// Runs one chore through the worker and waits for its effect.
void run_chore(catalog::Catalog& cat, library::LibraryChore chore) {
  auto [tx, rx] = library::ChoreChannel::make();
  auto [rtx, rrx] = library::ReplyChannel::make();
  tx.send(std::move(chore));
  tx.reset();
  library::chores_loop(cat, std::move(rx), rtx, {});
}

std::vector<library::PhotoRecord> listed(catalog::Catalog& cat) {
  return cat.with([](catalog::Connection* c) {
    auto r = library::list_records(*c);
    EXPECT_TRUE(r.ok());
    return r ? *r : std::vector<library::PhotoRecord>{};
  });
}

}  // namespace

TEST(CatalogSqlText, HostileNamesRoundTripThroughEveryPath) {
  TestCatalog t;
  const fs::path in = t.dir / "in";
  for (size_t i = 0; i < NAMES.size(); ++i) write_file(in / NAMES[i], "photo " + std::to_string(i));
  library::JobProgress progress;
  auto r = library::add_folders_job(t.cat, {in}, progress);
  ASSERT_EQ(r, (library::JobResult{"lib.folder.added", {NAMES.size()}, false}));

  // Listing gives every name back byte for byte, and the table is still there.
  std::vector<library::PhotoRecord> records = listed(t.cat);
  ASSERT_EQ(records.size(), NAMES.size());
  std::set<std::string> names;
  for (const auto& rec : records) names.insert(rec.path.filename().string());
  EXPECT_EQ(names, std::set<std::string>(NAMES.begin(), NAMES.end()));

  // Search: "%" and "_" are plain characters, not wildcards.
  library::LibraryView view;
  view.set_records(records);
  auto search = [&](const std::string& words) {
    library::LibraryFilter f;
    f.search = words;
    view.set_filter(f);
    view.refresh();
    std::vector<std::string> out;
    for (int64_t id : view.visible) out.push_back(view.record(id)->path.filename().string());
    std::sort(out.begin(), out.end());
    return out;
  };
  EXPECT_EQ(search("%"), std::vector<std::string>{"100%.jpg"});
  EXPECT_EQ(search("_"), std::vector<std::string>{"a_b.jpg"});
  EXPECT_EQ(search("drop table"), std::vector<std::string>{"'; DROP TABLE photos; --.jpg"});
  EXPECT_EQ(search("\xF0\x9F\x98\x80"), std::vector<std::string>{"smile \xF0\x9F\x98\x80.jpg"});

  // Marks with a hostile label on every photo, then forget half of them.
  std::vector<library::PhotoTarget> targets;
  for (const auto& rec : records) targets.push_back({rec.path, rec.fingerprint, rec.id});
  const std::string label = "red'); DELETE FROM photos; --\n\xF0\x9F\x98\x80%_";
  run_chore(t.cat, library::ChoreMarks{targets, uint8_t{3}, label});
  for (const auto& rec : listed(t.cat)) {
    EXPECT_EQ(rec.label, label) << rec.path;
    EXPECT_EQ(rec.rating, 3);
    // The sidecar keeps the label on one line.
    auto text = read_whole(sidecar_path(rec.path));
    EXPECT_NE(text.find("label=red'); DELETE FROM photos; -- \xF0\x9F\x98\x80%_\n"), std::string::npos) << rec.path;
  }
  std::vector<library::PhotoTarget> half(targets.begin(), targets.begin() + 4);
  run_chore(t.cat, library::ChoreForget{half});
  auto left = listed(t.cat);
  EXPECT_EQ(left.size(), NAMES.size() - 4);
  for (const auto& rec : left)
    for (const auto& gone : half) EXPECT_NE(rec.path, gone.path);
  EXPECT_EQ(t.one("SELECT count(*) FROM sqlite_master WHERE name = 'photos'"), "1");
}
