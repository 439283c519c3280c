// The panel rows of the registry: where each is drawn (a window place or a point another panel hosts) and in
// which order, whatever order the features were installed in; and that the program's host points meet.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "app_test_support.h"
#include "host/feature.h"

namespace {

class PanelRows : public ::testing::Test {
 protected:
  void SetUp() override {
    app = env.make(w);
    for (const feature::PanelAt at : places) app->registry.remove_panels(at);
  }
  void add(feature::PanelAt at, std::string name, int order = 0) {
    app->registry.add_panel({at, [this, name](feature::Context&) { log.push_back(name); }, order});
  }
  std::vector<std::string> drawn(feature::PanelAt at) {
    log.clear();
    feature::Context cx(*app, w);
    cx.draw_panels(at);
    return log;
  }

  // The places the tests fill; the rows the installed features put there are taken out first.
  const feature::PanelAt places[4] = {feature::PanelPlace::BeforeLayout, feature::PanelPlace::Toolbar,
                                      "test/point", "test/point-2"};
  AppEnv env;
  FakeWindow w;
  std::unique_ptr<App> app;
  std::vector<std::string> log;
};

TEST_F(PanelRows, DrawnByOrderThenByInstallWithinTheirPlaceOnly) {
  // Added out of order, and interleaved with rows of other places and points.
  add(feature::PanelPlace::BeforeLayout, "late", 10);
  add(feature::PanelPlace::Toolbar, "toolbar");
  add(feature::PanelPlace::BeforeLayout, "first", -5);
  add("test/point", "hosted");
  add(feature::PanelPlace::BeforeLayout, "default a");
  add("test/point-2", "other point");
  add(feature::PanelPlace::BeforeLayout, "also late", 10);
  add(feature::PanelPlace::BeforeLayout, "default b");

  struct Case {
    feature::PanelAt at;
    std::vector<std::string> rows;
  };
  const Case cases[] = {
      {feature::PanelPlace::BeforeLayout, {"first", "default a", "default b", "late", "also late"}},
      {feature::PanelPlace::Toolbar, {"toolbar"}},
      {"test/point", {"hosted"}},
      {"test/point-2", {"other point"}},
      // A point is its key: a prefix, or the hosted place without a key, is another point.
      {"test/poin", {}},
      {feature::PanelPlace::Hosted, {}},
  };
  for (const Case& c : cases) EXPECT_EQ(drawn(c.at), c.rows) << std::string(c.at.point);

  EXPECT_TRUE(app->registry.has_panels("test/point"));
  app->registry.remove_panels("test/point");
  EXPECT_FALSE(app->registry.has_panels("test/point"));
  EXPECT_EQ(drawn("test/point-2"), std::vector<std::string>{"other point"}) << "only that point is emptied";
}

// A point is a key both sides spell: a section registered under a key no panel draws, or a panel asking for a
// key no feature fills, is a section that silently never shows. The points the installed features fill must
// be the points the sources ask for.
TEST_F(PanelRows, EveryPointTheFeaturesFillIsDrawnAndEveryPointDrawnIsFilled) {
  namespace fs = std::filesystem;
  AppEnv fresh_env;
  FakeWindow fresh_w;
  const auto fresh = fresh_env.make(fresh_w);  // every feature installed, none taken out
  std::set<std::string> filled;
  for (const feature::PanelRow& r : fresh->registry.panels())
    if (r.at.place == feature::PanelPlace::Hosted) filled.emplace(r.at.point);

  const std::regex asked(R"re((?:draw_panels|has_panels)\("([^"]+)"\))re");
  const fs::path src = fs::path(KESTRAVA_APP_TESTS) / ".." / "src";
  ASSERT_TRUE(fs::is_directory(src)) << src;
  std::set<std::string> drawn;
  for (const auto& entry : fs::recursive_directory_iterator(src)) {
    const std::string ext = entry.path().extension().string();
    if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string code = text.str();
    for (auto it = std::sregex_iterator(code.begin(), code.end(), asked); it != std::sregex_iterator(); ++it)
      drawn.insert((*it)[1].str());
  }
  EXPECT_GE(drawn.size(), 10u) << "the sources were not read as the program's";
  for (const std::string& p : filled) EXPECT_TRUE(drawn.count(p)) << p << " is filled but no panel draws it";
  for (const std::string& p : drawn) EXPECT_TRUE(filled.count(p)) << p << " is drawn but no feature fills it";
}

}  // namespace
