/*
 * Keeps the books on raw decodes: the one running, those waited for, those that cannot be made,
 * and the finished ones held for reuse. start_raw_job fills the single decode slot unless a list
 * already answers the request. Finished decodes enter through retire or adopt_decode, both by way
 * of hold_decode, which limits how many stay. Scaled copies live only beside a held full decode.
 * Entries refer to their source weakly, so prune_dead can drop those whose source is gone.
 */
#include "document/develop_jobs.h"

#include "raster/raster_hash.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>
#include <utility>

// The address is the quick test, but a freed source's address can be reused, so the weak pointer
// must also lock to this very source. The wanted kind goes first into decode_kinds_match, the
// entry's kind second.
bool decode_request_matches(const DecodeRequest& entry, const std::shared_ptr<const RawSource>& source, DecodeKind kind) {
  if (!source || entry.identity != reinterpret_cast<uint64_t>(source.get())) return false;
  const auto alive = entry.source.lock();
  return alive && alive == source && decode_kinds_match(kind, entry.kind);
}

using DecodeSender = OneMessageSender<std::shared_ptr<const DecodedRaw>>;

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
  // The lists above are searched with the layer's own kind, while the request itself always
  // carries 3 beside the choice.
  const DecodeRequest request{DecodeKind{kind.choice, 3}, source, reinterpret_cast<uint64_t>(source.get())};
  // Such an entry goes on waiting but not on requested, so decode_never_comes is true for it.
  // While it stays listed, may_develop refuses the layer and later calls return early.
  if (!source->bytes && !source->present) {
    waiting.push_back(request);
    return;
  }
  // Nothing has been recorded at this point, so a later call can try again.
  if (!spawn || !decode_steps) return;
  auto channel = std::make_shared<DecodeChannel>();
  auto sender = std::make_shared<DecodeSender>(channel);
  // The job takes its own share of the steps and captures no pointer to this object.
  std::shared_ptr<const RawJobSteps> steps = decode_steps;
  const DecodeKind job_kind = request.kind;
  // The job holds the source strongly for its whole run; this record keeps only the weak reference.
  spawn("raw", [sender, source, steps, job_kind, notify]() mutable {
    // The result is sent before notify runs, so whoever is woken finds the message already in the
    // channel.
    sender->channel->send(raw_decode_job_body(*source, job_kind, *steps));
    sender.reset();
    notify();
  });
  decode = DecodeSlot{request, std::move(channel)};
}

// Tells whether developing the layer is worth trying: it needs pixels and a raw source, no entry
// that blocks its decode, and a key that has not failed before. A decode need not be held yet.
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

// Newest keys stand in front. A full list is first cut to FAILED_KEYS_KEPT - 1, which drops the
// oldest at the back. A known key keeps its place and gives false.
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

// Clears the source out of all the lists, scaled copies included. The decode slot is not touched,
// so a job already running carries on.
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
  std::erase_if(scaled, [&](const ScaledDecode& e) { return same(e.request); });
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
  // The wait ends even when a matching decode is already held; in that case the held one stays and
  // the new one is dropped.
  forget_awaited(layer);
  if (find_decoded(layer)) return;
  hold_decode(carried, request_of(layer), std::move(decoded));
}

// Enters the request on both lists: waiting keeps start_raw_job from decoding it, and requested
// marks that the decode is expected from elsewhere. A request already waiting leaves both lists as
// they are.
void DevelopJobs::await_decode(const RawLayer& layer) {
  if (!layer.source) return;
  const DecodeKind kind = decode_kind_for(layer.develop);
  for (const DecodeRequest& e : waiting)
    if (decode_request_matches(e, layer.source, kind)) return;
  waiting.push_back(request_of(layer));
  requested.push_back(request_of(layer));
}

void DevelopJobs::forget_awaited(const RawLayer& layer) {
  if (!layer.source) return;
  const DecodeKind kind = decode_kind_for(layer.develop);
  const auto same = [&](const DecodeRequest& e) { return decode_request_matches(e, layer.source, kind); };
  std::erase_if(waiting, same);
  std::erase_if(requested, same);
}

// True without a source, for an undecodable request, or for one that waits without being
// requested. After await_decode adds a request it is on both lists, so the answer is false unless
// it is also undecodable.
bool DevelopJobs::decode_never_comes(const RawLayer& layer) const {
  if (!layer.source) return true;
  const DecodeKind kind = decode_kind_for(layer.develop);
  const auto names = [&](const std::vector<DecodeRequest>& list) {
    return std::any_of(list.begin(), list.end(),
                       [&](const DecodeRequest& e) { return decode_request_matches(e, layer.source, kind); });
  };
  return names(undecodable) || (names(waiting) && !names(requested));
}

bool raw_layers_await_decode(std::span<const DecodeRequest> entries, const Document& d) {
  if (entries.empty()) return false;
  for (const Layer& l : d.layers) {
    const RasterRgba16* px = l.pixels();
    if (!l.raw || !px || !l.raw->source) continue;
    // A layer whose pixels already match its current settings needs no decode, so it does not
    // count as waiting.
    if (develop_key(*l.raw, d.mode, d.space, px->width, px->height) == l.raw->developed_key) continue;
    const DecodeKind kind = decode_kind_for(l.raw->develop);
    for (const DecodeRequest& e : entries)
      if (decode_request_matches(e, l.raw->source, kind)) return true;
  }
  return false;
}

std::shared_ptr<const DecodedRaw> DevelopJobs::find_decoded(const RawLayer& raw) const {
  const DecodeKind kind = decode_kind_for(raw.develop);
  for (const auto* list : {&in_flight, &carried})
    for (const InFlightDecode& e : *list)
      if (e.decoded && decode_request_matches(e.request, raw.source, kind)) return e.decoded;
  return nullptr;
}

namespace {

// Whether the entry's source has no strong owner left (or was never there).
bool dead(const DecodeRequest& e) { return e.source.expired(); }

uint64_t scaled_side_of(uint64_t side, float scale) {
  const float v = std::round(static_cast<float>(side) * scale);
  return v >= 1.0f ? static_cast<uint64_t>(v) : 1;
}

}  // namespace

void DevelopJobs::prune_dead() {
  std::erase_if(in_flight, [](const InFlightDecode& e) { return dead(e.request); });
  std::erase_if(carried, [](const InFlightDecode& e) { return dead(e.request); });
  std::erase_if(scaled, [](const ScaledDecode& e) { return dead(e.request); });
  std::erase_if(waiting, dead);
  std::erase_if(requested, dead);
  std::erase_if(undecodable, dead);
}

void DevelopJobs::retire(DecodeRequest request, std::shared_ptr<const DecodedRaw> decoded) {
  hold_decode(in_flight, std::move(request), std::move(decoded));
}

// Adds a decode to the given list, one of in_flight and carried, and keeps both within
// DECODES_KEPT together.
void DevelopJobs::hold_decode(std::vector<InFlightDecode>& list, DecodeRequest request,
                              std::shared_ptr<const DecodedRaw> decoded) {
  // Dead entries go first so that they do not use up places and push out live decodes.
  prune_dead();
  const std::shared_ptr<const RawSource> source = request.source.lock();
  if (!source || !decoded) return;
  const DecodeKind kind = request.kind;
  const auto same = [&](const InFlightDecode& e) { return decode_request_matches(e.request, source, kind); };
  // Both lists are cleared of a match, so a decode moves between them instead of being held twice.
  std::erase_if(in_flight, same);
  std::erase_if(carried, same);
  list.push_back(InFlightDecode{std::move(request), std::move(decoded)});
  // The open's decodes count with the jobs' own; the oldest go first, with every smaller copy of them.
  while (in_flight.size() + carried.size() > DECODES_KEPT) {
    // The oldest carried entry goes first; in_flight gives one up only when carried is empty.
    std::vector<InFlightDecode>& from = carried.empty() ? in_flight : carried;
    const InFlightDecode gone = std::move(from.front());
    from.erase(from.begin());
    // If the source died since the pruning, this is null and matches nothing; its scaled copies
    // then stay until a later pruning or keep_scaled removes them.
    const auto gone_source = gone.request.source.lock();
    std::erase_if(scaled, [&](const ScaledDecode& e) {
      return decode_request_matches(e.request, gone_source, gone.request.kind);
    });
  }
}

// Keeps a scaled copy only while its full decode is held, since hold_decode drops the two
// together. An entry with the same size, dust flag and matching request is replaced.
void DevelopJobs::keep_scaled(const RawLayer& layer, uint64_t width, uint64_t height, bool dust,
                              std::shared_ptr<const std::vector<Rgb>> pixels) {
  if (!pixels || !find_decoded(layer)) return;
  const DecodeKind kind = decode_kind_for(layer.develop);
  std::erase_if(scaled, [&](const ScaledDecode& e) {
    return dead(e.request) || (e.dust == dust && e.width == width && e.height == height &&
                               decode_request_matches(e.request, layer.source, kind));
  });
  scaled.push_back(ScaledDecode{request_of(layer), width, height, dust, std::move(pixels)});
}

// Gives the full decode and, if one was kept, its copy at this scale. The size must match exactly:
// 6000 x 4000 at 0.5 finds only a 3000 x 2000 copy, so copies must be kept with sides rounded as
// scaled_side_of does. Without the full decode both results stay empty.
DevelopedInputs DevelopJobs::find_developed_raw(const RawLayer& layer, float scale) const {
  DevelopedInputs out;
  out.decoded = find_decoded(layer);
  if (!out.decoded) return out;
  const uint64_t w = scaled_side_of(out.decoded->width, scale), h = scaled_side_of(out.decoded->height, scale);
  const DecodeKind kind = decode_kind_for(layer.develop);
  for (const ScaledDecode& e : scaled)
    if (e.width == w && e.height == h && e.dust == layer.develop.dust &&
        decode_request_matches(e.request, layer.source, kind))
      out.scaled = e.pixels;
  return out;
}

uint64_t DevelopJobs::held_light_bytes() const {
  // Several entries can share one buffer, so each address is counted once.
  std::unordered_set<const void*> seen;
  uint64_t bytes = 0;
  for (const std::vector<InFlightDecode>* list : {&in_flight, &carried})
    for (const InFlightDecode& e : *list) {
      if (!e.decoded || !seen.insert(e.decoded.get()).second) continue;
      // A decode of 1,000,000 pixels counts 6,000,000 bytes in the 16-bit form and 12,000,000
      // otherwise.
      const uint64_t per_pixel = std::holds_alternative<LinearPixelsU16>(e.decoded->pixels) ? 6 : 12;
      bytes += e.decoded->pixel_count() * per_pixel;
    }
  for (const ScaledDecode& e : scaled)
    if (e.pixels && seen.insert(e.pixels.get()).second) bytes += e.pixels->size() * 12;
  return bytes;
}

// Newest first and cut like failed_keys, but the list is not searched for the key beforehand.
void DevelopJobs::remember_failed_part_key(uint64_t key) {
  if (failed_part_keys.size() >= FAILED_KEYS_KEPT) failed_part_keys.resize(FAILED_KEYS_KEPT - 1);
  failed_part_keys.insert(failed_part_keys.begin(), key);
}

// Hashes the layer's pixel size and its raw geometry edits in order. The develop settings do not
// enter, so changing only those leaves the hash as it was.
uint64_t develop_request_hash(std::span<const Layer> layers, size_t index) {
  KV_CHECK(index < layers.size(), "develop request of a layer out of range");
  const Layer& layer = layers[index];
  std::vector<uint8_t> bytes;
  const auto u64 = [&](uint64_t v) {
    // Writes the lowest byte first whatever the machine's byte order: 258 becomes 2, 1 and six
    // zeros.
    for (int i = 0; i < 8; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  if (const RasterRgba16* px = layer.pixels()) {
    // The leading 1 or 0 keeps a layer with pixels apart from one without.
    u64(1);
    u64(px->width);
    u64(px->height);
  } else {
    u64(0);
  }
  if (layer.raw)
    for (const GeomOp& op : layer.raw->geometry) {
      const std::string text = op.to_text();
      bytes.insert(bytes.end(), text.begin(), text.end());
      // The end mark keeps edits apart: without it the texts "ab", "c" and "a", "bc" would give
      // the same bytes. 0xFF does not occur in valid UTF-8.
      bytes.push_back(0xFF);
    }
  return raster_detail::siphash13(bytes.data(), bytes.size());
}

// The copied entries share the decoded pixels and keep them alive, but still hold their sources
// weakly. Entries with a dead source are passed over, not erased.
std::vector<InFlightDecode> DevelopJobs::decoded_images() const {
  std::vector<InFlightDecode> out;
  for (const auto* list : {&in_flight, &carried})
    for (const InFlightDecode& e : *list)
      if (e.decoded && !e.request.source.expired()) out.push_back(e);
  return out;
}
