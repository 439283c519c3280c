#include <gtest/gtest.h>

#include <thread>

#include "document/develop_jobs.h"
#include "support/raw_job_fakes.h"

namespace {

// Every decode the jobs ask for is counted and must be at the default quality.
std::shared_ptr<const RawJobSteps> fake_steps(bool fail, int* decodes = nullptr) {
  return fake_raw_steps(fail, [decodes](const DecodeKind& kind) {
    if (decodes) ++*decodes;
    EXPECT_EQ(kind.quality, 3u);
  });
}

struct Harness {
  DevelopJobs jobs;
  std::vector<std::pair<std::string, std::function<void()>>> started;
  int repaints = 0;
  JobNotify notify{[this] { ++repaints; }};
  explicit Harness(std::shared_ptr<const RawJobSteps> steps) {
    jobs.decode_steps = std::move(steps);
    jobs.spawn = [this](const std::string& name, std::function<void()> job) { started.emplace_back(name, std::move(job)); };
  }
};

RawLayer layer_of(std::shared_ptr<const RawSource> source, uint32_t process = 1) {
  RawLayer l;
  l.source = std::move(source);
  l.develop.process = static_cast<uint8_t>(process);
  return l;
}

}  // namespace

// A source with its bytes at hand is decoded by one job "raw"; the slot holds the request until the job's one
// message has come, and the repaint is asked for after it was sent.
TEST(DevelopJobs, StartsOneDecodeAndCollectsItsPhoto) {
  Harness h(fake_steps(false));
  auto source = held_source();
  const RawLayer layer = layer_of(source, 2);
  h.jobs.start_raw_job(layer, h.notify);
  ASSERT_EQ(h.started.size(), 1u);
  EXPECT_EQ(h.started[0].first, "raw");
  ASSERT_TRUE(h.jobs.decode);
  EXPECT_EQ(h.jobs.decode->request.kind, (DecodeKind{0, 3}));
  EXPECT_EQ(h.jobs.decode->request.identity, reinterpret_cast<uint64_t>(source.get()));
  std::shared_ptr<const DecodedRaw> got;
  EXPECT_EQ(h.jobs.decode->receiver->poll(got), DecodeChannel::Poll::Empty);

  // While the slot is taken nothing else starts, not even another source's decode.
  h.jobs.start_raw_job(layer_of(held_source()), h.notify);
  EXPECT_EQ(h.started.size(), 1u);

  std::thread worker(std::move(h.started[0].second));
  worker.join();
  EXPECT_EQ(h.repaints, 1);
  ASSERT_EQ(h.jobs.decode->receiver->poll(got), DecodeChannel::Poll::Message);
  ASSERT_NE(got, nullptr);
  EXPECT_EQ(got->width, 8u);
  EXPECT_EQ(got->pixel_count(), 64u);
  EXPECT_EQ(h.jobs.decode->receiver->poll(got), DecodeChannel::Poll::Disconnected);
}

// A failed decode answers with no photo; a job dropped by a spawn that could not start a thread leaves a channel
// that reads as ended, never as a decode still running.
TEST(DevelopJobs, FailedOrDroppedJobsEndTheirChannel) {
  {
    int decodes = 0;
    Harness h(fake_steps(true, &decodes));
    h.jobs.start_raw_job(layer_of(held_source()), h.notify);
    ASSERT_EQ(h.started.size(), 1u);
    h.started[0].second();
    EXPECT_EQ(decodes, 1);
    std::shared_ptr<const DecodedRaw> got = std::make_shared<const DecodedRaw>();
    ASSERT_EQ(h.jobs.decode->receiver->poll(got), DecodeChannel::Poll::Message);
    EXPECT_EQ(got, nullptr);
  }
  {
    Harness h(fake_steps(false));
    h.jobs.spawn = [](const std::string&, std::function<void()>) {};  // the thread could not start
    h.jobs.start_raw_job(layer_of(held_source()), h.notify);
    ASSERT_TRUE(h.jobs.decode);
    std::shared_ptr<const DecodedRaw> got;
    EXPECT_EQ(h.jobs.decode->receiver->poll(got), DecodeChannel::Poll::Disconnected);
    EXPECT_EQ(h.repaints, 0);
  }
}

// A source whose bytes are neither held nor known to be on disk waits, once, instead of starting a job.
TEST(DevelopJobs, SourceWithoutBytesWaits) {
  Harness h(fake_steps(false));
  auto s = std::make_shared<RawSource>();
  s->path = "/nowhere/photo.dng";
  const RawLayer layer = layer_of(s);
  h.jobs.start_raw_job(layer, h.notify);
  h.jobs.start_raw_job(layer, h.notify);
  EXPECT_TRUE(h.started.empty());
  EXPECT_FALSE(h.jobs.decode);
  ASSERT_EQ(h.jobs.waiting.size(), 1u);
  EXPECT_EQ(h.jobs.waiting[0].kind, (DecodeKind{2, 3}));

  // Known to be on disk: the job starts.
  auto on_disk = std::make_shared<RawSource>(*s);
  on_disk->present = true;
  h.jobs.start_raw_job(layer_of(on_disk), h.notify);
  EXPECT_EQ(h.started.size(), 1u);
}

// Requests already in flight or carried end the call when they name this very source with a matching kind;
// an entry of another source, of a source that is gone, or of another kind does not.
TEST(DevelopJobs, EqualRequestsAreNotStartedTwice) {
  auto source = held_source();
  auto other = held_source();
  std::weak_ptr<const RawSource> gone;
  uint64_t gone_identity = 0;
  {
    auto g = held_source();
    gone = g;
    gone_identity = reinterpret_cast<uint64_t>(g.get());
  }
  const uint64_t id = reinterpret_cast<uint64_t>(source.get());
  struct Case {
    const char* what;
    DecodeRequest entry;
    bool carried;
    uint32_t process;  // of the layer: 0/1 choice 2, 2 choice 0, 3 choice 1
    bool starts;
  };
  const Case cases[] = {
      {"same source, choice 2 at quality 3", {{2, 3}, source, id}, false, 1, false},
      {"carried, same source", {{2, 3}, source, id}, true, 0, false},
      {"choice 2 at another quality", {{2, 1}, source, id}, false, 1, true},
      {"choice 1 matches by choice alone", {{1, 0}, source, id}, false, 3, false},
      {"another choice", {{0, 3}, source, id}, false, 3, true},
      {"another source", {{2, 3}, other, reinterpret_cast<uint64_t>(other.get())}, false, 1, true},
      {"identity of another source", {{2, 3}, source, id + 8}, false, 1, true},
      {"a source that is gone", {{2, 3}, gone, gone_identity}, false, 1, true},
  };
  for (const Case& c : cases) {
    Harness h(fake_steps(false));
    (c.carried ? h.jobs.carried : h.jobs.in_flight).push_back(InFlightDecode{c.entry, nullptr});
    h.jobs.start_raw_job(layer_of(source, c.process), h.notify);
    EXPECT_EQ(!h.started.empty(), c.starts) << c.what;
  }
}

namespace {

Layer raw_pixel_layer(std::shared_ptr<const RawSource> source, uint32_t process = 1) {
  Layer l;
  l.kind = RasterRgba16::filled_rgba16(4, 4, Rgba16{100, 200, 300, 65535});
  l.raw = layer_of(std::move(source), process);
  return l;
}

DecodeRequest request_for(const std::shared_ptr<const RawSource>& source, uint32_t process) {
  Develop d;
  d.process = static_cast<uint8_t>(process);
  return DecodeRequest{DecodeKind{decode_kind_for(d).choice, 3}, source, reinterpret_cast<uint64_t>(source.get())};
}

}  // namespace

// Which layers may start a development: raw layers holding pixels, with a source that can still be decoded and is
// not waiting for its bytes, and a key that has not failed. Failed decodes count per decode kind.
TEST(DevelopJobs, MayDevelop) {
  auto source = held_source();
  auto other = held_source();
  auto bytes_not_at_hand = std::make_shared<RawSource>();
  bytes_not_at_hand->path = "/nowhere/photo.dng";
  const std::shared_ptr<const RawSource> waiting_source = bytes_not_at_hand;

  std::vector<Layer> layers;
  layers.push_back(raw_pixel_layer(source));            // 0: process 1, decode choice 2
  layers.push_back(raw_pixel_layer(source, 2));         // 1: same source, decode choice 0
  layers.push_back(raw_pixel_layer(other));             // 2: another source
  layers.push_back(raw_pixel_layer(waiting_source));    // 3: bytes not at hand
  layers.push_back(raw_pixel_layer(nullptr));           // 4: no source at all
  Layer plain;
  plain.kind = RasterRgba16::filled_rgba16(4, 4, Rgba16{});
  layers.push_back(plain);                              // 5: not raw
  Layer raw_group = raw_pixel_layer(source);
  raw_group.kind = Group{};
  layers.push_back(raw_group);                          // 6: raw state but no pixels
  layers.push_back(raw_pixel_layer(source, 0));         // 7: same source, process 0 also decodes with choice 2

  Harness h(fake_steps(false));
  h.jobs.start_raw_job(*layers[3].raw, h.notify);  // queued: its bytes are not at hand
  ASSERT_EQ(h.jobs.waiting.size(), 1u);
  h.jobs.remember_undecodable(request_for(source, 1));
  h.jobs.remember_failed_key(77);

  struct Case {
    const char* what;
    size_t index;
    uint64_t key;
    bool may;
  };
  const Case cases[] = {
      {"undecodable source, new key", 0, 5, false},
      {"same source, decode of another kind", 1, 5, true},
      {"another decode kind, failed key", 1, 77, false},
      {"same source, a process sharing the failed decode", 7, 5, false},
      {"another source", 2, 5, true},
      {"another source, failed key", 2, 77, false},
      {"source waiting for its bytes", 3, 5, false},
      {"no source", 4, 5, false},
      {"not a raw layer", 5, 5, false},
      {"raw layer without pixels", 6, 5, false},
      {"index past the end", 8, 5, false},
  };
  for (const Case& c : cases) EXPECT_EQ(h.jobs.may_develop(layers, c.index, c.key), c.may) << c.what;

  // A running decode of the layer's source does not make it false.
  h.jobs.start_raw_job(*layers[2].raw, h.notify);
  ASSERT_TRUE(h.jobs.decode);
  EXPECT_TRUE(h.jobs.may_develop(layers, 2, 5));
}

// Failed keys: newest first, a key already there is not added again, and a key is refused until 16 newer
// failures have pushed it out.
TEST(DevelopJobs, FailedKeysKeepTheSixteenNewest) {
  DevelopJobs jobs;
  std::vector<Layer> layers{raw_pixel_layer(held_source())};
  EXPECT_TRUE(jobs.remember_failed_key(1000));
  EXPECT_FALSE(jobs.remember_failed_key(1000));
  EXPECT_EQ(jobs.failed_keys, std::vector<uint64_t>{1000});
  for (uint64_t k = 1; k <= 15; ++k) EXPECT_TRUE(jobs.remember_failed_key(k));
  EXPECT_EQ(jobs.failed_keys.size(), 16u);
  EXPECT_FALSE(jobs.may_develop(layers, 0, 1000)) << "still among the 16";
  // An old key failing again changes nothing, not even its place.
  EXPECT_FALSE(jobs.remember_failed_key(1000));
  EXPECT_EQ(jobs.failed_keys.back(), 1000u);
  EXPECT_TRUE(jobs.remember_failed_key(16));
  EXPECT_TRUE(jobs.may_develop(layers, 0, 1000)) << "pushed out by the 16th newer failure";
  for (uint64_t k = 17; k <= 19; ++k) jobs.remember_failed_key(k);
  std::vector<uint64_t> newest;
  for (uint64_t k = 19; k >= 4; --k) newest.push_back(k);
  EXPECT_EQ(jobs.failed_keys, newest) << "after 20 different failed keys, the 16 newest, newest first";
}

// A source whose decode failed is not decoded again; forgetting the source (or a layer with another source)
// makes it developable again. Forgetting takes every entry of that very source and no other.
TEST(DevelopJobs, FailedDecodesAreRememberedUntilTheSourceIsForgotten) {
  Harness h(fake_steps(false));
  auto source = held_source();
  auto other = held_source();
  std::vector<Layer> layers{raw_pixel_layer(source)};
  h.jobs.remember_undecodable(request_for(source, 1));
  h.jobs.remember_undecodable(request_for(source, 1));
  EXPECT_EQ(h.jobs.undecodable.size(), 1u) << "one entry per source and kind";
  h.jobs.start_raw_job(*layers[0].raw, h.notify);
  EXPECT_TRUE(h.started.empty()) << "a failed decode is not tried again";

  h.jobs.in_flight.push_back(InFlightDecode{request_for(source, 3), nullptr});
  h.jobs.in_flight.push_back(InFlightDecode{request_for(other, 1), nullptr});
  h.jobs.remember_undecodable(request_for(other, 1));
  h.jobs.cancel_source(*layers[0].raw);
  EXPECT_TRUE(h.jobs.may_develop(layers, 0, 5));
  ASSERT_EQ(h.jobs.in_flight.size(), 1u);
  EXPECT_EQ(h.jobs.in_flight[0].request.identity, reinterpret_cast<uint64_t>(other.get()));
  ASSERT_EQ(h.jobs.undecodable.size(), 1u);
  h.jobs.start_raw_job(*layers[0].raw, h.notify);
  EXPECT_EQ(h.started.size(), 1u);

  // A source that is gone is not remembered.
  DecodeRequest gone_request;
  {
    auto g = held_source();
    gone_request = request_for(g, 1);
  }
  h.jobs.remember_undecodable(gone_request);
  EXPECT_EQ(h.jobs.undecodable.size(), 1u);
}

// The open's decodes: one in hand joins the held decodes; one on its way keeps the jobs from decoding the file
// again and the developments waiting, until it comes or is known not to.
TEST(DevelopJobs, TheOpensDecodeIsHeldOrAwaited) {
  Harness h(fake_steps(false));
  const RawLayer layer = layer_of(held_source(), 4);
  Layer pixels;
  pixels.raw = layer;
  const std::vector<Layer> layers{pixels};

  h.jobs.await_decode(layer);
  h.jobs.start_raw_job(layer, h.notify);
  EXPECT_TRUE(h.started.empty()) << "no second decode while the open's is on its way";
  EXPECT_FALSE(h.jobs.may_develop(layers, 0, 1));

  auto decoded = std::make_shared<DecodedRaw>();
  h.jobs.adopt_decode(layer, decoded);
  EXPECT_TRUE(h.jobs.waiting.empty());
  EXPECT_TRUE(h.jobs.may_develop(layers, 0, 1));
  ASSERT_EQ(h.jobs.carried.size(), 1u);
  EXPECT_EQ(h.jobs.carried[0].decoded, decoded);
  EXPECT_TRUE(decode_request_matches(h.jobs.carried[0].request, layer.source, decode_kind_for(layer.develop)));
  // Adopted twice: still one.
  h.jobs.adopt_decode(layer, std::make_shared<DecodedRaw>());
  EXPECT_EQ(h.jobs.carried.size(), 1u);

  // None will come: the jobs decode the file themselves.
  const RawLayer other = layer_of(held_source(), 4);
  h.jobs.await_decode(other);
  h.jobs.forget_awaited(other);
  h.jobs.start_raw_job(other, h.notify);
  EXPECT_EQ(h.started.size(), 1u);
}

// Work still pending for the frame drawing: a stale raw layer whose photo's decode was asked for elsewhere and
// is on its way, of the layer's own decode kind and that very (live) source; a layer showing its current
// development, another kind or another source does not count, nor does an awaited decode once it came.
TEST(DevelopJobs, LayersAwaitingTheirDecode) {
  Harness h(fake_steps(false));
  auto source = held_source();
  Document d;
  d.width = d.height = 4;
  d.layers.push_back(raw_pixel_layer(source, 1));
  const auto current = [&](const Layer& l) { return develop_key(*l.raw, d.mode, d.space, 4, 4); };

  EXPECT_FALSE(raw_layers_await_decode(h.jobs.requested, d)) << "nothing asked for";
  h.jobs.await_decode(*d.layers[0].raw);
  ASSERT_EQ(h.jobs.requested.size(), 1u);
  EXPECT_TRUE(raw_layers_await_decode(h.jobs.requested, d));

  struct Case {
    const char* what;
    std::function<void(Document&)> change;
    bool awaits;
  };
  const Case cases[] = {
      {"stale layer of that source and kind", [](Document&) {}, true},
      {"shows its current development", [&](Document& x) { x.layers[0].raw->developed_key = current(x.layers[0]); },
       false},
      {"another decode kind (process 2)", [](Document& x) { x.layers[0].raw->develop.process = 2; }, false},
      {"process 0 shares the decode of process 1", [](Document& x) { x.layers[0].raw->develop.process = 0; }, true},
      {"another source", [](Document& x) { x.layers[0].raw->source = held_source(); }, false},
      {"a layer without pixels", [](Document& x) { x.layers[0].kind = Group{}; }, false},
  };
  for (const Case& c : cases) {
    Document copy = d.clone();
    c.change(copy);
    EXPECT_EQ(raw_layers_await_decode(h.jobs.requested, copy), c.awaits) << c.what;
  }

  h.jobs.adopt_decode(*d.layers[0].raw, std::make_shared<DecodedRaw>());
  EXPECT_TRUE(h.jobs.requested.empty()) << "the decode came";
  EXPECT_FALSE(raw_layers_await_decode(h.jobs.requested, d));

  // A source with no bytes and no file waits, but nothing will bring it: not pending work.
  auto missing = std::make_shared<RawSource>();
  missing->path = "/nowhere/photo.dng";
  d.layers[0].raw->source = missing;
  h.jobs.start_raw_job(*d.layers[0].raw, h.notify);
  ASSERT_EQ(h.jobs.waiting.size(), 1u);
  EXPECT_FALSE(raw_layers_await_decode(h.jobs.requested, d));
}

// Whether a decode of the layer's photo can still come: not without a source, not after its decode failed, not
// while it waits for bytes nothing brings; an awaited decode and a photo never tried can.
TEST(DevelopJobs, DecodeNeverComes) {
  Harness h(fake_steps(false));
  auto missing = std::make_shared<RawSource>();
  missing->path = "/nowhere/photo.dng";
  const RawLayer never_tried = layer_of(held_source());
  const RawLayer awaited = layer_of(held_source());
  const RawLayer failed = layer_of(held_source());
  const RawLayer failed_other_kind = layer_of(failed.source, 2);
  const RawLayer no_bytes = layer_of(missing);
  h.jobs.await_decode(awaited);
  h.jobs.remember_undecodable(request_for(failed.source, 1));
  h.jobs.start_raw_job(no_bytes, h.notify);
  ASSERT_EQ(h.jobs.waiting.size(), 2u);
  struct Case {
    const char* what;
    const RawLayer& layer;
    bool never;
  };
  const RawLayer no_source = layer_of(nullptr);
  const Case cases[] = {
      {"never tried", never_tried, false},       {"awaited from the open", awaited, false},
      {"its decode failed", failed, true},       {"another decode kind of that photo", failed_other_kind, false},
      {"waits for bytes nothing brings", no_bytes, true}, {"no source", no_source, true},
  };
  for (const Case& c : cases) EXPECT_EQ(h.jobs.decode_never_comes(c.layer), c.never) << c.what;
}

namespace {

std::shared_ptr<const DecodedRaw> photo_of(uint64_t w, uint64_t h) {
  auto d = std::make_shared<DecodedRaw>();
  d->width = w;
  d->height = h;
  return d;
}

std::shared_ptr<const std::vector<Rgb>> copy_of(uint64_t w, uint64_t h) {
  return std::make_shared<const std::vector<Rgb>>(w * h, Rgb{0.5f, 0.5f, 0.5f});
}

}  // namespace

// What the caches hold is counted once per picture, by its sample type; evicted decodes and their copies leave
// the count.
TEST(DevelopJobs, HeldLightBytes) {
  Harness h(fake_steps(false));
  EXPECT_EQ(h.jobs.held_light_bytes(), 0u);
  auto a = held_source(), b = held_source(), c = held_source();
  const RawLayer la = layer_of(a);
  auto fa = std::make_shared<DecodedRaw>();
  fa->pixels = LinearPixelsF32{RgbPlane(400 * 300)};
  fa->width = 400, fa->height = 300;
  auto ub = std::make_shared<DecodedRaw>();
  ub->pixels = LinearPixelsU16{std::vector<Rgb16, huge_pages::LastingAllocator<Rgb16>>(200 * 100), 1.0f / 65535};
  ub->width = 200, ub->height = 100;
  h.jobs.retire(request_for(a, 1), fa);
  h.jobs.keep_scaled(la, 100, 75, false, copy_of(100, 75));
  h.jobs.retire(request_for(b, 1), ub);
  EXPECT_EQ(h.jobs.held_light_bytes(), 400u * 300 * 12 + 100 * 75 * 12 + 200 * 100 * 6);
  h.jobs.retire(request_for(c, 1), photo_of(60, 40));  // a goes with its copy; c holds no pixels
  EXPECT_EQ(h.jobs.held_light_bytes(), 200u * 100 * 6);
}

// At most two decodes are held: a third evicts the oldest with every smaller copy of it. Storing one again
// replaces it and makes it the newest; a decode for a photo closed meanwhile is not kept; each decode kind of
// one photo is a decode of its own (processes 0 and 1 share theirs).
TEST(DevelopJobs, DecodesKeptWithTheirScaledCopies) {
  Harness h(fake_steps(false));
  auto a = held_source(), b = held_source(), c = held_source();
  const RawLayer la = layer_of(a), lb = layer_of(b), lc = layer_of(c);
  const auto pa = photo_of(400, 300), pb = photo_of(200, 100), pc = photo_of(60, 40);
  h.jobs.retire(request_for(a, 1), pa);
  h.jobs.keep_scaled(la, 100, 75, false, copy_of(100, 75));
  h.jobs.keep_scaled(la, 100, 75, true, copy_of(100, 75));
  h.jobs.retire(request_for(b, 1), pb);
  h.jobs.keep_scaled(lb, 50, 25, false, copy_of(50, 25));
  EXPECT_EQ(h.jobs.scaled.size(), 3u);

  h.jobs.retire(request_for(a, 1), pa);  // a again: now the newest
  h.jobs.retire(request_for(c, 1), pc);  // b, the oldest, goes with its copy
  struct Case {
    const char* what;
    const RawLayer& layer;
    float scale;
    std::shared_ptr<const DecodedRaw> decoded;
    bool scaled;
  };
  RawLayer la_dust = la;
  la_dust.develop.dust = true;
  const Case cases[] = {
      {"kept, its copy at the scale", la, 0.25f, pa, true},
      {"kept, the copy of its dust setting", la_dust, 0.25f, pa, true},
      {"kept, no copy at that scale", la, 0.5f, pa, false},
      {"evicted with its copy", lb, 0.25f, nullptr, false},
      {"newest", lc, 1.0f, pc, false},
      {"another decode kind of a kept photo", layer_of(a, 2), 0.25f, nullptr, false},
      {"process 0 shares process 1's decode", layer_of(a, 0), 0.25f, pa, true},
  };
  for (const Case& k : cases) {
    const DevelopedInputs got = h.jobs.find_developed_raw(k.layer, k.scale);
    EXPECT_EQ(got.decoded, k.decoded) << k.what;
    EXPECT_EQ(got.scaled != nullptr, k.scaled) << k.what;
  }
  EXPECT_EQ(h.jobs.in_flight.size(), 2u);
  EXPECT_EQ(h.jobs.scaled.size(), 2u);

  // The same photo in another decode kind is one more decode: the oldest (a) goes.
  h.jobs.retire(request_for(c, 3), photo_of(60, 40));
  EXPECT_FALSE(h.jobs.find_developed_raw(la, 1).decoded);
  EXPECT_TRUE(h.jobs.scaled.empty());

  // Closed meanwhile: nothing is kept, nothing evicted.
  auto gone = held_source();
  const DecodeRequest late = request_for(gone, 1);
  gone.reset();
  h.jobs.retire(late, photo_of(8, 8));
  EXPECT_EQ(h.jobs.in_flight.size(), 2u);
  EXPECT_TRUE(h.jobs.find_developed_raw(lc, 1).decoded);
}

// A scale of 0 asks for a 1 x 1 copy, not an empty one; copies of a photo without a held decode are not kept,
// and forgetting a source forgets its copies.
TEST(DevelopJobs, ScaledCopiesFollowTheirDecode) {
  Harness h(fake_steps(false));
  auto a = held_source();
  const RawLayer la = layer_of(a);
  h.jobs.keep_scaled(la, 1, 1, false, copy_of(1, 1));
  EXPECT_TRUE(h.jobs.scaled.empty());
  h.jobs.retire(request_for(a, 1), photo_of(300, 200));
  h.jobs.keep_scaled(la, 1, 1, false, copy_of(1, 1));
  h.jobs.keep_scaled(la, 1, 1, false, copy_of(1, 1));  // replaces the equal one
  EXPECT_EQ(h.jobs.scaled.size(), 1u);
  EXPECT_TRUE(h.jobs.find_developed_raw(la, 0.0f).scaled);
  h.jobs.cancel_source(la);
  EXPECT_TRUE(h.jobs.scaled.empty());
  EXPECT_FALSE(h.jobs.find_developed_raw(la, 0.0f).decoded);
}

// The on-screen request's hash changes with the pixels' presence and size and with every geometry edit.
TEST(DevelopJobs, RequestHash) {
  std::vector<Layer> layers{raw_pixel_layer(held_source()), raw_pixel_layer(held_source())};
  layers[1].kind = Group{};
  const uint64_t base = develop_request_hash(layers, 0);
  EXPECT_NE(develop_request_hash(layers, 1), base) << "no pixels";
  EXPECT_EQ(develop_request_hash(layers, 0), base);
  GeomOp rotate;
  GeomOp shift;
  shift.kind = GeomOp::Kind::Shift;
  shift.dx = 3;
  struct Case {
    const char* what;
    std::function<void(Layer&)> change;
  };
  const Case cases[] = {
      {"larger raster", [](Layer& l) { l.kind = RasterRgba16::filled_rgba16(5, 4, Rgba16{}); }},
      {"a rotation", [&](Layer& l) { l.raw->geometry = {rotate}; }},
      {"a shift", [&](Layer& l) { l.raw->geometry = {shift}; }},
      {"both", [&](Layer& l) { l.raw->geometry = {rotate, shift}; }},
      {"both, the other order", [&](Layer& l) { l.raw->geometry = {shift, rotate}; }},
  };
  std::vector<uint64_t> seen{base, develop_request_hash(layers, 1)};
  for (const Case& c : cases) {
    std::vector<Layer> changed = layers;
    c.change(changed[0]);
    const uint64_t got = develop_request_hash(changed, 0);
    EXPECT_EQ(std::count(seen.begin(), seen.end(), got), 0) << c.what;
    seen.push_back(got);
  }
}

// A failed part's key is put in front every time, and only the 16 newest stay.
TEST(DevelopJobs, FailedPartKeys) {
  Harness h(fake_steps(false));
  for (uint64_t k = 1; k <= 20; ++k) h.jobs.remember_failed_part_key(k);
  h.jobs.remember_failed_part_key(20);
  ASSERT_EQ(h.jobs.failed_part_keys.size(), 16u);
  EXPECT_EQ(h.jobs.failed_part_keys[0], 20u);
  EXPECT_EQ(h.jobs.failed_part_keys[1], 20u);
  EXPECT_EQ(h.jobs.failed_part_keys.back(), 6u);
}
