#pragma once
// An adjustment layer's settings, shared by the copies of its layer until one of them changes them. A copy of a
// document of thousands of layers copies a pointer per adjustment layer instead of its two kilobytes of
// settings, and every layer record stays small, since a layer holds its kind's value in place.
#include <memory>
#include <utility>

#include "adjust/adjustments.h"

class SharedAdjustments {
 public:
  SharedAdjustments() : p_(std::make_shared<Adjustments>()) {}
  SharedAdjustments(Adjustments a) : p_(std::make_shared<Adjustments>(std::move(a))) {}

  const Adjustments& get() const { return *p_; }
  // The settings open for changes: copied first while another layer shares them.
  Adjustments& make_mut() {
    if (p_.use_count() != 1) p_ = std::make_shared<Adjustments>(*p_);
    return *p_;
  }
  bool shares_with(const SharedAdjustments& o) const { return p_ == o.p_; }
  bool operator==(const SharedAdjustments& o) const { return p_ == o.p_ || *p_ == *o.p_; }

 private:
  std::shared_ptr<Adjustments> p_;
};
