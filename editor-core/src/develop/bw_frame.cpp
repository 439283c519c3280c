/*
 * Runs the black-and-white frame job for one slot: each call first collects what the running job
 * left in its channel, then hands out the held frame or starts a new job. The job works on copies
 * of the settings and shares only the channel with the slot, under the channel's lock. A held
 * frame made for older settings of the same source is still returned while a newer one is on its
 * way.
 */
#include "develop/bw_frame.h"

#include <utility>

#include "develop/prepared.h"
#include "raster/raster_hash.h"

uint64_t bw_job_key(uint64_t identity, const Develop& develop) {
  const PreparedDevelop p = prepare_develop(develop);
  Develop d = p.get();
  // A default part replaces whatever is there, so the controls cannot change the text that is
  // hashed.
  d.bw = Bw{};
  std::string b;
  for (int i = 0; i < 8; ++i) b += static_cast<char>(identity >> (8 * i));
  b += d.to_text();
  b += '\xFF';
  return raster_detail::siphash13(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

namespace {

// The job's end of the channel: closed however the job ends, so a job dropped by a spawn that could not start
// its thread reads as ended instead of running for ever.
struct BwSender {
  std::shared_ptr<BwChannel> channel;
  explicit BwSender(std::shared_ptr<BwChannel> c) : channel(std::move(c)) {}
  BwSender(const BwSender&) = delete;
  BwSender& operator=(const BwSender&) = delete;
  ~BwSender() {
    std::lock_guard<std::mutex> g(channel->lock);
    channel->closed = true;
  }
};

// The identity is an address, which a new source can reuse once the old one is freed; the weak
// reference fails to lock in that case, so the old frame cannot match.
bool matches(const std::weak_ptr<const RawSource>& weak, uint64_t identity, const DecodeKind& kind,
             const std::shared_ptr<const RawSource>& source, const DecodeKind& wanted) {
  const auto s = weak.lock();
  return s && s == source && identity == reinterpret_cast<uint64_t>(source.get()) && decode_kinds_match(wanted, kind);
}

}  // namespace

std::shared_ptr<const BwFrameResult> start_bw_job(BwJobSlot& slot, const RawLayer& layer, const BwJobHost& host) {
  const std::shared_ptr<const RawSource>& source = layer.source;
  const DecodeKind kind = decode_kind_for(layer.develop);
  if (!layer.develop.bw || !source) return nullptr;
  const uint64_t identity = reinterpret_cast<uint64_t>(source.get());
  const uint64_t key = bw_job_key(identity, layer.develop);
  if (slot.receiver) {
    std::optional<BwFrameMessage> msg;
    bool closed;
    {
      // Message and closed flag are read under one lock, so closed without a message means that
      // none will come.
      std::lock_guard<std::mutex> g(slot.receiver->lock);
      msg = std::move(slot.receiver->message);
      slot.receiver->message.reset();
      closed = slot.receiver->closed;
    }
    if (msg) {
      if (msg->pixels) {
        auto r = std::make_shared<BwFrameResult>();
        r->pixels = std::make_shared<const std::vector<std::array<float, 3>>>(std::move(*msg->pixels));
        r->key = msg->key;
        r->width = msg->width;
        r->height = msg->height;
        slot.last_frame = std::move(r);
        // The frame belongs to the source the job was started for, which may no longer be the
        // source of the layer asked about now.
        slot.last_kind = slot.running_kind;
        slot.last_source = slot.running_source;
        slot.last_identity = slot.running_identity;
        slot.failed_key.reset();
      } else {
        slot.failed_key = msg->key;
      }
      slot.receiver.reset();
    } else if (closed) {
      slot.receiver.reset();
    }
  }
  const bool running = slot.receiver != nullptr;
  std::shared_ptr<const BwFrameResult> stale;
  if (slot.last_frame && matches(slot.last_source, slot.last_identity, slot.last_kind, source, kind)) {
    // A running job also ends the call here with the stale frame, so a slot never has two jobs at
    // once.
    if (slot.last_frame->key == key || running) return slot.last_frame;
    stale = slot.last_frame;
  } else if (running) {
    return nullptr;
  }
  if (running) return stale;
  // A job that ended without pixels is not started again for the same key: a lasting failure would otherwise
  // start a thread and its GPU work on every repaint.
  if (slot.failed_key && *slot.failed_key == key) return stale;
  // Without a decoded photo nothing starts and no failure is recorded, so the next call tries
  // again.
  auto decoded = host.decoded ? host.decoded(source, kind) : nullptr;
  if (!decoded) return stale;
  auto channel = std::make_shared<BwChannel>();
  ShotInfo shot = layer.shot;
  Develop develop = layer.develop;
  auto frame = host.frame;
  auto notify = host.notify;
  // Shared because std::function needs a copyable callable and the sender cannot be copied; the
  // channel closes when the last holder lets go.
  auto sender = std::make_shared<BwSender>(channel);
  host.spawn([sender, shot, develop, decoded, frame, notify, key]() mutable {
    BwFrameMessage m;
    m.key = key;
    const PreparedDevelop p = prepare_develop(develop);
    // If any of these conditions fails, the message leaves without pixels and the slot records its
    // key as failed.
    if (p->bw && !p->scan && frame) {
      auto f = frame(*decoded, shot, p.get());
      if (f) {
        m.width = f->width;
        m.height = f->height;
        m.pixels = std::move(f->pixels);
      }
    }
    {
      std::lock_guard<std::mutex> g(sender->channel->lock);
      sender->channel->message = std::move(m);
    }
    // The message is already posted, so a caller woken by notify finds it.
    sender.reset();
    if (notify) notify();
  });
  // The job may have ended by now; its message waits in the channel for the next call.
  slot.running_kind = kind;
  slot.running_source = source;
  slot.running_identity = identity;
  slot.receiver = channel;
  return stale;
}
