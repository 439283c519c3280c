#include "document/develop_jobs.h"

#include <utility>

void DecodeChannel::send(std::shared_ptr<const DecodedRaw> decoded) {
  std::lock_guard<std::mutex> g(lock_);
  if (!message_) message_ = std::move(decoded);
}

void DecodeChannel::close() {
  std::lock_guard<std::mutex> g(lock_);
  closed_ = true;
}

DecodeChannel::Poll DecodeChannel::poll(std::shared_ptr<const DecodedRaw>& out) {
  std::lock_guard<std::mutex> g(lock_);
  if (message_) {
    out = std::move(*message_);
    message_.reset();
    closed_ = true;  // one message per job
    return Poll::Message;
  }
  return closed_ ? Poll::Disconnected : Poll::Empty;
}

bool decode_request_matches(const DecodeRequest& entry, const std::shared_ptr<const RawSource>& source, DecodeKind kind) {
  if (!source || entry.identity != reinterpret_cast<uint64_t>(source.get())) return false;
  const auto alive = entry.source.lock();
  return alive && alive == source && decode_kinds_match(kind, entry.kind);
}

namespace {

// The sending end: closes the channel however the job ends, so a job that dies without a message reads as a
// failed decode rather than one still running.
struct DecodeSender {
  std::shared_ptr<DecodeChannel> channel;
  explicit DecodeSender(std::shared_ptr<DecodeChannel> c) : channel(std::move(c)) {}
  DecodeSender(const DecodeSender&) = delete;
  DecodeSender& operator=(const DecodeSender&) = delete;
  ~DecodeSender() { channel->close(); }
};

}  // namespace

void DevelopJobs::start_raw_job(const RawLayer& layer, const JobNotify& notify) {
  const std::shared_ptr<const RawSource>& source = layer.source;
  if (!source) return;
  if (decode) return;  // one decode at a time; the scheduler asks again later
  const DecodeKind kind = decode_kind_for(layer.develop);
  for (const DecodeRequest& e : waiting)
    if (decode_request_matches(e, source, kind)) return;
  for (const auto* list : {&in_flight, &carried})
    for (const InFlightDecode& e : *list)
      if (decode_request_matches(e.request, source, kind)) return;
  const DecodeRequest request{DecodeKind{kind.choice, 3}, source, reinterpret_cast<uint64_t>(source.get())};
  if (!source->bytes && !source->present) {
    waiting.push_back(request);
    return;
  }
  if (!spawn || !decode_steps) return;
  auto channel = std::make_shared<DecodeChannel>();
  auto sender = std::make_shared<DecodeSender>(channel);
  std::shared_ptr<const RawJobSteps> steps = decode_steps;
  const DecodeKind job_kind = request.kind;
  // The job holds the source strongly for its whole run; this record keeps only the weak reference.
  spawn("raw", [sender, source, steps, job_kind, notify]() mutable {
    sender->channel->send(raw_decode_job_body(*source, job_kind, *steps));
    sender.reset();
    notify();
  });
  decode = DecodeSlot{request, std::move(channel)};
}
