// A development edit reaches the scheduler: once the photo is developed, the panel's change of exposure starts a
// new development in the next frames, and a frame that changes nothing starts none (jobs counted).
#include <gtest/gtest.h>

#include "app_test_support.h"
#include "develop/develop_defaults.h"
#include "document/develop_jobs.h"
#include "features/develop/shared/raw_view_state.h"
#include "features/develop/panel/develop_edit.h"
#include "support/raw_job_fakes.h"

namespace {

struct Frames : TestHost {
  std::vector<std::pair<std::string, std::function<void()>>> started;
  size_t jobs_run = 0;

  Frames() {
    app->background.spawner = [this](const std::string& name, std::function<void()> body) {
      started.emplace_back(name, std::move(body));
      return true;
    };
    app->development.jobs->decode_steps = fake_raw_steps(false);
  }
  // Frames of the logic with every job started run at once, long after the last input.
  void settle(int frames = 12) {
    for (int i = 0; i < frames; ++i) {
      w.now += 1.0;
      app->logic(w);
      auto jobs = std::exchange(started, {});
      for (auto& [name, body] : jobs) {
        body();
        ++jobs_run;
      }
    }
  }
};

}  // namespace

TEST(RawEditDevelops, AChangedKeyIsDevelopedAndAnUnchangedOneIsNot) {
  Frames f;
  Session s = small_session("raw");
  RawLayer raw;
  raw.name = "photo.dng";
  raw.source = held_source();
  raw.width = raw.height = 8;
  raw.develop = develop_default();
  s.document.layers[0].raw = raw;
  f.app->documents.add_document(std::move(s));
  f.settle();
  ASSERT_GT(f.jobs_run, 0u) << "the photo is decoded and developed";
  const size_t after_open = f.jobs_run;
  f.settle();
  EXPECT_EQ(f.jobs_run, after_open) << "nothing more to develop";

  feature::Context cx(*f.app, f.w);
  cx.state<feature::RawViewState>().haze_view = true;  // a view switch is no development
  f.settle();
  EXPECT_EQ(f.jobs_run, after_open);

  Develop d = f.app->documents.active_tab->session.document.layers[0].raw->develop;
  d.exposure = 1.0f;
  rawui::apply_develop_edit(cx, d, "h.raw");
  f.app->tools.end_gesture_step();
  f.settle();
  EXPECT_GT(f.jobs_run, after_open) << "the new exposure was developed";
  const Layer& l = f.app->documents.active_tab->session.document.layers[0];
  EXPECT_EQ(l.raw->developed_key, develop_key(*l.raw, f.app->documents.active_tab->session.document.mode,
                                              f.app->documents.active_tab->session.document.space, 8, 8));
}
