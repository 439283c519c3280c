#pragma once
// The derived text of geometry edits, for hashing and logs: "[Rotate(true), Shift(3, -7)]",
// "CropTo(CropRect { center: (5.0, 2.5), width: 10.0, height: 5.0, angle: 0.0 })".
#include <string>
#include <vector>

#include "develop/develop.h"

std::string geom_op_text(const GeomOp& op);
std::string geom_ops_text(const std::vector<GeomOp>& ops);
std::string rect_text(const GeomOp::Rect& rect);
std::string crop_rect_text(const GeomOp::CropRect& rect);
