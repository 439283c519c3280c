/*
 * Compares, hashes and spells out the settings through the field lists, so all three agree on
 * which fields count.
 */
#include "adjust/adjustments.h"

#include "adjust/adjust_fields.h"

bool Film::operator==(const Film& o) const { return fields::equal(*this, o); }
bool Adjustments::operator==(const Adjustments& o) const { return fields::equal(*this, o); }
bool Adjustments::is_default() const { return *this == Adjustments{}; }
bool Adjustments::differs_from_default() const {
  Adjustments defaults;
  // Both sides now hold the same scan, which takes it out of the comparison.
  defaults.scan = scan;
  return !(*this == defaults);
}
uint64_t Adjustments::content_hash() const { return fields::content_hash(*this); }

std::string Adjustments::key_text() const {
  std::string s;
  s.reserve(4096);
  fields::append_key_text(s, *this);
  return s;
}
