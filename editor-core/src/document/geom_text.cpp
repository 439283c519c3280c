/*
 * Builds the text of geometry edits from the inside out: the list function joins the texts of
 * single edits, and those embed the rectangle texts. The result feeds hashes, so a changed name,
 * space or field order changes the hash of the same edits.
 */
#include "document/geom_text.h"

#include "base/fmt_float.h"

std::string rect_text(const GeomOp::Rect& r) {
  return "Rect { x0: " + std::to_string(r.x0) + ", y0: " + std::to_string(r.y0) + ", x1: " + std::to_string(r.x1) +
         ", y1: " + std::to_string(r.y1) + " }";
}

std::string crop_rect_text(const GeomOp::CropRect& r) {
  using fmt_float::debug_f32;
  return "CropRect { center: (" + debug_f32(r.center_x) + ", " + debug_f32(r.center_y) +
         "), width: " + debug_f32(r.width) + ", height: " + debug_f32(r.height) + ", angle: " + debug_f32(r.angle) +
         " }";
}

std::string geom_op_text(const GeomOp& op) {
  // Only the fields that belong to the kind are printed, so leftover values in the others do not
  // affect the text.
  switch (op.kind) {
    case GeomOp::Kind::Rotate:
      return std::string("Rotate(") + (op.flag ? "true" : "false") + ")";
    case GeomOp::Kind::Flip:
      return std::string("Flip(") + (op.flag ? "true" : "false") + ")";
    case GeomOp::Kind::Crop:
      return "Crop(" + rect_text(op.crop) + ")";
    case GeomOp::Kind::CropTo:
      return "CropTo(" + crop_rect_text(op.crop_to) + ")";
    case GeomOp::Kind::Shift:
      return "Shift(" + std::to_string(op.dx) + ", " + std::to_string(op.dy) + ")";
    case GeomOp::Kind::Warp: {
      std::string s = "Warp([";
      for (size_t i = 0; i < op.warp.size(); ++i) s += (i ? ", " : "") + fmt_float::debug_f64(op.warp[i]);
      return s + "])";
    }
    case GeomOp::Kind::Scale:
      return "Scale(" + std::to_string(op.width) + ", " + std::to_string(op.height) + ")";
  }
  // Reached only when the kind holds a value outside the cases above.
  return "";
}

std::string geom_ops_text(const std::vector<GeomOp>& ops) {
  std::string s = "[";
  // The separator goes before each item but the first, and an empty list gives "[]".
  for (size_t i = 0; i < ops.size(); ++i) s += (i ? ", " : "") + geom_op_text(ops[i]);
  return s + "]";
}
