#pragma once
// A development's settings as the passes consume them: only the masks that can change anything, each with only
// the controls its pass reads. A colour development is used as it is.
#include <memory>
#include <span>
#include <variant>

#include "develop/develop.h"

class PreparedDevelop {
 public:
  static PreparedDevelop borrow(const Develop& d) { return PreparedDevelop(&d); }
  static PreparedDevelop own(Develop d) { return PreparedDevelop(std::make_shared<const Develop>(std::move(d))); }
  const Develop& get() const {
    return d_.index() == 0 ? *std::get<0>(d_) : *std::get<1>(d_);
  }
  const Develop* operator->() const { return &get(); }
  bool borrowed() const { return d_.index() == 0; }

 private:
  explicit PreparedDevelop(const Develop* d) : d_(d) {}
  explicit PreparedDevelop(std::shared_ptr<const Develop> d) : d_(std::move(d)) {}
  std::variant<const Develop*, std::shared_ptr<const Develop>> d_;
};

// The masks that are on, have an amount and parts and act through one of `controls`; each keeps only those.
rawmask::Masks collect_active_masks(const rawmask::Masks& masks, std::span<const size_t> controls);
// Black and white drops the masks' temperature and tint (indices 0 and 1); a colour development is borrowed.
PreparedDevelop prepare_develop(const Develop& develop);
