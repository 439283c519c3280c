#pragma once
// The interface side of the job "white balance": asking for it, collecting its answer, and what an answer does
// to the document it was asked for.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "document/develop_jobs.h"
#include "document/session.h"

// An answer with the request it belongs to.
struct WbArrival {
  WbPending asked;
  WbOutcome outcome;
};

enum class WbStart : uint8_t {
  Answered,  // an Auto answer remembered for the photo: `answer` holds it, no job ran
  Same,      // equal to the pending request: nothing started
  Started,   // the job runs; an earlier pending request is forgotten
  Waiting,   // the photo is not decoded yet: its decode was asked for ("raw.wb.wait")
  NotRaw,    // the layer is no raw layer holding pixels
};
struct WbAsk {
  WbStart start = WbStart::NotRaw;
  std::optional<WbArrival> answer;
};

// Asks for the white of the layer (of the document with that identity). `lens` maps a Pick's point through the
// development's lens correction; Auto does not use it.
WbAsk request_white_balance(DevelopJobs& jobs, uint64_t document, const Layer& layer, const WbRequest& request,
                            const LensCorrect& lens, const JobNotify& wake);

// The pending request's answer once it has come (a job ended without one answers failed, reason 255); a
// successful Auto answer is remembered for its photo.
std::optional<WbArrival> poll_white_balance(WhiteBalanceRequests& requests);

// What an answer does: nothing, when the document or its active layer is another, or the layer's white changed
// since; a toast for a failed Pick; else the layer's development with that white, as one undo step.
struct WbVerdict {
  enum class Kind : uint8_t { Drop, Toast, Apply } kind = Kind::Drop;
  std::string text_key;  // the toast's, or the undo step's label
  Develop develop;       // Apply: the layer's new development
  uint64_t layer_id = 0;
};
WbVerdict judge_white_balance(const WbArrival& arrival, uint64_t document, const Document& doc);

// The layer's development replaced in the document and its reduced copy, as one undo step under the label.
bool apply_layer_develop(Session& session, uint64_t layer_id, const Develop& develop, const std::string& label);
