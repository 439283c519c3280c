#pragma once
// The interface thread's record of one background analysis of a raw photo (its haze, previews of the
// black-and-white kinds, a mask's coverage): the running job and its one-message channel, the last result kept
// with the source it was made for, and the key of the last job that ended without one.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "develop/one_message.h"
#include "develop/raw_budget.h"
#include "develop/rawlayer.h"

// A raw source as the analyses name it: its decode kind, a weak reference and its identity (its record's
// address). It never keeps the source alive, and an entry whose source is gone matches nothing.
struct AnalysisSource {
  DecodeKind kind;
  std::weak_ptr<const RawSource> source;
  uint64_t identity = 0;

  static AnalysisSource of(const RawLayer& layer) {
    return {DecodeKind{decode_kind_for(layer.develop).choice, 3}, layer.source,
            reinterpret_cast<uint64_t>(layer.source.get())};
  }
  bool matches(const AnalysisSource& other) const {
    const auto alive = source.lock();
    return alive && identity == other.identity && alive == other.source.lock() && decode_kinds_match(other.kind, kind);
  }
};

// One message from the job: the result for its key, or none after a failure.
template <class T>
struct AnalysisMessage {
  uint64_t key = 0;
  std::shared_ptr<const T> result;
};

template <class T>
using AnalysisChannel = OneMessage<AnalysisMessage<T>>;
template <class T>
using AnalysisSender = OneMessageSender<AnalysisMessage<T>>;

template <class T>
struct AnalysisSlot {
  struct Held {
    AnalysisSource source;
    uint64_t index = 0;  // which analysis of the source (a mask's place), 0 where there is one
    uint64_t key = 0;
    std::shared_ptr<const T> result;
  };
  struct Running {
    AnalysisSource source;
    uint64_t index = 0;
    std::shared_ptr<AnalysisChannel<T>> receiver;
  };
  std::optional<Held> held;
  std::optional<Running> running;
  // A job that ended without a result is not started again for the same key: the callers ask every frame and
  // a job repaints when it ends, so a lasting failure would otherwise start a thread on every frame.
  std::optional<uint64_t> failed_key;

  // Takes in the running job's message once it has come: a result replaces the held one (unless its source
  // is gone meanwhile), a failure remembers its key; a channel closed without a message only ends the job.
  void collect() {
    if (!running) return;
    AnalysisMessage<T> m;
    const auto polled = running->receiver->poll(m);
    if (polled == AnalysisChannel<T>::Poll::Empty) return;
    if (polled == AnalysisChannel<T>::Poll::Message) {
      if (!m.result) {
        failed_key = m.key;
      } else if (!running->source.source.expired()) {
        held = Held{std::move(running->source), running->index, m.key, std::move(m.result)};
      }
    }
    running.reset();
  }

  // The held result when it belongs to this source and index.
  std::shared_ptr<const T> held_for(const AnalysisSource& source, uint64_t index) const {
    if (held && held->index == index && held->source.matches(source)) return held->result;
    return nullptr;
  }

  struct Ask {
    std::shared_ptr<const T> answer;  // current or stale; the caller compares keys
    bool start = false;               // no job runs and none is known to fail for this key
  };
  // What to answer for this source, index and key, after collecting the running job's message.
  Ask ask(const AnalysisSource& source, uint64_t index, uint64_t key) {
    collect();
    std::shared_ptr<const T> mine = held_for(source, index);
    if (mine && (held->key == key || running)) return {mine, false};
    if (running) return {nullptr, false};
    return {mine, !(failed_key && *failed_key == key)};
  }

  // Records a job started for this source and index and gives the channel it answers through.
  std::shared_ptr<AnalysisChannel<T>> begin(const AnalysisSource& source, uint64_t index) {
    auto channel = std::make_shared<AnalysisChannel<T>>();
    running = Running{source, index, channel};
    return channel;
  }
};
