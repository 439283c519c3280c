// The tests' App start: the recovery prompt of copies an earlier run left is closed unless the test keeps it, and
// the language and the library are as asked. A prompt left open by mistake blocks every command of a test.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app_test_support.h"
#include "host/recovery.h"

namespace fs = std::filesystem;

TEST(TestApp, StartsAsTheTestAsks) {
  struct Case {
    const char* what;
    std::function<std::unique_ptr<App>(AppEnv&, FakeWindow&)> make;
    bool prompt;
  };
  const Case cases[] = {
      {"the start as the program makes it", [](AppEnv& e, FakeWindow& w) { return e.make(w); }, true},
      {"the options' default", [](AppEnv& e, FakeWindow& w) { return e.make(w, TestAppOptions{}); }, false},
      {"the prompt kept", [](AppEnv& e, FakeWindow& w) { return e.make(w, {.recovery_prompt = true}); }, true},
      {"English, the library hidden",
       [](AppEnv& e, FakeWindow& w) { return e.make(w, {.lang = Lang::En, .library = false}); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    AppEnv env;
    const fs::path copy = env.recovery_folder() / "999991-1-10.psd";
    write_text(copy, "8BPS");
    write_text(recovery::info_path(copy), "name=Beach\nfile=\n");
    FakeWindow w;
    std::unique_ptr<App> app = c.make(env, w);
    EXPECT_EQ(offered_copies(*app).size(), c.prompt ? 1u : 0u);
    EXPECT_EQ(app->background.is_free(), !c.prompt);
  }
  AppEnv env;
  FakeWindow w;
  for (const Lang lang : {Lang::En, Lang::Es}) {
    for (const bool library : {false, true}) {
      std::unique_ptr<App> app = env.make(w, {.lang = lang, .library = library});
      EXPECT_EQ(app->settings.lang, lang);
      EXPECT_EQ(feature::Context(*app).library().shown(), library);
    }
  }
}
