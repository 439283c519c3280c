#pragma once
// Pieces of the editing-settings text of adjustment layers (Adjustments::to_text and Adjustments::parse) that
// other writers and the tests share.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "adjust/adjustments.h"

namespace adjust_text {

// The points of a curve as "x,y" joined by ";".
std::string curve_points_text(const Curve& curve);

// A float as the standard reading gives it: optional sign, decimal digits, point, exponent, or the words for
// infinity and not-a-number; beyond the float range it is infinite. None for anything else.
std::optional<float> parse_float(std::string_view text);
// The trimmed text as a finite float, else none.
std::optional<float> next_finite_float(std::string_view text);
// One "x,y" piece of a curve line, each side trimmed; none without a comma or with a number that does not read.
std::optional<std::pair<float, float>> next_curve_point(std::string_view piece);

// The channel a "scan.base", "scan.gain", "scan.offset" or "scan.reads" key names by its last character:
// "0" gives 0, "1" gives 1, any other digit 2, anything else 0.
size_t scan_key_index(std::string_view key);

// How many numbers follow the header of a "grade" line: every field of the grade but its LUT id.
size_t grade_number_count();

// Grade curves compared by count and all twelve point slots, floats as numbers.
bool grade_curves_equal(const GradeCurve& a, const GradeCurve& b);

// The file id of a scanned stock ("scan.film") and back; ids beyond the table give none.
int scan_film_file_id(ScanFilm film);
std::optional<ScanFilm> scan_film_from_file_id(int id);

}  // namespace adjust_text
