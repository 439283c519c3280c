/*
 * Strips a black and white development down to the masks that can still act, so the passes don't
 * meet masks without effect. The filter builds a new mask list and leaves the input's untouched;
 * the result owns its copy, while a colour development is only pointed to.
 */
#include "develop/prepared.h"

#include <algorithm>

namespace {

bool non_zero(float v) { return !(v == 0.0f); }  // a NaN counts as non-zero

}  // namespace

rawmask::Masks collect_active_masks(const rawmask::Masks& masks, std::span<const size_t> controls) {
  auto list = std::make_shared<std::vector<rawmask::Mask>>();
  list->reserve(4);
  if (masks.list)
    for (const rawmask::Mask& m : *masks.list) {
      // Written as a negated test so that a NaN amount is skipped as well.
      if (!m.on || !(m.amount > 0.0f) || m.parts.empty()) continue;
      if (std::none_of(m.local.values.begin(), m.local.values.end(), non_zero)) continue;
      rawmask::Mask copy = m;
      copy.local.values.fill(0.0f);
      bool any = false;
      for (size_t c : controls)
        if (c < copy.local.values.size()) {
          copy.local.values[c] = m.local.values[c];
          any = any || non_zero(m.local.values[c]);
        }
      // A mask that sets only control 0 passes the earlier test but is dropped here when the
      // controls are 2 to 14.
      if (any) list->push_back(std::move(copy));
    }
  return rawmask::Masks{std::move(list)};
}

PreparedDevelop prepare_develop(const Develop& develop) {
  // The result keeps a pointer here, so the caller's object must outlive it.
  if (!develop.bw) return PreparedDevelop::borrow(develop);
  static constexpr size_t CONTROLS[] = {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
  Develop copy = develop;
  copy.masks = collect_active_masks(develop.masks, CONTROLS);
  return PreparedDevelop::own(std::move(copy));
}
