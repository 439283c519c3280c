#pragma once
// The application's bookkeeping of raw development work, touched only on the UI thread: the decode job of a raw
// layer's source and its slot, the requests waiting for their file bytes, the decodes in flight and carried, and
// the black-and-white frame job. Worker threads answer through channels that the UI thread polls.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "develop/analysis_jobs.h"
#include "develop/analysis_slot.h"
#include "develop/bw_frame.h"
#include "develop/decoded_raw.h"
#include "develop/raw_budget.h"
#include "develop/raw_job.h"
#include "develop/rawlayer.h"
#include "document/document.h"
#include "document/white_balance_record.h"

// One message, the decoded photo or none after a failure, from the decode job to its slot.
using DecodeChannel = OneMessage<std::shared_ptr<const DecodedRaw>>;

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

// A smaller copy of a held decode, for previews at one size.
struct ScaledDecode {
  DecodeRequest request;
  uint64_t width = 0, height = 0;
  bool dust = false;
  std::shared_ptr<const std::vector<Rgb>> pixels;
};
struct DevelopedInputs {
  std::shared_ptr<const DecodedRaw> decoded;
  std::shared_ptr<const std::vector<Rgb>> scaled;
};

struct DevelopJobs {
  // Starts a boxed job once on a new thread of that name; a failure to start drops the job.
  std::function<void(const std::string& name, std::function<void()> job)> spawn;
  // The decoders, which sit above this layer, handed in by the application.
  std::shared_ptr<const RawJobSteps> decode_steps;

  std::optional<DecodeSlot> decode;
  std::vector<DecodeRequest> waiting;
  // The decodes made elsewhere that are on their way (await_decode), kept until they come or are known not to;
  // the frame drawing asks raw_layers_await_decode of them for work still pending.
  std::vector<DecodeRequest> requested;
  std::vector<InFlightDecode> in_flight;
  std::vector<InFlightDecode> carried;
  BwJobSlot bw;
  // Sources whose decode ended without a photo: not decoded again while they live (or until forgotten).
  std::vector<DecodeRequest> undecodable;
  // Development keys whose development ended without pixels, newest first (see remember_failed_key).
  std::vector<uint64_t> failed_keys;

  // The analyses of the active raw photo (jobs "haze", "black and white types" and "mask"): their bodies, handed
  // in by the application, and each one's running job and last result (see document/analysis_start.h).
  std::shared_ptr<const AnalysisSteps> analysis_steps;
  AnalysisSlot<HazeView> haze;
  AnalysisSlot<BwTypePreviews> bw_types;
  AnalysisSlot<MaskCoverage> mask;
  // The job "white balance": its pending request and the remembered Auto answers (document/white_balance_requests.h).
  WhiteBalanceRequests white_balance;
  // The decoded photo held for the layer's source with the layer's decode kind, or none.
  std::shared_ptr<const DecodedRaw> find_decoded(const RawLayer& raw) const;

  // Smaller copies of held decodes made for previews, by source, size and dust setting; they leave with their
  // decode.
  std::vector<ScaledDecode> scaled;
  // Development keys whose on-screen part failed, newest first, at most 16 (a key here is never tried again).
  std::vector<uint64_t> failed_part_keys;
  // A finished decode joins the held ones (replacing one of the same source and kind, at the end); past two, the
  // oldest goes with its smaller copies. Nothing is kept for a source gone meanwhile.
  void retire(DecodeRequest request, std::shared_ptr<const DecodedRaw> decoded);
  // The same for a list of its own (the decodes of the jobs, or the open's); the two together hold at most two.
  void hold_decode(std::vector<InFlightDecode>& list, DecodeRequest request, std::shared_ptr<const DecodedRaw> decoded);
  // A smaller copy of the layer's held decode (none is kept without the decode).
  void keep_scaled(const RawLayer& layer, uint64_t width, uint64_t height, bool dust,
                   std::shared_ptr<const std::vector<Rgb>> pixels);
  // The layer's held decode and its copy for a scale (rounded, at least 1 x 1, of the layer's dust setting).
  DevelopedInputs find_developed_raw(const RawLayer& layer, float scale) const;
  void remember_failed_part_key(uint64_t key);
  // Bytes of the linear pictures held by these caches, each counted once: 12 a pixel of a float photo or of a
  // smaller copy, 6 of a 16-bit photo.
  uint64_t held_light_bytes() const;
  // Drops every entry of a source gone from every list.
  void prune_dead();

  // Starts the decode job "raw" of the layer's source, or queues the request while its bytes are not at hand;
  // does nothing while a decode runs, for a source that could not be decoded, or when an equal request is
  // already known.
  void start_raw_job(const RawLayer& layer, const JobNotify& notify);
  // Whether the layer at the index may start a development with this key: a raw layer holding pixels, with a
  // source that is neither undecodable nor waiting for its bytes, and a key that has not failed lately. A
  // running job for the same layer does not make it false.
  bool may_develop(std::span<const Layer> layers, size_t index, uint64_t key) const;
  // A development that ended without pixels: its key is refused from now on, until 16 newer failed keys have
  // pushed it out (a setting change gives the layer another key, so it is tried again then). True when the key
  // was new to the list.
  bool remember_failed_key(uint64_t key);
  // A decode that ended without a photo: the source (with that decode kind) is not decoded again.
  void remember_undecodable(DecodeRequest request);
  // A decode made elsewhere (the open's) joins the decodes held for the layer's source, so its developments
  // start from it instead of decoding the file again. Nothing when one of that kind is already held.
  void adopt_decode(const RawLayer& layer, std::shared_ptr<const DecodedRaw> decoded);
  // A decode made elsewhere is on its way for the layer's source: meanwhile no decode job starts for it and its
  // developments wait, until adopt_decode brings it or forget_awaited says none will come.
  void await_decode(const RawLayer& layer);
  void forget_awaited(const RawLayer& layer);
  // Forgets everything known about the layer's source, whatever its decode kind: its requests, decodes and
  // failed decodes. The slots and the failed keys are kept.
  void cancel_source(const RawLayer& layer);
  // Whether no decode of the layer's photo will come while things stay as they are: no source, a decode of it
  // failed, or it waits for bytes that nothing is bringing (unlike a decode awaited from an open).
  bool decode_never_comes(const RawLayer& layer) const;
  // The decodes held now (in flight, then carried), for work on other threads that develops from them.
  std::vector<InFlightDecode> decoded_images() const;
};

// How many failed development keys are kept; the oldest falls out when one more fails.
inline constexpr size_t FAILED_KEYS_KEPT = 16;
// How many decoded photos are held: they are large (full sensor size, floating point).
inline constexpr size_t DECODES_KEPT = 2;

// Identifies what an on-screen part is developed for: whether the layer holds pixels and their size, and the
// raw layer's geometry edits. The index must be in range.
uint64_t develop_request_hash(std::span<const Layer> layers, size_t index);

// Whether a raw layer of the document shows a development older than its settings and waits for one of these
// decodes: work still pending although no development may start yet.
bool raw_layers_await_decode(std::span<const DecodeRequest> entries, const Document& document);

// An entry names the source (alive, this very one, same identity) with a matching decode kind.
bool decode_request_matches(const DecodeRequest& entry, const std::shared_ptr<const RawSource>& source, DecodeKind kind);
