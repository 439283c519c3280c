/*
 * Unpacks a built-in text database of cameras and lenses, finds the lens of a shot and works out
 * its calibration for the focal length, aperture and frame size. The database is parsed on first
 * use and then stays in place, which keeps the Lens and Camera pointers handed out valid.
 * lens_profile_for_shot matches by the camera and lens texts and applies a lens chosen by id
 * afterwards. Profile::evaluate counts on parse having sorted distortion and colour entries by
 * focal length, but orders the vignetting entries itself. The text forms and chain_key feed the
 * keys of results.
 */
#include "develop/lensprofile.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/fmt_float.h"
#include "base/recent_results.h"
#include "develop/text_words.h"
#include "raster/raster_hash.h"

extern const uint8_t LENSFUN_GZ[];
extern const size_t LENSFUN_GZ_SIZE;

namespace lensprofile {
namespace {

std::vector<std::string_view> split_fields(std::string_view line) {
  // There is always at least one field, even for an empty line, so parse may read f[0] unchecked.
  // Empty fields are kept: "a||b" gives three. The views point into the caller's text.
  std::vector<std::string_view> out;
  size_t s = 0;
  while (true) {
    size_t e = line.find('|', s);
    if (e == std::string_view::npos) {
      out.push_back(line.substr(s));
      return out;
    }
    out.push_back(line.substr(s, e - s));
    s = e + 1;
  }
}

bool ieq(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// A decimal number (sign, digits, fraction, exponent) or inf, infinity, nan in any case; anything else is 0.
double number(std::string_view field) {
  std::string_view t = text_words::trim(field);
  std::string_view body = t;
  double sign = 1;
  if (!body.empty() && (body[0] == '+' || body[0] == '-')) {
    sign = body[0] == '-' ? -1 : 1;
    body.remove_prefix(1);
  }
  if (ieq(body, "inf") || ieq(body, "infinity")) return sign * HUGE_VAL;
  if (ieq(body, "nan")) return std::nan("");
  // The whole field is checked by hand because strtod would accept a valid start and ignore the
  // rest: "12abc" must give 0, not 12. Digits on either side of the point are enough, so ".5" and
  // "5." pass, while "." and "1e" give 0.
  size_t i = 0, digits = 0;
  while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  if (i < body.size() && body[i] == '.') {
    ++i;
    while (i < body.size() && std::isdigit(static_cast<unsigned char>(body[i]))) ++i, ++digits;
  }
  if (digits == 0) return 0;
  if (i < body.size() && (body[i] == 'e' || body[i] == 'E')) {
    size_t j = i + 1;
    if (j < body.size() && (body[j] == '+' || body[j] == '-')) ++j;
    size_t ed = 0;
    while (j < body.size() && std::isdigit(static_cast<unsigned char>(body[j]))) ++j, ++ed;
    if (ed == 0) return 0;
    i = j;
  }
  if (i != body.size()) return 0;
  // strtod needs a terminated string, which a view does not promise, hence the copy.
  return std::strtod(std::string(t).c_str(), nullptr);
}

// Maps a float to an integer that sorts in the same order and gives NaN a fixed place, so sorting
// by it stays well defined where < on floats would not. Negative values get their lower bits
// flipped because their bit patterns grow with magnitude: -0.0 becomes -1, just below 0.0 at 0.
int32_t total_key(float f) {
  int32_t i;
  std::memcpy(&i, &f, 4);
  return i < 0 ? (i ^ 0x7FFFFFFF) : i;
}
int64_t total_key(double f) {
  int64_t i;
  std::memcpy(&i, &f, 8);
  return i < 0 ? (i ^ 0x7FFFFFFFFFFFFFFFll) : i;
}

std::string join(const std::vector<std::string>& v) {
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (i) out += ' ';
    out += v[i];
  }
  return out;
}

std::string first_word(std::string_view s) {
  auto w = text_words::split_words(s);
  return w.empty() ? std::string() : std::string(w[0]);
}

bool starts_with(std::string_view s, std::string_view p) { return s.size() >= p.size() && s.substr(0, p.size()) == p; }

// Words dropped from both names before they are compared, since they say little about which lens
// it is. They must be lower case, as name_tokens returns them.
constexpr const char* NOISE[] = {"canon", "nikon",  "nikkor", "sony",  "fujifilm", "fujinon",     "olympus",
                                 "panasonic", "lumix", "pentax", "leica", "sigma", "tamron", "tokina",
                                 "samyang", "zeiss", "carl", "corporation", "lens", "smc"};

std::vector<std::string> without_noise(std::vector<std::string> t) {
  std::vector<std::string> out;
  for (auto& s : t) {
    bool noise = false;
    for (const char* n : NOISE)
      if (s == n) noise = true;
    if (!noise) out.push_back(std::move(s));
  }
  return out;
}

double crop_distance(float lens_crop, float c) {
  // Calibrations made at a crop up to the camera's, with 0.02 of tolerance, come before all
  // others; the rest get 10 added. For a camera crop of 1.5, a lens crop of 1.0 is at distance 0.5
  // and one of 2.0 at 10.5.
  if (lens_crop <= c + 0.02f) return static_cast<double>(c) - static_cast<double>(lens_crop);
  return static_cast<double>(lens_crop) - static_cast<double>(c) + 10.0;
}

// Points into the vectors of a LensDb and owns nothing, so it is valid only while that database
// lives unchanged.
struct Matched {
  const Camera* camera = nullptr;
  const Lens* lens = nullptr;
};

// With a lens text, scores the lenses by shared name tokens. Without one, it names a lens only if
// all lenses on the camera's mount carry the same model name, as for a camera with a fixed lens.
// The camera is reported even when no lens is found.
Matched match(const LensDb& db, const std::string& camera_text, const std::string& lens_text) {
  Matched m;
  m.camera = find_camera(db, camera_text);
  // An unknown camera is ranked as crop 1.
  const float C = m.camera ? m.camera->crop : 1.0f;
  const std::string_view L = text_words::trim(lens_text);
  if (!L.empty() && L != "-") {
    const auto wanted = without_noise(name_tokens(L));
    if (wanted.empty()) return m;
    // Tokens with a digit must all occur in a candidate. Otherwise "50mm f1.4" could match a "50mm
    // f1.8" on its other words alone.
    std::vector<std::string> numbers;
    for (const auto& t : wanted)
      if (std::any_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; })) numbers.push_back(t);
    double best_score = 0, best_dist = 0;
    for (const Lens& lens : db.lenses) {
      const auto toks = without_noise(name_tokens(lens.model));
      auto has = [&](const std::string& t) { return std::find(toks.begin(), toks.end(), t) != toks.end(); };
      if (!std::all_of(numbers.begin(), numbers.end(), has)) continue;
      size_t common = 0;
      for (const auto& t : wanted)
        if (has(t)) ++common;
      // Shared tokens over distinct tokens of both names: 4 wanted, 5 in the candidate and 3 in
      // common give 3 / (4 + 5 - 3) = 0.5.
      double score = static_cast<double>(common) /
                     static_cast<double>(std::max<size_t>(wanted.size() + toks.size() - common, 1));
      // A fitting mount adds to the score before the 0.45 limit is applied, so it can lift a 0.42
      // over it. A lens on another mount is not ruled out.
      if (m.camera && !lens.mounts.empty() &&
          std::find(lens.mounts.begin(), lens.mounts.end(), m.camera->mount) != lens.mounts.end())
        score += 0.05;
      if (score < 0.45) continue;
      const double dist = crop_distance(lens.crop, C);
      // Scores within 1e-9 count as equal and the crop distance decides; if that is equal too, the
      // earlier lens in the database stays.
      if (!m.lens || score > best_score + 1e-9 || (std::fabs(score - best_score) <= 1e-9 && dist < best_dist)) {
        m.lens = &lens;
        best_score = score;
        best_dist = dist;
      }
    }
    return m;
  }
  if (!m.camera) return m;
  std::vector<const Lens*> cands;
  for (const Lens& lens : db.lenses)
    if (std::find(lens.mounts.begin(), lens.mounts.end(), m.camera->mount) != lens.mounts.end()) cands.push_back(&lens);
  if (cands.empty()) return m;
  // With more than one model on the mount the choice would be a guess, so no lens is returned.
  for (const Lens* l : cands)
    if (l->model != cands[0]->model) return m;
  const Lens* best = nullptr;
  int64_t best_key = 0;
  for (const Lens* l : cands) {
    const int64_t k = total_key(crop_distance(l->crop, C));
    if (!best || k < best_key) {
      best = l;
      best_key = k;
    }
  }
  m.lens = best;
  return m;
}

std::optional<LensMatch> resolve(const LensDb& db, const Matched& m, const Develop& d) {
  const Lens* lens = nullptr;
  // A lens chosen by id overrides the match. An id that is not in the database gives no profile
  // and does not fall back to the match. The crop still comes from the matched camera in either
  // case.
  if (d.lens_id != 0) {
    for (const Lens& l : db.lenses)
      if (l.id() == d.lens_id) {
        lens = &l;
        break;
      }
  } else {
    lens = m.lens;
  }
  if (!lens) return std::nullopt;
  LensMatch r;
  r.lens = lens;
  if (m.camera) r.camera_crop = m.camera->crop;
  return r;
}

// Interpolates a calibration at focal length f from a list that must be sorted by focal length.
// Outside the measured range the nearest end is used unchanged, with no extrapolation.
template <class Cal, class Model>
std::optional<Model> at_focal(const std::vector<Cal>& list, float f) {
  if (list.empty()) return std::nullopt;
  if (f <= list.front().focal) return list.front().model;
  if (f >= list.back().focal) return list.back().model;
  size_t hi = 0;
  while (hi < list.size() && list[hi].focal < f) ++hi;
  const Cal& a = list[hi - 1];
  const Cal& b = list[hi];
  // Between entries at 24 and 70, f = 35 gives t = 11 / 46, about 0.24.
  const float t = b.focal > a.focal ? (f - a.focal) / (b.focal - a.focal) : 0.0f;
  // Coefficients of different model kinds cannot be mixed, so the nearer entry is taken whole. The
  // std::get on b.model below relies on this test.
  if (a.model.index() != b.model.index()) return t < 0.5f ? a.model : b.model;
  const double td = t;
  auto lerp = [td](double x, double y) { return x + td * (y - x); };
  return std::visit(
      [&](const auto& lo) -> Model {
        using T = std::decay_t<decltype(lo)>;
        const T& up = std::get<T>(b.model);
        T r;
        if constexpr (std::is_same_v<T, PtLens>) r = {lerp(lo.a, up.a), lerp(lo.b, up.b), lerp(lo.c, up.c)};
        if constexpr (std::is_same_v<T, DistPoly3>) r = {lerp(lo.k1, up.k1)};
        if constexpr (std::is_same_v<T, Poly5>) r = {lerp(lo.k1, up.k1), lerp(lo.k2, up.k2)};
        if constexpr (std::is_same_v<T, TcaLinear>) r = {lerp(lo.kr, up.kr), lerp(lo.kb, up.kb)};
        if constexpr (std::is_same_v<T, TcaPoly3>)
          r = {lerp(lo.vr, up.vr), lerp(lo.vb, up.vb), lerp(lo.cr, up.cr), lerp(lo.cb, up.cb), lerp(lo.br, up.br), lerp(lo.bb, up.bb)};
        return r;
      },
      a.model);
}

}  // namespace

// Brings differently written names to one form: "EF 50.0mm F/1.8 (II)" becomes ef, 50mm, f1.8, ii.
// Both sides of a comparison must go through it.
std::vector<std::string> name_tokens(std::string_view text) {
  std::string s = text_words::lower(text);
  std::string t;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == 'f' && i + 1 < s.size() && s[i + 1] == '/') {
      t += 'f';
      ++i;
      continue;
    }
    const char c = s[i];
    t += (c == '(' || c == ')' || c == ',' || c == '[' || c == ']') ? ' ' : c;
  }
  std::vector<std::string> out;
  for (std::string_view w : text_words::split_words(t)) {
    std::string word;
    size_t s0 = 0;
    while (true) {
      // Works on the pieces between hyphens so that both ends of a zoom range lose their ".0":
      // "24.0-70.0mm" becomes "24-70mm".
      size_t e = w.find('-', s0);
      std::string piece(w.substr(s0, e == std::string_view::npos ? std::string_view::npos : e - s0));
      if (piece.size() > 1 && piece.compare(piece.size() - 2, 2, ".0") == 0) piece.resize(piece.size() - 2);
      size_t p;
      while ((p = piece.find(".0mm")) != std::string::npos) piece.replace(p, 4, "mm");
      word += piece;
      if (e == std::string_view::npos) break;
      word += '-';
      s0 = e + 1;
    }
    // Joins "50 mm" into "50mm". A token can be empty, since a lone ".0" is stripped to nothing,
    // so that is tested before its first character is read.
    if (word == "mm" && !out.empty() && !out.back().empty() && out.back()[0] >= '0' && out.back()[0] <= '9')
      out.back() += "mm";
    else
      out.push_back(word);
  }
  return out;
}

const Camera* find_camera(const LensDb& db, std::string_view text) {
  const std::string wanted = join(name_tokens(text));
  // Without this, an empty text would equal a camera whose model is empty.
  if (wanted.empty()) return nullptr;
  for (const Camera& c : db.cameras) {
    if (join(name_tokens(c.model)) == wanted) return &c;
    if (join(name_tokens(first_word(c.maker) + " " + c.variant)) == wanted) return &c;
  }
  return nullptr;
}

std::string Lens::display_name() const {
  const std::string w = first_word(maker);
  // The maker is left out when the model already starts with its first word, ignoring case. An
  // empty maker gives an empty word, which matches too, so the model stands alone.
  if (starts_with(text_words::lower(model), text_words::lower(w))) return model;
  return maker + " " + model;
}

// Hashes maker, model and crop with 64-bit FNV-1a. Develop stores the result as lens_id, so
// changing the text or the crop's three decimals would orphan ids already stored. Zero means that
// no lens was chosen, hence the step to 1. Lenses that differ only in aspect share an id, and
// resolve takes the first.
uint64_t Lens::id() const {
  char crop_text[64];
  std::snprintf(crop_text, sizeof crop_text, "%.3f", static_cast<double>(crop));
  const std::string t = maker + "|" + model + "|" + crop_text;
  uint64_t h = 0xcbf29ce484222325ull;
  for (unsigned char c : t) {
    h ^= c;
    h *= 0x100000001b3ull;
  }
  return h == 0 ? 1 : h;
}

// Reads one record per line, its kind given by a one-letter first field. D, T and V records belong
// to the lens read last, so line order matters. Records with an unknown kind or an unusable field
// count are skipped without an error.
LensDb LensDb::parse(std::string_view text) {
  LensDb db;
  bool have_lens = false;
  size_t s = 0;
  while (s < text.size()) {
    size_t e = text.find('\n', s);
    std::string_view line = text.substr(s, e == std::string_view::npos ? std::string_view::npos : e - s);
    s = e == std::string_view::npos ? text.size() : e + 1;
    if (e != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto f = split_fields(line);
    if (f[0].size() != 1) continue;
    switch (f[0][0]) {
      case 'S':
        if (f.size() == 2) db.identity = std::string(f[1]);
        break;
      case 'C':
        if (f.size() == 6)
          db.cameras.push_back({std::string(f[1]), std::string(f[2]), std::string(f[3]), std::string(f[4]),
                                static_cast<float>(number(f[5]))});
        break;
      case 'L': {
        if (f.size() != 7) break;
        Lens l;
        l.maker = f[1];
        l.model = f[2];
        std::string_view m = f[3];
        size_t p = 0;
        // Empty names between semicolons are dropped: "A;;B" gives two mounts. The loop ends
        // because p moves past the end after the last one.
        while (p <= m.size()) {
          size_t q = m.find(';', p);
          if (q == std::string_view::npos) q = m.size();
          if (q > p) l.mounts.emplace_back(m.substr(p, q - p));
          p = q + 1;
        }
        l.crop = static_cast<float>(number(f[4]));
        l.aspect = static_cast<float>(number(f[5]));
        l.fisheye = f[6].find("fisheye") != std::string_view::npos;
        db.lenses.push_back(std::move(l));
        have_lens = true;
        break;
      }
      case 'D': {
        if (f.size() < 4 || !have_lens) break;
        std::vector<double> v;
        for (size_t i = 3; i < f.size(); ++i) v.push_back(number(f[i]));
        DistortionCal c;
        c.focal = static_cast<float>(number(f[1]));
        // Surplus distortion coefficients are ignored, whereas the cubic colour model below needs
        // exactly six.
        if (f[2] == "poly3" && v.size() >= 1)
          c.model = DistPoly3{v[0]};
        else if (f[2] == "poly5" && v.size() >= 2)
          c.model = Poly5{v[0], v[1]};
        else if (f[2] == "ptlens" && v.size() >= 3)
          c.model = PtLens{v[0], v[1], v[2]};
        else
          break;
        db.lenses.back().dist.push_back(c);
        break;
      }
      case 'T': {
        if (f.size() < 5 || !have_lens) break;
        std::vector<double> v;
        for (size_t i = 3; i < f.size(); ++i) v.push_back(number(f[i]));
        TcaCal c;
        c.focal = static_cast<float>(number(f[1]));
        if (f[2] == "poly3" && v.size() == 6)
          c.model = TcaPoly3{v[0], v[1], v[2], v[3], v[4], v[5]};
        else if (f[2] == "linear" && v.size() >= 2)
          c.model = TcaLinear{v[0], v[1]};
        else
          break;
        db.lenses.back().tca.push_back(c);
        break;
      }
      case 'V':
        if (f.size() != 7 || !have_lens) break;
        db.lenses.back().vig.push_back({static_cast<float>(number(f[1])), static_cast<float>(number(f[2])),
                                        static_cast<float>(number(f[3])), number(f[4]), number(f[5]), number(f[6])});
        break;
      default:
        break;
    }
  }
  // at_focal needs this order. The sort is stable, so entries with equal focal lengths keep their
  // order from the text.
  for (Lens& l : db.lenses) {
    std::stable_sort(l.dist.begin(), l.dist.end(), [](const auto& a, const auto& b) { return total_key(a.focal) < total_key(b.focal); });
    std::stable_sort(l.tca.begin(), l.tca.end(), [](const auto& a, const auto& b) { return total_key(a.focal) < total_key(b.focal); });
  }
  return db;
}

std::string gunzip_text(const uint8_t* data, size_t size) {
  std::string out;
  z_stream z{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer in place of its own
  // format.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return out;
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  char buf[65536];
  while (true) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    const int r = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    if (r != Z_OK) break;  // the end of the member, or an error: what was read is kept
  }
  inflateEnd(&z);
  // Text that is not valid UTF-8 is dropped whole, which leaves an empty database and no matches.
  if (!text_words::valid_utf8(out)) out.clear();
  return out;
}

const LensDb& ensure_lens_db() {
  // A static local is initialised once even when several threads arrive together, and the others
  // wait for it.
  static const LensDb db = LensDb::parse(gunzip_text(LENSFUN_GZ, LENSFUN_GZ_SIZE));
  return db;
}

std::vector<std::pair<std::string, size_t>> build_sorted_lens_names(const LensDb& db) {
  std::vector<std::pair<std::string, size_t>> v;
  std::vector<std::string> keys;
  for (size_t i = 0; i < db.lenses.size(); ++i) {
    v.emplace_back(db.lenses[i].display_name(), i);
    keys.push_back(text_words::lower(v.back().first));
  }
  // Sorts indices, not the names, because the comparison needs keys and v to stay lined up by
  // position. The lower-case keys are made once up front instead of in each comparison. Equal
  // names are ordered by crop.
  std::vector<size_t> order(v.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    if (keys[a] != keys[b]) return keys[a] < keys[b];
    return total_key(db.lenses[v[a].second].crop) < total_key(db.lenses[v[b].second].crop);
  });
  std::vector<std::pair<std::string, size_t>> out;
  for (size_t i : order) out.push_back(v[i]);
  return out;
}

const std::vector<std::pair<std::string, size_t>>& ensure_sorted_lens_names() {
  static const auto names = build_sorted_lens_names(ensure_lens_db());
  return names;
}

std::optional<LensMatch> lens_profile_for_shot(const LensDb& db, const ShotInfo& shot, const Develop& develop) {
  return resolve(db, match(db, shot.camera, shot.lens), develop);
}

namespace {
// The last camera and lens pairs looked up in the database.
RecentResults<Matched, std::pair<std::string, std::string>>& matches() {
  // The pointers kept here outlive the call only because they refer to the static database, so the
  // overload that takes a database does not use this cache.
  static RecentResults<Matched, std::pair<std::string, std::string>> kept(16);
  return kept;
}
}  // namespace

std::optional<LensMatch> lens_profile_for_shot(const ShotInfo& shot, const Develop& develop) {
  const LensDb& db = ensure_lens_db();
  std::pair<std::string, std::string> key{shot.camera, shot.lens};
  std::optional<Matched> hit = matches().find(key);
  // A match that found nothing is kept as well, as null pointers, so an unknown lens is not
  // searched for each time. The chosen lens id is left out of the key because resolve applies it
  // afterwards, to kept and new matches alike.
  if (!hit) {
    hit = match(db, shot.camera, shot.lens);
    matches().keep(std::move(key), *hit);
  }
  return resolve(db, *hit, develop);
}

Profile Profile::evaluate(const Lens& lens, std::optional<float> camera_crop, float focal, float aperture, uint64_t width,
                          uint64_t height) {
  Profile p;
  p.dist = at_focal<DistortionCal, DistortionModel>(lens.dist, focal);
  p.tca = at_focal<TcaCal, TcaModel>(lens.tca, focal);
  // Without a known aperture there is no vignetting correction. Otherwise one set of coefficients
  // is made for each focal length at this aperture, and the sets are then interpolated by focal
  // length.
  if (aperture > 0.0f && !lens.vig.empty()) {
    std::vector<float> focals;
    for (const auto& v : lens.vig) focals.push_back(v.focal);
    std::sort(focals.begin(), focals.end(), [](float a, float b) { return total_key(a) < total_key(b); });
    focals.erase(std::unique(focals.begin(), focals.end(), [](float a, float b) { return total_key(a) == total_key(b); }),
                 focals.end());
    struct At {
      float focal;
      double k[3];
    };
    std::vector<At> entries;
    // Apertures are compared as logarithms, so steps are even in stops: f/2 is 1, f/4 is 2 and
    // f/2.8 lies about halfway. The floor of 0.5 keeps the logarithm finite for a zero aperture.
    const float m = std::log2(std::fmax(aperture, 0.5f));
    for (float f : focals) {
      // Only entries measured at the greatest distance for this focal length are used. An entry
      // whose distance is NaN is never chosen.
      float far = std::nanf("");
      for (const auto& v : lens.vig)
        if (v.focal == f && !std::isnan(v.distance) && (std::isnan(far) || v.distance > far)) far = v.distance;
      if (std::isnan(far)) continue;
      std::vector<std::pair<float, const VignettingCal*>> keyed;
      for (const auto& v : lens.vig)
        if (v.focal == f && v.distance == far) keyed.push_back({std::log2(std::fmax(v.aperture, 0.5f)), &v});
      if (keyed.empty()) continue;
      std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return total_key(a.first) < total_key(b.first); });
      At a{f, {}};
      // An aperture outside the measured range takes the nearest end, as the focal length does
      // further down.
      if (m <= keyed.front().first) {
        a.k[0] = keyed.front().second->k1, a.k[1] = keyed.front().second->k2, a.k[2] = keyed.front().second->k3;
      } else if (m >= keyed.back().first) {
        a.k[0] = keyed.back().second->k1, a.k[1] = keyed.back().second->k2, a.k[2] = keyed.back().second->k3;
      } else {
        size_t j = 0;
        while (j < keyed.size() && keyed[j].first < m) ++j;
        const auto& lo = keyed[j - 1];
        const auto& hi = keyed[j];
        const float t = hi.first == lo.first ? 0.0f : (m - lo.first) / (hi.first - lo.first);
        const double lk[3] = {lo.second->k1, lo.second->k2, lo.second->k3};
        const double hk[3] = {hi.second->k1, hi.second->k2, hi.second->k3};
        for (int c = 0; c < 3; ++c) a.k[c] = lk[c] + static_cast<double>(t) * (hk[c] - lk[c]);
      }
      entries.push_back(a);
    }
    if (!entries.empty()) {
      std::array<double, 3> k{};
      if (focal <= entries.front().focal) {
        std::copy(entries.front().k, entries.front().k + 3, k.begin());
      } else if (focal >= entries.back().focal) {
        std::copy(entries.back().k, entries.back().k + 3, k.begin());
      } else {
        size_t hi = 0;
        while (hi < entries.size() && entries[hi].focal < focal) ++hi;
        const At& a = entries[hi - 1];
        const At& b = entries[hi];
        const float t = b.focal > a.focal ? (focal - a.focal) / (b.focal - a.focal) : 0.0f;
        for (int c = 0; c < 3; ++c) k[c] = a.k[c] + static_cast<double>(t) * (b.k[c] - a.k[c]);
      }
      p.vig = k;
    }
  }
  // The image scale follows the camera that took the shot, with the lens entry's crop as a
  // stand-by when the camera is unknown or its crop is not positive.
  const double crop = (camera_crop && *camera_crop > 0.0f) ? *camera_crop : lens.crop;
  // At crop 1.5 and 6000 x 4000 this is 28.844 / 7211.1, or 0.004 mm per pixel. The floor of 1.0
  // avoids dividing by zero for an empty frame.
  p.mm_per_px = (43.266615 / crop) / std::max(std::hypot(static_cast<double>(width), static_cast<double>(height)), 1.0);
  // The unit radii follow the sensor the lens was calibrated on, not the camera's. Distortion and
  // colour count in half its short side, vignetting in half its diagonal. Crop 1 and aspect 1.5
  // give a hugin_mm of 12 and a vig_mm of about 21.6.
  const double D = 43.266615 / std::max(static_cast<double>(lens.crop), 0.01);
  p.hugin_mm = D / std::hypot(std::max(static_cast<double>(lens.aspect), 1.0), 1.0) / 2.0;
  p.vig_mm = D / 2.0;
  p.fisheye = lens.fisheye;
  return p;
}

// Serves as key material through geometry_key, so each field that evaluate sets is written out. A
// new field must be added here, or profiles that differ only in it would share a result.
std::string Profile::to_text() const {
  std::string t = "vig=";
  if (vig)
    t += fmt_float::debug_f64((*vig)[0]) + "," + fmt_float::debug_f64((*vig)[1]) + "," + fmt_float::debug_f64((*vig)[2]);
  else
    t += "none";
  t += ";tca=";
  if (!tca) {
    t += "none";
  } else if (auto* l = std::get_if<TcaLinear>(&*tca)) {
    t += "linear," + fmt_float::debug_f64(l->kr) + "," + fmt_float::debug_f64(l->kb);
  } else {
    const auto& q = std::get<TcaPoly3>(*tca);
    t += "poly3";
    for (double v : {q.vr, q.vb, q.cr, q.cb, q.br, q.bb}) t += "," + fmt_float::debug_f64(v);
  }
  t += ";dist=";
  if (!dist) {
    t += "none";
  } else if (auto* a = std::get_if<PtLens>(&*dist)) {
    t += "ptlens," + fmt_float::debug_f64(a->a) + "," + fmt_float::debug_f64(a->b) + "," + fmt_float::debug_f64(a->c);
  } else if (auto* b = std::get_if<DistPoly3>(&*dist)) {
    t += "poly3," + fmt_float::debug_f64(b->k1);
  } else {
    const auto& c = std::get<Poly5>(*dist);
    t += "poly5," + fmt_float::debug_f64(c.k1) + "," + fmt_float::debug_f64(c.k2);
  }
  t += ";mm_per_px=" + fmt_float::debug_f64(mm_per_px) + ";hugin_mm=" + fmt_float::debug_f64(hugin_mm) +
       ";vig_mm=" + fmt_float::debug_f64(vig_mm) + ";fisheye=" + (fisheye ? "1" : "0");
  return t;
}

std::string Amounts::to_text() const {
  return "distortion=" + fmt_float::debug_f32(distortion) + ";vignetting=" + fmt_float::debug_f32(vignetting) +
         ";ca=" + fmt_float::debug_f32(ca);
}

// Hashes the earlier key, low byte first, together with the new text, so the result depends on all
// steps chained so far and on their order.
uint64_t chain_key(uint64_t key, std::string_view text) {
  std::string b;
  for (int i = 0; i < 8; ++i) b += static_cast<char>(key >> (8 * i));
  b += text;
  b += '\xFF';
  return raster_detail::siphash13(reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

// Tells whether all points, given relative to the frame centre, fall inside the source once zoomed
// by s and distorted. The curves are the same as in ratio and distortion_at of lens_geometry.cpp,
// so a change to one must be made in the other. An empty list passes.
bool lens_points_inside(const std::vector<std::pair<double, double>>& points, double s, const Profile& profile,
                        float amount, double half_width, double half_height) {
  for (const auto& [x, y] : points) {
    const double qx = x / s, qy = y / s;
    const double r = std::hypot(qx * profile.mm_per_px, qy * profile.mm_per_px) / profile.hugin_mm;
    double g = 1.0;
    // At the centre the curve formulas approach zero over zero, so the scale stays 1 there.
    if (profile.dist && r >= 1e-9) {
      double f = 1.0;
      if (auto* p = std::get_if<PtLens>(&*profile.dist)) {
        const double d = 1 - p->a - p->b - p->c, u = r / d;
        f = u * (p->a * u * u * u + p->b * u * u + p->c * u + d) / std::max(r, 1e-12);
      } else if (auto* q = std::get_if<DistPoly3>(&*profile.dist)) {
        const double m = 1 - q->k1, u = r / m;
        f = u * (q->k1 * u * u + m) / std::max(r, 1e-12);
      } else {
        const auto& c = std::get<Poly5>(*profile.dist);
        f = 1 + c.k1 * r * r + c.k2 * r * r * r * r;
      }
      g = (f - 1) * amount + 1;
    }
    // The negation makes a NaN position count as outside.
    if (!(std::fabs(qx * g) <= half_width + 0.5 && std::fabs(qy * g) <= half_height + 0.5)) return false;
  }
  return true;
}

}  // namespace lensprofile
