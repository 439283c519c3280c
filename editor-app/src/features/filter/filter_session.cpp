/*
 * Holds the state of one open dialog from opening to end, and stops its background work when it
 * ends or is destroyed.
 */
#include "features/filter/filter_session.h"

#include <utility>

#include "host/open_document.h"
#include "host/services/documents/document_ops.h"

namespace filterui {

// A leftover layer id is dropped for Merged, so it cannot make the cached source look stale.
SourceKey source_key(const ApplyImageSettings& a) {
  return {a.source_doc, a.source, a.source == ApplySourceKind::Layer ? a.layer_id : 0};
}

FilterSession::FilterSession(Snapshot snap, Document before, FilterOp o, uint64_t layer, bool mask, float cx,
                             float cy)
    : snapshot(std::move(snap)),
      reduced_before(std::move(before)),
      op(std::move(o)),
      target_layer(layer),
      target_mask(mask),
      centre_x(cx),
      centre_y(cy) {}

FilterSession::~FilterSession() { end_work(); }

void FilterSession::end_work() {
  // Work closures share this flag and test it before computing.
  cancel_flag->store(true);
  full.stop();
  full.receiver.reset();
  full.requested.reset();
  loupe_request.drop();
}

FilterSession* open_session(const feature::Context& cx) {
  OpenDocument* od = cx.ops().active_document();
  return od ? od->find<FilterSession>() : nullptr;
}

}  // namespace filterui
