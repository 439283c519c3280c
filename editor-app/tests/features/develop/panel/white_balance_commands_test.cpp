// Auto white balance from its command: offered for a raw layer only, it asks for the photo's decode first,
// then runs the job "white balance" and applies its answer as one undo step; asked again for the same photo it
// answers at once from memory.
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "develop/whitebalance.h"
#include "develop_gpu/develop_fixtures.h"
#include "document/develop_jobs.h"
#include "kit/i18n.h"
#include "support/raw_job_fakes.h"
#include "host/services/commands/commands_service.h"

namespace {

struct Fixture : TestHost {
  std::vector<std::pair<std::string, std::function<void()>>> started;

  Fixture() {
    app->background.spawner = [this](const std::string& name, std::function<void()> body) {
      started.emplace_back(name, std::move(body));
      return true;
    };
    app->development.jobs->decode_steps = fake_raw_steps(false);
  }
  // A photo shot at 5000 K whose development is at 3500 K.
  void add_raw_photo() {
    Document d = Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{1000, 2000, 3000, 65535}), "RAW");
    d.layers[0].raw = RawLayer{};
    d.layers[0].raw->source = source;
    d.layers[0].raw->shot.shot_temperature = 5000;
    d.layers[0].raw->develop.temperature = 3500;
    app->documents.add_document_tab(std::move(d), "IMG", std::nullopt);
  }
  RawLayer& raw() { return *app->documents.active_tab->session.document.layers[0].raw; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& s : started) out.push_back(s.first);
    return out;
  }
  void run_jobs() {
    auto jobs = std::exchange(started, {});
    for (auto& [name, body] : jobs) body();
  }
  bool toast(std::string_view key) const {
    const std::string text(i18n::tr(app->lang(), key));
    for (const Toast& t : app->main_window.toasts)
      if (t.text == text) return true;
    return false;
  }
  std::shared_ptr<const RawSource> source = held_source();
};

}  // namespace

TEST(WhiteBalanceCommand, AutoAppliesTheJobsAnswerAsOneStep) {
  Fixture f;
  f.app->documents.add_document_tab(Document::new_with_layer(RasterRgba16::filled_rgba16(8, 8, Rgba16{}), "plain"),
                                    "plain", std::nullopt);
  feature::Context cx(*f.app, f.w);
  EXPECT_FALSE(cx.commands().available(Command::RawWbAuto)) << "not for a plain layer";

  f.add_raw_photo();
  ASSERT_TRUE(cx.commands().available(Command::RawWbAuto));
  f.app->commands.execute(f.w, Command::RawWbAuto);
  EXPECT_TRUE(f.toast("raw.wb.wait")) << "the photo is not decoded yet";
  EXPECT_EQ(f.names(), std::vector<std::string>{"raw"});
  f.run_jobs();
  f.app->development.poll_decode(f.w);  // the decode is held now
  ASSERT_TRUE(f.app->development.jobs->find_decoded(f.raw()));

  const size_t steps = f.app->documents.active_tab->session.history.undo.size();
  f.app->commands.execute(f.w, Command::RawWbAuto);
  EXPECT_EQ(f.names(), std::vector<std::string>{"white balance"});
  f.run_jobs();
  f.app->development.poll_white_balance(f.w);
  // A flat grey photo has nothing grey to measure by: the shot's own white comes back.
  EXPECT_NEAR(f.raw().develop.temperature, 5000, 15);
  ASSERT_EQ(f.app->documents.active_tab->session.history.undo.size(), steps + 1);
  EXPECT_EQ(f.app->documents.active_tab->session.history.undo.back().label, i18n::tr(f.app->lang(), "raw.h.wb.auto"));

  // Asked again after the white was moved: applied at once, without a job.
  f.app->documents.active_tab->session.document.layers[0].raw->develop.temperature = 3000;
  f.app->commands.execute(f.w, Command::RawWbAuto);
  EXPECT_TRUE(f.started.empty());
  EXPECT_NEAR(f.raw().develop.temperature, 5000, 15);
  EXPECT_EQ(f.app->documents.active_tab->session.history.undo.size(), steps + 2);
}

// An answer that arrives after the white was changed by hand is dropped.
TEST(WhiteBalanceCommand, AnswerToOlderSettingsIsDropped) {
  Fixture f;
  f.add_raw_photo();
  devtest::Photo grey = devtest::photo(16, 16, [](uint64_t, uint64_t) { return Rgb{0.2f, 0.2f, 0.2f}; });
  f.app->development.jobs->adopt_decode(f.raw(), std::shared_ptr<const DecodedRaw>(std::move(grey.raw)));
  f.app->commands.execute(f.w, Command::RawWbAuto);
  ASSERT_EQ(f.names(), std::vector<std::string>{"white balance"});
  f.raw().develop.temperature = 4200;
  f.run_jobs();
  f.app->development.poll_white_balance(f.w);
  EXPECT_EQ(f.raw().develop.temperature, 4200.0f);
  EXPECT_FALSE(f.app->development.jobs->white_balance.pending);
  ASSERT_EQ(f.app->development.jobs->white_balance.remembered.size(), 1u) << "the answer itself was good";
}
