// The channels that carry a worker's result to the interface ask the window for a frame at both ends: the result
// handed over (or the worker's end without one) wakes the sleeping frame loop, and the result taken asks for the
// frame after, which draws it. Nothing else asks: an empty poll, or a send nobody listens to any more.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "composite/one_message_channel.h"
#include "develop/one_message.h"
#include "io/oneshot.h"
#include "platform/repaint_hook.h"

namespace {

std::atomic<int> g_asked{0};

// The hook is the process's one; a test process that made an App first has the window's in its place.
bool counting_hook() {
  static const bool mine = platform::set_repaint_hook([] { g_asked.fetch_add(1); });
  return mine;
}

// What one channel type does, step by step, for the table below.
struct Ends {
  std::function<void()> send;     // from a worker thread
  std::function<void()> drop;     // the worker's end goes, with or without a message
  std::function<bool()> take;     // a poll of the interface: whether it took a message
  std::function<void()> forget;   // the interface lets go of its end
};

struct OneShotEnds {
  std::optional<io::OneShot<std::string>::Sender> tx;
  std::optional<io::OneShot<std::string>::Receiver> rx;
  OneShotEnds() {
    auto [s, r] = io::OneShot<std::string>::make();
    tx.emplace(std::move(s));
    rx.emplace(std::move(r));
  }
  Ends ends() {
    return {[this] { tx->send("done"); }, [this] { tx.reset(); }, [this] { return rx->try_recv().has_value(); },
            [this] { rx.reset(); }};
  }
};

template <class Channel, class Message>
struct OneMessageEnds {
  std::shared_ptr<Channel> channel = std::make_shared<Channel>();
  Ends ends() {
    return {[c = channel] { c->send(Message("done")); }, [c = channel] { c->close(); },
            [c = channel] {
              if constexpr (std::is_same_v<Channel, OneMessage<std::string>>) {
                std::string out;
                return c->poll(out) == Channel::Poll::Message;
              } else {
                std::optional<std::string> out;
                return c->poll(out) == Channel::Poll::Message;
              }
            },
            [] {}};
  }
};

using OneMessageString = OneMessageEnds<OneMessage<std::string>, std::string>;
using OneMessageChannelString = OneMessageEnds<OneMessageChannel<std::string>, std::string>;

// Runs `step` on a thread of its own, as a worker does, and gives the frames it asked for.
int asked_by_worker(const std::function<void()>& step) {
  const int before = g_asked.load();
  std::thread(step).join();
  return g_asked.load() - before;
}
int asked_by(const std::function<void()>& step) {
  const int before = g_asked.load();
  step();
  return g_asked.load() - before;
}

template <class Channel>
void check_channel(const char* name) {
  SCOPED_TRACE(name);
  {
    // A result: one wake when it is handed over, none for a poll before, one more when it is taken.
    Channel c;
    Ends e = c.ends();
    EXPECT_EQ(asked_by([&] { EXPECT_FALSE(e.take()); }), 0) << "an empty poll asked for a frame";
    EXPECT_EQ(asked_by_worker(e.send), 1) << "the result handed over woke nothing";
    EXPECT_EQ(asked_by_worker(e.drop), 0) << "the end after a result woke again";
    EXPECT_EQ(asked_by([&] { EXPECT_TRUE(e.take()); }), 1) << "the result taken asked for no frame to show it";
    EXPECT_EQ(asked_by([&] { EXPECT_FALSE(e.take()); }), 0);
  }
  {
    // A worker that ends without a result: the interface learns it in the frame its end wakes.
    Channel c;
    Ends e = c.ends();
    EXPECT_EQ(asked_by_worker(e.drop), 1) << "a worker that ended with nothing woke nothing";
  }
}

TEST(HandoverWakes, EveryChannelToTheInterfaceWakesOnDeliveryAndAsksAFrameWhenTaken) {
  if (!counting_hook()) GTEST_SKIP() << "the window's hook is installed in this process";
  check_channel<OneShotEnds>("one-shot");
  check_channel<OneMessageString>("one message");
  check_channel<OneMessageChannelString>("one-message channel");
}

TEST(HandoverWakes, AResultNobodyWaitsForWakesNothing) {
  if (!counting_hook()) GTEST_SKIP() << "the window's hook is installed in this process";
  OneShotEnds c;
  Ends e = c.ends();
  e.forget();
  EXPECT_EQ(asked_by_worker(e.send), 0);
  EXPECT_EQ(asked_by_worker(e.drop), 0);
}

}  // namespace
