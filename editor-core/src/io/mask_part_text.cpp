/*
 * Parses the text of mask parts into MaskPart values. read_mask_parts cuts the text into blocks,
 * read_mask_part walks the key=value lines of one block, and read_shape turns the shape line into
 * geometry. Unknown keys and lines without an equals sign are skipped, and a repeated key takes
 * its last value. Feather and the flags have defaults, so only the shape decides whether a block
 * gives a part.
 */
#include "io/mask_part_text.h"

#include <algorithm>
#include <cmath>

#include "base/settings_text.h"

namespace io {

namespace {

// The value's pieces between runs of Unicode white space.
std::vector<std::string_view> split_spaces(std::string_view s) {
  std::vector<std::string_view> out;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t start = pos;
    while (start < s.size()) {
      size_t next = start;
      // next_char moves next past the character it decodes; start follows only once that character
      // proves to be white space, so a multi-byte character is never split.
      if (!settings_text::is_space(settings_text::next_char(s, next))) break;
      start = next;
    }
    size_t end = start;
    while (end < s.size()) {
      size_t next = end;
      if (settings_text::is_space(settings_text::next_char(s, next))) break;
      end = next;
    }
    if (end > start) out.push_back(s.substr(start, end - start));
    pos = end;
  }
  return out;
}

std::optional<MaskShape> read_shape(std::string_view value) {
  const std::vector<std::string_view> pieces = split_spaces(value);
  if (pieces.empty()) return std::nullopt;
  std::vector<float> n;
  // Unreadable or non-finite pieces are dropped rather than failing the line, so "linear 1 2 x 3
  // 4" still has its four numbers and is accepted.
  for (size_t i = 1; i < pieces.size(); ++i)
    if (auto v = settings_text::read_f32(pieces[i]); v && std::isfinite(*v)) n.push_back(*v);
  const std::string_view kind = pieces[0];
  if ((kind == "radial" || kind == "rect") && n.size() == 5) {
    // The third and fourth numbers are raised to at least 0.5, so zero or negative sizes cannot
    // reach the shape.
    const float hw = std::max(n[2], 0.5f), hh = std::max(n[3], 0.5f);
    if (kind == "radial") return MaskShape{MaskShape::Radial{n[0], n[1], hw, hh, n[4]}};
    return MaskShape{MaskShape::Rect{n[0], n[1], hw, hh, n[4]}};
  }
  if (kind == "linear" && n.size() == 4) return MaskShape{MaskShape::Linear{n[0], n[1], n[2], n[3]}};
  // At least three points in whole pairs: six numbers make a triangle, seven give no shape.
  if (kind == "polygon" && n.size() >= 6 && n.size() % 2 == 0) {
    MaskShape::Polygon p;
    for (size_t i = 0; i < n.size(); i += 2) p.points.emplace_back(n[i], n[i + 1]);
    return MaskShape{std::move(p)};
  }
  return std::nullopt;
}

}  // namespace

std::optional<MaskPart> read_mask_part(std::string_view block) {
  std::optional<MaskShape> shape;
  float feather = 0.5f;
  bool invert = false, subtract = false;
  size_t start = 0;
  while (start < block.size()) {
    size_t end = block.find('\n', start);
    const bool last = end == std::string_view::npos;
    std::string_view line = block.substr(start, last ? std::string_view::npos : end - start);
    start = last ? block.size() : end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const size_t eq = line.find('=');
    if (eq == std::string_view::npos) continue;
    const std::string_view key = settings_text::trim(line.substr(0, eq));
    const std::string_view value = line.substr(eq + 1);
    if (key == "shape") {
      shape = read_shape(value);  // an invalid line discards an earlier shape
    } else if (key == "feather") {
      auto v = settings_text::read_f32(settings_text::trim(value));
      // Out-of-range values are clamped, so 1.7 becomes 1, while an unreadable one goes back to
      // 0.5 even after an earlier valid line.
      feather = v && std::isfinite(*v) ? std::clamp(*v, 0.0f, 1.0f) : 0.5f;
    } else if (key == "invert") {
      invert = settings_text::trim(value) == "1" || settings_text::trim(value) == "true";
    } else if (key == "subtract") {
      subtract = settings_text::trim(value) == "1" || settings_text::trim(value) == "true";
    }
  }
  if (!shape) return std::nullopt;
  return MaskPart{std::move(*shape), feather, invert, subtract};
}

std::vector<MaskPart> read_mask_parts(std::string_view text) {
  std::vector<MaskPart> out;
  size_t start = 0;
  while (true) {
    const size_t cut = text.find("--\n", start);
    const std::string_view block = text.substr(start, cut == std::string_view::npos ? std::string_view::npos : cut - start);
    if (auto p = read_mask_part(block)) out.push_back(std::move(*p));
    if (cut == std::string_view::npos) break;
    // Skips the three characters of the separator; text that ends with one leaves an empty last
    // block, which yields no part.
    start = cut + 3;
  }
  return out;
}

}  // namespace io
