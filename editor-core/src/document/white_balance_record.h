#pragma once
// The interface's record of the job "white balance": the one pending request with its answer's channel, and
// the Auto answers remembered per photo and decode.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "develop/analysis_slot.h"
#include "develop/whitebalance.h"

struct WbPending {
  WbRequest request;
  uint64_t document = 0;
  uint64_t layer_id = 0;
  float temperature = 0, tint = 0;  // the layer's, when asked: an answer to other settings is not applied
  AnalysisSource source;            // the photo and its decode, held weakly
  std::shared_ptr<AnalysisChannel<WbOutcome>> receiver;
};

struct WbRemembered {
  AnalysisSource source;  // the decode kind tells apart the processes that decode the photo differently
  WbOutcome answer;
};

struct WhiteBalanceRequests {
  std::optional<WbPending> pending;
  std::vector<WbRemembered> remembered;
};

