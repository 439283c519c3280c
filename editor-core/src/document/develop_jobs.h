#pragma once
// The application's bookkeeping of raw development work, touched only on the UI thread: the decode job of a raw
// layer's source and its slot, the requests waiting for their file bytes, the decodes in flight and carried, and
// the black-and-white frame job. Worker threads answer through channels that the UI thread polls.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "develop/bw_frame.h"
#include "develop/decoded_raw.h"
#include "develop/raw_budget.h"
#include "develop/raw_job.h"
#include "develop/rawlayer.h"

// One message, the decoded photo or none after a failure, from the decode job to its slot.
class DecodeChannel {
 public:
  void send(std::shared_ptr<const DecodedRaw> decoded);
  // Called when the sending end is dropped; a channel closed without a message is a failed decode.
  void close();
  enum class Poll { Empty, Message, Disconnected };
  // Non-blocking: the message once it has come (moved out), else whether the job still runs.
  Poll poll(std::shared_ptr<const DecodedRaw>& out);

 private:
  std::mutex lock_;
  std::optional<std::shared_ptr<const DecodedRaw>> message_;
  bool closed_ = false;
};

// Asks the interface to repaint; a job calls it after sending its result.
struct JobNotify {
  std::function<void()> notify;
  void operator()() const {
    if (notify) notify();
  }
};

// A decode asked for: its kind and the source, held weakly, with the source's identity (its record's address).
struct DecodeRequest {
  DecodeKind kind;
  std::weak_ptr<const RawSource> source;
  uint64_t identity = 0;
};

// A decode held by a development in flight (or carried over); `decoded` is filled once the decode has finished.
struct InFlightDecode {
  DecodeRequest request;
  std::shared_ptr<const DecodedRaw> decoded;
};

struct DecodeSlot {
  DecodeRequest request;
  std::shared_ptr<DecodeChannel> receiver;
};

struct DevelopJobs {
  // Starts a boxed job once on a new thread of that name; a failure to start drops the job.
  std::function<void(const std::string& name, std::function<void()> job)> spawn;
  // The decoders, which sit above this layer, handed in by the application.
  std::shared_ptr<const RawJobSteps> decode_steps;

  std::optional<DecodeSlot> decode;
  std::vector<DecodeRequest> waiting;
  // Pushed together with `waiting` by the scheduler; the frame drawing reads it for pending work.
  std::vector<DecodeRequest> requested;
  std::vector<InFlightDecode> in_flight;
  std::vector<InFlightDecode> carried;
  BwJobSlot bw;

  // Starts the decode job "raw" of the layer's source, or queues the request while its bytes are not at hand;
  // does nothing while a decode runs or when an equal request is already known.
  void start_raw_job(const RawLayer& layer, const JobNotify& notify);
};

// An entry names the source (alive, this very one, same identity) with a matching decode kind.
bool decode_request_matches(const DecodeRequest& entry, const std::shared_ptr<const RawSource>& source, DecodeKind kind);
