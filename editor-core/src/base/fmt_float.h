#pragma once
// Float text forms. Every writer uses the shortest decimal that reads back to the same value; they differ
// in layout:
//  - debug: the derived text of settings records, used as a cache key. Always a fraction ("1.0"), exponent
//    form for magnitudes from 1e16 or below 1e-4 ("1e-5", "1.5e16"), "-0.0", "NaN", "inf", "-inf".
//  - plain: key=value files. Never an exponent, no point on whole values ("2", "0.0000001", "-0").
//  - settings: the settings text. As plain, with ".0" added to whole values ("2.0").
#include <string>

namespace fmt_float {

std::string debug_f32(float v);
std::string debug_f64(double v);
std::string plain_f32(float v);
std::string plain_f64(double v);
std::string settings_f32(float v);

void append_debug(std::string& out, float v);

}  // namespace fmt_float
