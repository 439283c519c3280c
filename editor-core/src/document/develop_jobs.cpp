#include "document/develop_jobs.h"

#include <algorithm>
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
  for (const auto* list : {&waiting, &undecodable})
    for (const DecodeRequest& e : *list)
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

bool DevelopJobs::may_develop(std::span<const Layer> layers, size_t index, uint64_t key) const {
  if (index >= layers.size()) return false;
  const Layer& layer = layers[index];
  if (!layer.raw || !layer.is_pixels()) return false;
  const std::shared_ptr<const RawSource>& source = layer.raw->source;
  // Without a source there is nothing to decode, so nothing to develop from.
  if (!source) return false;
  const DecodeKind kind = decode_kind_for(layer.raw->develop);
  for (const auto* list : {&undecodable, &waiting})
    for (const DecodeRequest& e : *list)
      if (decode_request_matches(e, source, kind)) return false;
  return std::find(failed_keys.begin(), failed_keys.end(), key) == failed_keys.end();
}

bool DevelopJobs::remember_failed_key(uint64_t key) {
  if (std::find(failed_keys.begin(), failed_keys.end(), key) != failed_keys.end()) return false;
  if (failed_keys.size() >= FAILED_KEYS_KEPT) failed_keys.resize(FAILED_KEYS_KEPT - 1);
  failed_keys.insert(failed_keys.begin(), key);
  return true;
}

void DevelopJobs::remember_undecodable(DecodeRequest request) {
  const auto source = request.source.lock();
  if (!source) return;  // a source gone meanwhile needs no memory
  for (const DecodeRequest& e : undecodable)
    if (decode_request_matches(e, source, request.kind)) return;
  undecodable.push_back(std::move(request));
}

void DevelopJobs::cancel_source(const RawLayer& layer) {
  const std::shared_ptr<const RawSource>& source = layer.source;
  if (!source) return;
  const uint64_t identity = reinterpret_cast<uint64_t>(source.get());
  // The very source, whatever the decode kind; an entry of a dead source at the same address is not it.
  const auto same = [&](const DecodeRequest& e) { return e.identity == identity && e.source.lock() == source; };
  const auto same_decode = [&](const InFlightDecode& e) { return same(e.request); };
  std::erase_if(waiting, same);
  std::erase_if(requested, same);
  std::erase_if(undecodable, same);
  std::erase_if(in_flight, same_decode);
  std::erase_if(carried, same_decode);
}

namespace {

// Keyed as the decode job keys its request: the layer's kind at quality 3, the source's identity its address.
DecodeRequest request_of(const RawLayer& layer) {
  return DecodeRequest{DecodeKind{decode_kind_for(layer.develop).choice, 3}, layer.source,
                       reinterpret_cast<uint64_t>(layer.source.get())};
}

}  // namespace

void DevelopJobs::adopt_decode(const RawLayer& layer, std::shared_ptr<const DecodedRaw> decoded) {
  if (!layer.source || !decoded) return;
  forget_awaited(layer);
  const DecodeKind kind = decode_kind_for(layer.develop);
  for (const auto* list : {&in_flight, &carried})
    for (const InFlightDecode& e : *list)
      if (e.decoded && decode_request_matches(e.request, layer.source, kind)) return;
  carried.push_back(InFlightDecode{request_of(layer), std::move(decoded)});
}

void DevelopJobs::await_decode(const RawLayer& layer) {
  if (!layer.source) return;
  const DecodeKind kind = decode_kind_for(layer.develop);
  for (const DecodeRequest& e : waiting)
    if (decode_request_matches(e, layer.source, kind)) return;
  waiting.push_back(request_of(layer));
}

void DevelopJobs::forget_awaited(const RawLayer& layer) {
  if (!layer.source) return;
  const DecodeKind kind = decode_kind_for(layer.develop);
  std::erase_if(waiting, [&](const DecodeRequest& e) { return decode_request_matches(e, layer.source, kind); });
}

std::shared_ptr<const DecodedRaw> DevelopJobs::find_decoded(const RawLayer& raw) const {
  const DecodeKind kind = decode_kind_for(raw.develop);
  for (const auto* list : {&in_flight, &carried})
    for (const InFlightDecode& e : *list)
      if (e.decoded && decode_request_matches(e.request, raw.source, kind)) return e.decoded;
  return nullptr;
}
