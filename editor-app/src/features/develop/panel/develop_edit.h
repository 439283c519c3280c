#pragma once
// The raw panel's edit path: every change of a raw layer's development goes through shared/raw_develop_write.h,
// with at most one undo step per pointer gesture. The development itself is started by the scheduler, which
// sees the changed development key on the next frame.
#include <cstdint>
#include <string_view>

#include "develop/develop.h"
#include "features/develop/shared/raw_availability.h"
#include "features/develop/shared/raw_develop_write.h"

struct Layer;
struct OpenDocument;
namespace feature {
class Context;
}

namespace rawui {

using feature::active_raw_layer;
using feature::process_update_offered;
using feature::apply_develop_edit;
using feature::apply_develop_step;

// Whether two developments have different mask lists (another length or any mask different).
bool masks_differ(const Develop& a, const Develop& b);

// The white-balance eyedropper's availability: an active raw layer that is not a film scan.
bool raw_wb_available(const feature::Context& cx);

}  // namespace rawui
