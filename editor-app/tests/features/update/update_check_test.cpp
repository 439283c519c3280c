// The update check against a local HTTPS server (Python's http.server in ssl, a certificate made by openssl for
// the test run), and its per-frame step with a fake host.
#include "features/update/update_check.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "commands_https_server.h"
#include "kit/i18n.h"
#include "test_support.h"

namespace {

// One server process serves the whole suite, held in a static pointer because gtest builds a new
// fixture object for each test. The tests therefore publish their bodies under different names.
class UpdateServer : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { server_ = new LocalHttps(); }
  static void TearDownTestSuite() {
    delete server_;
    server_ = nullptr;
  }
  // A skip raised here keeps gtest from running the test body, so a machine without the tools
  // reports skipped tests and not failures.
  void SetUp() override {
    if (!server_->ok()) GTEST_SKIP() << "no local https server (openssl or python3 missing)";
  }
  // Passes the server's own CA, without which its certificate is refused and the outcome is a
  // network failure. Tests that vary the CA or the address call fetch_update_outcome directly.
  static UpdateOutcome fetch(const std::string& name, double timeout = 5.0) {
    return updates::fetch_update_outcome(server_->url(name), updates::FetchSettings{server_->ca(), timeout});
  }
  // A manifest whose link is on the server's own host.
  static std::string manifest(const std::string& version, const std::string& extra = "") {
    // The extra text is spliced in just before the closing brace, so it must bring its own leading
    // comma. Nothing is escaped, which lets callers insert broken or duplicate JSON on purpose.
    return R"({"version":")" + version + R"(","published":1700000000,"download":")" + server_->base() +
           R"(/setup.exe")" + extra + "}";
  }
  static LocalHttps* server_;
};
LocalHttps* UpdateServer::server_ = nullptr;

TEST_F(UpdateServer, AcceptedManifestsCarryTheirRelease) {
  // The unknown key "other" and the unknown note language "xx" are ignored, even though the value
  // of "xx" is a number; a note in a known language must be a string.
  server_->put("newer", manifest("1.2.10", R"(,"notes":{"es":"nuevo","en":"new","xx":1},"other":[1,{"a":2}])"));
  UpdateOutcome o = fetch("newer");
  ASSERT_TRUE(std::holds_alternative<Release>(o));
  const Release& r = std::get<Release>(o);
  EXPECT_EQ(r.version, "1.2.10");
  EXPECT_EQ(r.published, 1700000000u);
  EXPECT_EQ(r.download, server_->base() + "/setup.exe");
  // UpdateNotes lists Spanish first and English second, whatever the order in the JSON.
  EXPECT_EQ(r.notes, (UpdateNotes{"nuevo", "new"}));

  // Without notes both texts are empty; upper-case letters of the host are accepted.
  std::string upper = server_->base();
  upper.replace(0, 8, "https://");
  // The keys stand in another order than in manifest(), and a published time of 0 is valid: only a
  // missing, negative, fractional or oversized one is refused.
  server_->put("plain", R"({"published":0,"download":")" + upper + R"(/x","version":"1.2.2"})");
  o = fetch("plain");
  ASSERT_TRUE(std::holds_alternative<Release>(o));
  EXPECT_EQ(std::get<Release>(o).notes, UpdateNotes{});
}

// Exactly 400 values pass unchanged, here 800 bytes. With 401, the first 400 are kept and an
// ellipsis is added after them, so a cut note is 401 values long, not 400.
TEST_F(UpdateServer, NotesAreCutAfter400ScalarValues) {
  // "ñ" is two bytes: the cut counts scalar values, not bytes.
  std::string n400, n401;
  for (int i = 0; i < 400; ++i) n400 += "\xc3\xb1";
  n401 = n400 + "z";
  server_->put("notes", manifest("1.3", R"(,"notes":{"es":")" + n400 + R"(","en":")" + n401 + R"("})"));
  UpdateOutcome o = fetch("notes");
  ASSERT_TRUE(std::holds_alternative<Release>(o));
  EXPECT_EQ(std::get<Release>(o).notes.es, n400);
  EXPECT_EQ(std::get<Release>(o).notes.en, n400 + "\xe2\x80\xa6");
}

// Each body arrives over a working connection but must not yield a release. The good parts of each
// case are kept valid, so that only the named defect can cause the refusal.
TEST_F(UpdateServer, UnreadableOrUntrustworthyAnswersAreServerFailures) {
  const std::string base = server_->base();
  // Same host as the server but another port: the link check compares the port as well as the
  // name.
  const std::string other_port = "https://127.0.0.1:1/setup.exe";
  struct Case {
    const char* what;
    std::string body;
  } cases[] = {
      {"malformed", R"({"version":"1.3","published":1,)"},
      {"not an object", R"(["1.3"])"},
      {"duplicate key", R"({"version":"1.0","version":"1.3","published":1,"download":")" + base + R"(/a"})"},
      {"duplicate note", manifest("1.3", R"(,"notes":{"en":"a","en":"b"})")},
      {"trailing text", manifest("1.3") + " x"},
      {"two objects", manifest("1.3") + manifest("1.3")},
      {"negative published", R"({"version":"1.3","published":-1,"download":")" + base + R"(/a"})"},
      {"fractional published", R"({"version":"1.3","published":1.5,"download":")" + base + R"(/a"})"},
      {"published as text", R"({"version":"1.3","published":"1","download":")" + base + R"(/a"})"},
      {"published too large", R"({"version":"1.3","published":18446744073709551616,"download":")" + base + R"(/a"})"},
      {"no published", R"({"version":"1.3","download":")" + base + R"(/a"})"},
      {"no version", R"({"published":1,"download":")" + base + R"(/a"})"},
      {"no download", R"({"version":"1.3","published":1})"},
      {"version as number", R"({"version":1.3,"published":1,"download":")" + base + R"(/a"})"},
      {"notes not an object", manifest("1.3", R"(,"notes":"text")")},
      {"note not a string", manifest("1.3", R"(,"notes":{"es":5})")},
      {"invalid UTF-8", manifest("1.3", ",\"notes\":{\"en\":\"\xff\xfe\"}")},
      {"leading letter", manifest("x1.3.0")},
      {"four parts", manifest("1.2.3.4")},
      {"empty part", manifest("1..2")},
      {"plain http link", R"({"version":"1.3","published":1,"download":"http://127.0.0.1/a"})"},
      {"upper-case scheme", R"({"version":"1.3","published":1,"download":"HTTPS://)" + base.substr(8) + R"(/a"})"},
      {"foreign host", R"({"version":"1.3","published":1,"download":"https://example.org/a"})"},
      {"another port", R"({"version":"1.3","published":1,"download":")" + other_port + R"("})"},
      {"empty host", R"({"version":"1.3","published":1,"download":"https:///a"})"},
  };
  int i = 0;
  for (const Case& c : cases) {
    // Every case gets its own name, bad0, bad1 and so on, so no case can be answered with the body
    // of another.
    const std::string name = "bad" + std::to_string(i++);
    server_->put(name, c.body);
    UpdateOutcome o = fetch(name);
    ASSERT_TRUE(std::holds_alternative<UpdateFailure>(o)) << c.what;
    EXPECT_EQ(std::get<UpdateFailure>(o), UpdateFailure::Server) << c.what;
  }
  // Any of these statuses is a server failure. The 301 is included because a redirect must not
  // lead to an accepted manifest.
  for (const char* status : {"status404", "status500", "status301"}) {
    UpdateOutcome o = fetch(status);
    ASSERT_TRUE(std::holds_alternative<UpdateFailure>(o)) << status;
    EXPECT_EQ(std::get<UpdateFailure>(o), UpdateFailure::Server) << status;
  }
  // More than 1 MiB is no manifest, even when it would read as one.
  server_->put("huge", manifest("1.3", ",\"pad\":\"" + std::string(1u << 20, 'a') + "\""));
  UpdateOutcome o = fetch("huge");
  ASSERT_TRUE(std::holds_alternative<UpdateFailure>(o));
  EXPECT_EQ(std::get<UpdateFailure>(o), UpdateFailure::Server);
}

// The counterpart of the server failures: here no usable answer arrives at all. A refused
// certificate and a plain http address belong to this group, because no manifest is read in either
// case.
TEST_F(UpdateServer, RequestsThatGetNoAnswerAreNetworkFailures) {
  // A valid manifest, so the untrusted certificate case can fail only on the certificate and not
  // on the body.
  server_->put("fine", manifest("1.3"));
  struct Case {
    const char* what;
    std::string url;
    std::optional<std::string> ca;
    double timeout;
  } cases[] = {
      {"no server", "https://127.0.0.1:1/fine", server_->ca(), 5.0},
      {"untrusted certificate", server_->url("fine"), std::nullopt, 5.0},
      {"stall past the time limit", server_->url("stall"), server_->ca(), 0.5},
      {"plain http manifest", "http://127.0.0.1:1/fine", server_->ca(), 5.0},
  };
  for (const Case& c : cases) {
    UpdateOutcome o = updates::fetch_update_outcome(c.url, updates::FetchSettings{c.ca, c.timeout});
    ASSERT_TRUE(std::holds_alternative<UpdateFailure>(o)) << c.what;
    EXPECT_EQ(std::get<UpdateFailure>(o), UpdateFailure::Network) << c.what;
  }
}

// Missing parts become 0, so "1.3" equals "1.3.0", and leading zeros do not matter. A suffix
// starting with "-" or "+" is dropped, but any other stray character, spaces included, refuses the
// whole text. A part may go up to the largest 64-bit value; one more gives no version and does not
// wrap round.
TEST(UpdateVersion, ParsesOneToThreeNumberRuns) {
  using V = std::optional<std::array<uint64_t, 3>>;
  struct Case {
    const char* text;
    V want;
  } cases[] = {
      {"1.2.2", std::array<uint64_t, 3>{1, 2, 2}},     {"1.3", std::array<uint64_t, 3>{1, 3, 0}},
      {"2", std::array<uint64_t, 3>{2, 0, 0}},         {"1.2.3-beta.1", std::array<uint64_t, 3>{1, 2, 3}},
      {"1.2.3+7", std::array<uint64_t, 3>{1, 2, 3}},   {"01.002.3", std::array<uint64_t, 3>{1, 2, 3}},
      {"18446744073709551615", std::array<uint64_t, 3>{UINT64_MAX, 0, 0}},
      {"18446744073709551616", std::nullopt},         {"x1.3", std::nullopt},
      {"1..2", std::nullopt},                          {"1.2.", std::nullopt},
      {"1.2.3.4", std::nullopt},                       {"", std::nullopt},
      {" 1.2", std::nullopt},                          {"1.2 ", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(Release::parse_version(c.text), c.want) << c.text;
}

TEST(UpdateVersion, DownloadHostIsTheLowerCasedPartAfterHttps) {
  using S = std::optional<std::string>;
  struct Case {
    const char* text;
    S want;
  } cases[] = {
      {"https://Example.ORG/x/y", S("example.org")}, {"https://h:8443", S("h:8443")},
      {"https://user@h/x", S("user@h")},             {"https://", S("")},
      {"HTTPS://h/x", std::nullopt},                 {"http://h/x", std::nullopt},
      {" https://h/x", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(updates::normalize_download_url(c.text), c.want) << c.text;
}

// Nesting is refused before the JSON reader builds anything: a megabyte of brackets, open or closed, and a
// manifest whose ignored extra value nests deeper than any manifest needs. Brackets inside strings do not count.
TEST(UpdateManifest, DeepNestingIsRefused) {
  // Left without its closing brace: each case adds a tail and closes the object itself. The depth
  // limit counts that outer object, so eight arrays inside it make nine levels and are refused,
  // while seven make eight and are read.
  const std::string head = R"({"version":"1.3","published":1,"download":"https://h/a")";
  // 524,288 opening brackets; with as many closing ones the body is balanced, so it cannot be
  // refused merely for ending too early.
  const std::string half(1u << 19, '[');
  struct Case {
    const char* what;
    std::string body;
    bool readable;
  } cases[] = {
      {"a megabyte of open brackets", std::string(1u << 20, '['), false},
      {"half a megabyte closed again", half + std::string(half.size(), ']'), false},
      {"deep objects", head + R"(,"x":)" + std::string(300000, '{') + "}", false},
      {"nine levels", head + R"(,"other":[[[[[[[[1]]]]]]]]})", false},
      {"eight levels", head + R"(,"other":[[[[[[[1]]]]]]]})", true},
      {"brackets in strings", head + R"(,"notes":{"en":"[[[[[[[[[[\"{{{{{{{{{{"}})", true},
  };
  // In the last case an escaped quote stands between the brackets. A scan that took it for the end
  // of the string would count the ten braces after it as nesting.
  for (const Case& c : cases) EXPECT_EQ(updates::parse_manifest(c.body).has_value(), c.readable) << c.what;
}

// A host whose worker is under the test's control: the sender is kept until the test sends.
struct FakeUpdateHost {
  // Seconds, moved by hand, so that a day passes without waiting.
  double clock = 1000.0;
  // The text and whether it is an error: a failed check gives true, a found or current version
  // false.
  std::vector<std::pair<std::string, bool>> toasts;
  // The delays in seconds after which the check asked to be polled again.
  std::vector<double> repaints;
  // Keeping a sender here keeps its check in flight. Sending through it plays the worker's answer,
  // and destroying it plays a worker that died.
  std::vector<UpdateChannel::Sender> workers;
  bool can_start = true;
  // The callbacks capture this, so the fake has to outlive the host it returns and must not be
  // moved meanwhile.
  UpdateHost host() {
    return UpdateHost{[this] { return clock; },
                      [this](std::string t, bool e) { toasts.emplace_back(std::move(t), e); },
                      [this](double s) { repaints.push_back(s); },
                      [this](UpdateChannel::Sender s) {
                        // Returning false drops the sender with the parameter, as happens when no
                        // thread can be started.
                        if (!can_start) return false;
                        workers.push_back(std::move(s));
                        return true;
                      }};
  }
};

// The Spanish note has blanks around it to test the trimming, and the English one is empty to test
// a missing note.
Release release(const std::string& version) { return Release{version, 1, "https://h/a", {"  nota \n", ""}}; }

// The expectations take 1.2.2 as the running version. 1.2.10 counts as newer since 10 > 2 as
// numbers, though it would sort first as text. An answer that is not newer clears a held release,
// even 9.9, whereas a failure leaves it alone. Toasts appear for manual checks only.
TEST(UpdatePoll, OutcomesOfManualAndAutomaticChecks) {
  const uint8_t en = i18n::ENGLISH;
  struct Case {
    const char* what;
    bool manual;
    UpdateOutcome outcome;
    bool held_before;
    std::optional<std::string> held_after;  // version of the release held afterwards
    std::vector<std::pair<std::string, bool>> toasts;
  } cases[] = {
      {"newer, manual", true, release("1.2.10"), false, "1.2.10",
       {{i18n::tr_args(en, "update.found", {"1.2.10"}), false}}},
      {"newer, automatic", false, release("2"), false, "2", {}},
      {"same version removes a held release", true, release("1.2.2"), true, std::nullopt,
       {{i18n::tr_args(en, "update.latest", {"1.2.2"}), false}}},
      {"pre-release of the same version is not newer", false, release("1.2.2-rc1"), true, std::nullopt, {}},
      {"failure keeps a held release", true, UpdateFailure::Network, true, "9.9",
       {{std::string(i18n::tr(en, "update.failed")), true}}},
      {"automatic failure is silent", false, UpdateFailure::Server, false, std::nullopt, {}},
  };
  for (const Case& c : cases) {
    FakeUpdateHost fake;
    UpdateHost host = fake.host();
    UpdateCheck check;
    if (c.held_before) check.update_release = release("9.9");
    if (c.manual)
      check.check_now(host);
    else
      check.start_update_check(host);
    ASSERT_EQ(fake.workers.size(), 1u) << c.what;
    // Automatic checks are off in this poll, yet it still serves a check in flight. With no
    // message waiting it must change nothing.
    check.poll_update_check(host, false, en);
    EXPECT_TRUE(check.update_rx) << c.what << ": still in flight before the answer";
    fake.workers[0].send(c.outcome);
    check.poll_update_check(host, false, en);
    EXPECT_FALSE(check.update_rx) << c.what;
    EXPECT_FALSE(check.update_manual) << c.what;
    EXPECT_EQ(check.update_release ? std::optional(check.update_release->version) : std::nullopt, c.held_after)
        << c.what;
    EXPECT_EQ(fake.toasts, c.toasts) << c.what;
  }
}

// The commands start no second worker but turn the running automatic check into a manual one. That
// is why the answer, which would otherwise be silent, gives a toast, and just one for two
// commands.
TEST(UpdatePoll, CommandsWhileInFlightStartOneCheckAndGiveOneToast) {
  FakeUpdateHost fake;
  UpdateHost host = fake.host();
  UpdateCheck check;
  check.start_update_check(host);  // automatic
  check.check_now(host);
  check.check_now(host);
  EXPECT_EQ(fake.workers.size(), 1u);
  fake.workers[0].send(release("1.2.2"));
  check.poll_update_check(host, false, i18n::ENGLISH);
  EXPECT_EQ(fake.toasts.size(), 1u);
}

TEST(UpdatePoll, WorkerEndingWithoutAnswerReturnsToIdleQuietly) {
  FakeUpdateHost fake;
  UpdateHost host = fake.host();
  UpdateCheck check;
  check.check_now(host);
  // Destroying the last sender closes the channel, which the next poll must tell apart from a
  // channel that is merely still empty.
  fake.workers.clear();  // the sender goes away without a message
  check.poll_update_check(host, false, i18n::ENGLISH);
  EXPECT_FALSE(check.update_rx);
  // Unlike after an answer, the manual flag stays set here.
  EXPECT_TRUE(check.update_manual);
  EXPECT_TRUE(fake.toasts.empty());
}

// The first poll with checks enabled only notes the time, 1000, and asks for a repaint in 10
// seconds. The check starts at 1010, and from then on the daily wait counts from that start.
TEST(UpdatePoll, AutomaticScheduleTenSecondsThenDaily) {
  FakeUpdateHost fake;
  UpdateHost host = fake.host();
  UpdateCheck check;
  // Off: nothing is scheduled, a held release keeps its button.
  check.update_release = release("3");
  check.poll_update_check(host, false, i18n::ENGLISH);
  EXPECT_FALSE(check.update_due_since);
  EXPECT_TRUE(check.update_release);

  check.poll_update_check(host, true, i18n::ENGLISH);
  EXPECT_EQ(check.update_due_since, 1000.0);
  // Comparing the whole vector also shows that the earlier poll, with checks off, asked for no
  // repaint.
  EXPECT_EQ(fake.repaints, std::vector<double>{10.0});
  fake.clock = 1009.9;
  check.poll_update_check(host, true, i18n::ENGLISH);
  EXPECT_TRUE(fake.workers.empty());
  fake.clock = 1010.0;
  check.poll_update_check(host, true, i18n::ENGLISH);
  ASSERT_EQ(fake.workers.size(), 1u);
  EXPECT_EQ(check.update_last_started, 1010.0);
  EXPECT_EQ(fake.repaints.back(), 86400.0);

  // The failure is taken by the next poll, so from there the check is idle and only the daily wait
  // holds back a new worker. A failure does not shorten that wait.
  fake.workers[0].send(UpdateFailure::Network);
  // 86399.5 seconds count as 86399, one short of a day; at exactly 86400 the second worker starts.
  fake.clock = 1010.0 + 86399.5;
  check.poll_update_check(host, true, i18n::ENGLISH);
  EXPECT_EQ(fake.workers.size(), 1u) << "a day counts whole seconds";
  EXPECT_TRUE(fake.toasts.empty());
  fake.clock = 1010.0 + 86400.0;
  check.poll_update_check(host, true, i18n::ENGLISH);
  EXPECT_EQ(fake.workers.size(), 2u);
}

TEST(UpdatePoll, WorkerThatCannotStartWaitsForTheNextDay) {
  FakeUpdateHost fake;
  fake.can_start = false;
  UpdateHost host = fake.host();
  UpdateCheck check;
  check.check_now(host);
  EXPECT_FALSE(check.update_rx);
  // The start time is recorded even though no worker ran. At clock 2000 only 1000 of the 86400
  // seconds have passed, so the poll starts nothing although a worker could now run.
  EXPECT_EQ(check.update_last_started, 1000.0);
  fake.can_start = true;
  fake.clock = 2000.0;
  check.poll_update_check(host, true, i18n::ENGLISH);
  EXPECT_TRUE(fake.workers.empty());
}

TEST(UpdatePoll, RealWorkerThreadAnswersOverTheChannel) {
  LocalHttps server;
  if (!server.ok()) GTEST_SKIP() << "no local https server";
  server.put("downloads_latest-windows.json",
             R"({"version":"1.2.10","published":5,"download":")" + server.base() + R"(/k.exe"})");
  const std::string url = server.base() + "/downloads/latest-windows.json";
  // The worker may still be finishing when the test ends: what it touches is shared with it.
  auto wakes = std::make_shared<std::atomic<int>>(0);
  FakeUpdateHost fake;
  UpdateHost host = fake.host();
  // Capturing by reference is enough here, as this callback runs inside check_now while the test's
  // locals exist. The wake callback runs on the worker thread and so holds its own share of the
  // counter.
  host.start_worker = [&](UpdateChannel::Sender s) {
    return start_update_worker(std::move(s), url, updates::FetchSettings{server.ca(), 5.0}, [wakes] { ++*wakes; });
  };
  UpdateCheck check;
  check.check_now(host);
  // At most 500 rounds of 10 ms, about five seconds, so a lost answer fails the test and does not
  // hang it.
  for (int i = 0; i < 500 && check.update_rx; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    check.poll_update_check(host, false, i18n::ENGLISH);
  }
  ASSERT_TRUE(check.update_release);
  EXPECT_EQ(check.update_release->version, "1.2.10");
  // The worker sends first and wakes afterwards, so the release can be here before the counter has
  // moved; checking at once would fail now and then.
  for (int i = 0; i < 500 && wakes->load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(wakes->load(), 1) << "the worker wakes the interface once, after sending";
}

TEST(UpdateButton, TooltipPutsTrimmedNotesOfTheLanguageFirst) {
  const Release r = release("1.3");
  const std::string tip_es(i18n::tr(i18n::SPANISH, "update.bar.tip"));
  const std::string tip_en(i18n::tr(i18n::ENGLISH, "update.bar.tip"));
  EXPECT_EQ(update_button_tooltip(r, i18n::SPANISH), "nota\n\n" + tip_es);
  // An empty English note leaves the hint alone: the Spanish note is not used in its place.
  EXPECT_EQ(update_button_tooltip(r, i18n::ENGLISH), tip_en);
  EXPECT_EQ(update_button_label(r, i18n::ENGLISH), "\xee\x88\x8c  " + i18n::tr_args(i18n::ENGLISH, "update.bar", {"1.3"}));
  // Without this line, the comparisons above would also hold if the lookup gave "?" on both sides.
  EXPECT_NE(tip_en, "?");
}

}  // namespace

// The update button shows the notes of the language over the hint, and its link opens only on the manifest's host.
TEST(UpdateButton, TooltipAndLink) {
  Release r;
  r.version = "1.3.0";
  // A note of nothing but white space counts as no note, so no blank lines precede the hint.
  r.notes.en = "  \n ";
  EXPECT_EQ(update_button_tooltip(r, i18n::ENGLISH), i18n::tr(i18n::ENGLISH, "update.bar.tip"));
  r.notes.es = " Más rápido. ";
  EXPECT_EQ(update_button_tooltip(r, i18n::SPANISH),
            "Más rápido.\n\n" + std::string(i18n::tr(i18n::SPANISH, "update.bar.tip")));
  // The real manifest address, so the accepted link below has to name the host in this constant.
  const std::string manifest = updates::MANIFEST_URL;
  // Upper-case letters in the link's host make no difference, and its path need not match the
  // manifest's.
  EXPECT_TRUE(updates::link_allowed("https://WWW.kestrava.app/dl/setup.exe", manifest));
  // The right host is not enough: without https the link is refused.
  EXPECT_FALSE(updates::link_allowed("http://www.kestrava.app/dl/setup.exe", manifest));
  EXPECT_FALSE(updates::link_allowed("https://evil.example/setup.exe", manifest));
  EXPECT_FALSE(updates::link_allowed("https:///setup.exe", manifest));
}
