/*
 * Compares development records by value: a mask's adjustments against zero, and two geometry edits
 * by the fields their kind uses, so that leftovers in the other fields don't make them differ.
 */
#include "develop/develop.h"

bool rawmask::Local::is_neutral(const Local& local) {
  for (float v : local.values)
    if (!(v == 0.0f)) return false;
  return true;
}

bool GeomOp::operator==(const GeomOp& o) const {
  if (kind != o.kind) return false;
  switch (kind) {
    case Kind::Rotate:
    case Kind::Flip: return flag == o.flag;
    case Kind::Crop: return crop == o.crop;
    case Kind::CropTo: return crop_to == o.crop_to;
    case Kind::Shift: return dx == o.dx && dy == o.dy;
    case Kind::Warp: return warp == o.warp;
    case Kind::Scale: return width == o.width && height == o.height;
  }
  // Reached with a kind outside the enumeration, which equals nothing, not even itself.
  return false;
}

bool geometry_ops_eq(const std::vector<GeomOp>& a, const std::vector<GeomOp>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}
