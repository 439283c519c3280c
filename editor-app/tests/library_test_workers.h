#pragma once
// The library's workers replaced by the test: the browser sends its chores and reads its replies on channels
// whose far ends the test holds, and no thread runs behind them.
#include <memory>

#include "features/library/library_browser.h"

struct LibraryWorkerEnds {
  library::ChoreChannel::Receiver chores;  // what the browser asked of the workers
  library::ReplyChannel::Sender replies;   // what the test answers in their place
};

inline LibraryWorkerEnds install_test_workers(LibraryBrowser& b) {
  auto workers = std::make_unique<library::LibraryWorkers>();
  auto [chore_tx, chore_rx] = library::ChoreChannel::make();
  auto [reply_tx, reply_rx] = library::ReplyChannel::make();
  workers->chores = std::move(chore_tx);
  workers->replies = std::move(reply_rx);
  workers->thumb_load = std::make_shared<library::ThumbLoadRequests>();
  workers->thumb_make = std::make_shared<library::ThumbMakeRequests>();
  b.workers = std::move(workers);
  return {std::move(chore_rx), std::move(reply_tx)};
}
