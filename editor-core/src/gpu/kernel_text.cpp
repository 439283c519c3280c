// The kernel library's texts: the table of kernels and the assembly of each one's source from the embedded
// files and the generated constant block. Kept apart from the compiler so that the build can assemble the same
// sources and compile them ahead of time.
#include <algorithm>
#include <array>
#include <charconv>
#include <deque>
#include <cmath>
#include <unordered_map>

#include "color/color_constants.h"
#include "gpu/dev_constants.h"
#include "gpu/kernels.h"
#include "gpu/shader_sources.h"

namespace gpu {

namespace {

// Splits a kernel file in two: what stands before it is placed ahead of the shared parts, what
// follows comes after them. A file without it is all code.
constexpr std::string_view kCodeMarker = "//--- code\n";
// A kernel file's first line naming the shared parts it uses; not part of the kernel's source.
constexpr std::string_view kPartsLine = "// parts:";


// Every kernel file is a kernel of the table under its name without "k_"; one of both axes (k_<base>_hv) gives
// <base>_h and <base>_v. Adding a kernel is adding its file.
const std::vector<std::string_view>& kernel_names() {
  static const std::vector<std::string_view> names = [] {
    // A deque does not move its strings as it grows, so the views taken of them stay valid; in a
    // vector, growth would leave them dangling.
    static std::deque<std::string> axes;  // the _h and _v names, which no embedded name holds
    std::vector<std::string_view> n;
    for (size_t i = 0; i < shader_sources::COUNT; ++i) {
      const std::string_view file = shader_sources::SOURCES[i].name;
      if (std::string_view(shader_sources::SOURCES[i].folder) == "lib" || !file.starts_with("k_")) continue;
      const std::string_view name = file.substr(2);
      if (!name.ends_with("_hv")) {
        n.push_back(name);
        continue;
      }
      // A file named k_blur_hv, for example, would give blur_h and blur_v, and no kernel called
      // blur_hv.
      for (const char* axis : {"_h", "_v"}) {
        axes.push_back(std::string(name.substr(0, name.size() - 3)) + axis);
        n.push_back(axes.back());
      }
    }
    return n;
  }();
  return names;
}

// Holds the text as a std::string of its own, so that the lookups below can hand out pointers to
// it.
struct Embedded {
  std::string text;
  std::string_view folder;
};

const Embedded* embedded_file(std::string_view name) {
  // Built on the first call and not changed afterwards, so pointers into it last. Files of all
  // folders share one set of names, and of two with the same name the first one stays.
  static const std::unordered_map<std::string_view, Embedded> map = [] {
    std::unordered_map<std::string_view, Embedded> m;
    for (size_t i = 0; i < shader_sources::COUNT; ++i)
      m.emplace(shader_sources::SOURCES[i].name,
                Embedded{std::string(shader_sources::SOURCES[i].text), shader_sources::SOURCES[i].folder});
    return m;
  }();
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

const std::string* embedded(std::string_view name) {
  const Embedded* e = embedded_file(name);
  return e ? &e->text : nullptr;
}

// A shared part: a file of shaders/lib/.
const std::string* embedded_part(std::string_view name) {
  // The folder is checked as well as the name, so a kernel's own file cannot be pulled in as a
  // shared part.
  const Embedded* e = embedded_file(name);
  return e && e->folder == "lib" ? &e->text : nullptr;
}

// A kernel's file: k_<name>.glsl, or for a row or column kernel (<name> ending in _h or _v) the one source of
// both, k_<base>_hv.glsl, compiled with VERTICAL 0 or 1.
struct KernelFile {
  const std::string* text = nullptr;
  std::string_view folder;  // the family's folder
  std::string_view axis;    // the define that picks the axis, empty for a kernel of its own file
};

KernelFile kernel_file(std::string_view n) {
  // A file of the exact name wins over a shared _hv file. Without one, blur_v is looked up as
  // k_blur_hv and gets VERTICAL 1.
  if (const Embedded* e = embedded_file(std::string("k_") + std::string(n))) return {&e->text, e->folder, {}};
  const bool h = n.ends_with("_h"), v = n.ends_with("_v");
  if (!h && !v) return {};
  const Embedded* e = embedded_file(std::string("k_") + std::string(n.substr(0, n.size() - 2)) + "_hv");
  if (!e) return {};
  return {&e->text, e->folder,
          v ? std::string_view("#define VERTICAL 1\n") : std::string_view("#define VERTICAL 0\n")};
}

// The family is the folder of shaders/ the kernel's file is in.
KernelFamily family_of(std::string_view n) {
  static const std::pair<std::string_view, KernelFamily> folders[] = {
      {"compositing", KernelFamily::Compositing}, {"adjustment", KernelFamily::Adjustment},
      {"scan", KernelFamily::Scan},               {"film", KernelFamily::Film},
      {"display", KernelFamily::Display},         {"reduce", KernelFamily::Reduce},
      {"screen", KernelFamily::Screen},           {"histogram", KernelFamily::Histogram}};
  // A name without a file has an empty folder here and, like a folder not listed above, falls
  // through to Development.
  const std::string_view folder = kernel_file(n).folder;
  for (auto [f, family] : folders)
    if (f == folder) return family;
  return KernelFamily::Development;
}

std::vector<std::string_view> parts_of(std::string_view n) {
  const std::string* body = kernel_file(n).text;
  if (!body) return {};
  auto parts = declared_parts(*body);
  // A parts line that does not read counts as no parts, so that the table can still be built;
  // source_fault is where the error comes out.
  return parts ? *parts : std::vector<std::string_view>{};
}

// The kernel's file and the shared parts it names, where its workgroup is declared (in its own file, or in a
// part that supplies "main"); none without the file or with a parts line that does not read.
std::optional<std::string> declaring_text(std::string_view n) {
  const std::string* body = kernel_file(n).text;
  if (!body) return std::nullopt;
  auto parts = declared_parts(*body);
  if (!parts) return std::nullopt;
  std::string text = *body;
  // Dereferenced without a check because declared_parts only lets through names that embedded_part
  // finds. The line break keeps a part's first line separate, as declared_workgroup reads line by
  // line.
  for (std::string_view p : *parts) text += "\n" + *embedded_part(p);
  return text;
}

// "name = digits" at the front of `s`, spaces allowed around either side; advances past it.
bool take_qualifier(std::string_view& s, std::string_view* name, uint32_t* value) {
  // When only blanks are left the search gives npos, and the min turns that into removing all that
  // remains.
  const auto skip = [&] { s.remove_prefix(std::min(s.size(), s.find_first_not_of(" \t"))); };
  skip();
  const size_t end = std::min(s.size(), s.find_first_of(" \t="));
  *name = s.substr(0, end);
  s.remove_prefix(end);
  skip();
  // A failure leaves s partly used up, so the caller has to give up rather than try the same text
  // again.
  if (!s.starts_with('=')) return false;
  s.remove_prefix(1);
  skip();
  // Reads plain decimal digits, with no sign, and fails on a value beyond 32 bits. From "0x10" it
  // takes the 0 and stops at the x, which the caller then refuses as neither a comma nor a closing
  // bracket.
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *value);
  if (r.ec != std::errc() || r.ptr == s.data()) return false;
  s.remove_prefix(static_cast<size_t>(r.ptr - s.data()));
  skip();
  return true;
}

// The kernel file without its parts line, so that the assembled source is the file's own text.
std::string_view without_parts_line(std::string_view body) {
  if (!body.starts_with(kPartsLine)) return body;
  const size_t eol = body.find('\n');
  // A file that is nothing but its parts line leaves an empty source.
  return eol == std::string_view::npos ? std::string_view() : body.substr(eol + 1);
}

std::string vec_text(const float* v, size_t n) {
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    if (i) s += ", ";
    s += float_text(v[i]);
  }
  return s;
}

// Constants that only lib_mode is given; shared_part_text puts them in front of that part's text.
std::string mode_constants() {
  namespace cc = color_constants;
  std::string s;
  s += "const vec3 SP_D50 = vec3(" + vec_text(cc::D50.data(), 3) + ");\n";
  s += "const float SP_E = " + float_text(cc::LAB_E) + ";\n";
  s += "const float SP_K = " + float_text(cc::LAB_K) + ";\n";
  s += "const float SP_GRAY = " + float_text(cc::GRAY_GAMMA) + ";\n";
  return s;
}

}  // namespace

const std::vector<KernelDef>& kernel_table() {
  // Built once and constant from then on, so the pointers find_kernel returns stay valid. The rows
  // follow the order of the embedded files.
  static const std::vector<KernelDef> table = [] {
    std::vector<KernelDef> t;
    for (std::string_view n : kernel_names()) {
      KernelDef k;
      k.name = n;
      k.parts = parts_of(n);
      k.family = family_of(n);
      // The workgroup is the one the source declares; a row whose source declares none keeps 0 x 0, which
      // the build refuses (source_fault).
      if (const std::optional<std::string> text = declaring_text(n))
        if (const auto group = declared_workgroup(*text)) {
          k.group_x = (*group)[0];
          k.group_y = (*group)[1];
        }
      t.push_back(std::move(k));
    }
    return t;
  }();
  return table;
}

const KernelDef* find_kernel(std::string_view name) {
  for (const auto& k : kernel_table())
    if (k.name == name) return &k;
  return nullptr;
}

// 64-bit FNV-1a over the source's bytes. The compiled modules carry the hash of the source they
// came from, so a change to this function or to one character of the assembled text no longer
// matches them.
uint64_t source_hash(std::string_view source) {
  uint64_t h = 14695981039346656037ull;
  // Unsigned, so that a byte above 127 is not sign-extended into the upper bits of the hash.
  for (unsigned char c : source) {
    h ^= c;
    h *= 1099511628211ull;
  }
  return h;
}

// Writes the shortest digits that read back as the same float, independent of the locale, and in a
// form GLSL takes as a float rather than an int. The text ends up in the hashed source, so a
// change of format changes the hashes too.
std::string float_text(float v) {
  char buf[64];
  // Zero is handled first, since it would otherwise count as below 1e-4 and be written with an
  // exponent.
  if (v == 0.0f) return std::signbit(v) ? "-0.0" : "0.0";
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v > 0 ? "inf" : "-inf";
  const float a = std::fabs(v);
  if (a < 1e-4f || a >= 1e16f) {
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    std::string s(buf, r.ptr);
    size_t e = s.find('e');
    std::string mant = s.substr(0, e);
    // to_chars pads the exponent to two digits: 0.00005 comes out as "5e-05", is cut to sign and
    // "05", and ends as "5e-5".
    std::string ex = s.substr(e + 1);
    bool neg = !ex.empty() && ex[0] == '-';
    if (!ex.empty() && (ex[0] == '-' || ex[0] == '+')) ex.erase(0, 1);
    while (ex.size() > 1 && ex[0] == '0') ex.erase(0, 1);
    return mant + "e" + (neg ? "-" : "") + ex;
  }
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  // A whole number comes without a point, so 100 becomes "100.0".
  if (s.find('.') == std::string::npos) s += ".0";
  return s;
}

// Writes the C++ side's constants as GLSL, so that both sides work with the same numbers.
// assemble_source puts the block into every source it builds, so a change of one value here
// changes the hash of each kernel.
std::string constant_block() {
  namespace cc = color_constants;
  namespace dc = dev_constants;
  std::string s;
  s += "const vec3 LUMA = vec3(" + vec_text(cc::LUMA.data(), 3) + ");\n";
  const std::pair<const char*, float> dev1[] = {
      {"NEAR_CLIP_FROM", dc::NEAR_CLIP_FROM}, {"NEAR_CLIP_TO", dc::NEAR_CLIP_TO},
      {"SENSOR_NEAR", dc::SENSOR_NEAR},       {"WHITE_FROM", dc::WHITE_FROM},
      {"WHITE_REACH", dc::WHITE_REACH},       {"WHITE_PULL_FROM", dc::WHITE_PULL_FROM},
      {"BLACK_REACH", dc::BLACK_REACH},       {"WHITE_STRETCH", dc::WHITE_STRETCH},
      {"WHITE_PULL", dc::WHITE_PULL},         {"WHITE_CURVE", dc::WHITE_CURVE},
      {"BLACK_POINT", dc::BLACK_POINT},       {"BLACK_LIFT", dc::BLACK_LIFT},
      {"BLACK_CURVE", dc::BLACK_CURVE}};
  for (auto [n, v] : dev1) s += std::string("const float ") + n + " = " + float_text(v) + ";\n";
  s += "const float BAND_HUES[8] = float[8](" + vec_text(dc::BAND_HUES.data(), 8) + ");\n";
  s += "const float GAMUT_THRESHOLD = " + float_text(cc::GAMUT_THRESHOLD) + ";\nconst float GAMUT_POWER = " +
       float_text(cc::GAMUT_POWER) + ";\nconst float GAMUT_SAFE = " + float_text(cc::GAMUT_SAFE) + ";\n";
  s += "const float OKLAB_M2[9] = float[9](" + vec_text(cc::OKLAB_M2.data(), 9) + ");\n";
  s += "const float OKLAB_M2_INV[9] = float[9](" + vec_text(cc::OKLAB_M2_INV.data(), 9) + ");\n";
  const std::pair<const char*, float> dev2[] = {
      {"HAZE_ADD_MOST", dc::HAZE_ADD_MOST}, {"HAZE_ADD_NEAR", dc::HAZE_ADD_NEAR},
      {"HAZE_KEEPS", dc::HAZE_KEEPS},       {"HAZE_KEEPS_CLEAR", dc::HAZE_KEEPS_CLEAR},
      {"HAZE_CLEAR_UP_TO", dc::HAZE_CLEAR_UP_TO}, {"HAZE_MORE_COLOR", dc::HAZE_MORE_COLOR}};
  for (auto [n, v] : dev2) s += std::string("const float ") + n + " = " + float_text(v) + ";\n";
  s += "const float BW_LEAST = " + float_text(dc::BW_LEAST) + ";\nconst float BW_MOST = " +
       float_text(dc::BW_MOST) + ";\nconst int TONING_STEPS = " + std::to_string(dc::TONING_STEPS) + ";\n";
  return s;
}

std::optional<std::string> shared_part_text(std::string_view part) {
  const std::string* t = embedded_part(part);
  if (!t) return std::nullopt;
  // The constants have to come first because GLSL needs a name declared before its use.
  if (part == "lib_mode") return mode_constants() + *t;
  return *t;
}

::Result<std::vector<std::string_view>, std::string> declared_parts(std::string_view kernel_file) {
  // The names are views into the text passed in, which has to outlive them. A file without a parts
  // line is no error and gives an empty list.
  std::vector<std::string_view> parts;
  if (!kernel_file.starts_with(kPartsLine)) return parts;
  std::string_view line = kernel_file.substr(kPartsLine.size());
  line = line.substr(0, line.find('\n'));
  while (!line.empty()) {
    // A carriage return counts as a blank, so a file with Windows line ends does not get it as
    // part of its last name.
    const size_t start = line.find_first_not_of(" \t\r");
    if (start == std::string_view::npos) break;
    line.remove_prefix(start);
    const size_t end = std::min(line.find_first_of(" \t\r"), line.size());
    const std::string_view part = line.substr(0, end);
    // lib_common is refused because assemble_source already puts it at the head of each source;
    // naming it would bring its text in twice.
    if (!part.starts_with("lib_") || part == "lib_common" || !embedded_part(part))
      return fail("the kernel names the unknown shared part \"" + std::string(part) + "\"");
    // A part joined in twice would define its functions twice.
    if (std::find(parts.begin(), parts.end(), part) != parts.end())
      return fail("the kernel names the shared part \"" + std::string(part) + "\" twice");
    parts.push_back(part);
    line.remove_prefix(end);
  }
  return parts;
}

std::string assemble_source(const std::vector<std::string>& parts, std::string_view declarations,
                            std::string_view code) {
  std::string joined;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) joined += "\n";
    joined += parts[i];
  }
  // The order matters, as GLSL reads from top to bottom: the common part and the constants, then
  // the kernel's declarations, which the shared parts may use, then the parts, then the code that
  // calls them.
  const std::string* common = embedded("lib_common");
  std::string s = common ? *common : std::string();
  s += "\n";
  s += constant_block();
  s += "\n";
  s += declarations;
  s += "\n";
  s += joined;
  s += "\n";
  s += code;
  return s;
}

// Gives the first reason the kernel cannot be built, or nullopt when there is none.
std::optional<std::string> source_fault(std::string_view name) {
  if (!find_kernel(name)) return "the kernel is not in the table";
  const std::string* body = kernel_file(name).text;
  if (!body) return "the kernel has no file under shaders/";
  if (auto parts = declared_parts(*body); !parts) return parts.error();
  // declaring_text has a value here only because the file and its parts line were checked above;
  // keep this check last.
  if (auto group = declared_workgroup(*declaring_text(name)); !group) return group.error();
  return std::nullopt;
}

::Result<std::array<uint32_t, 2>, std::string> declared_workgroup(std::string_view text) {
  // Looks for the one line that declares the workgroup and returns its width and height. Lines are
  // read one at a time, so the sizes have to stand on the line that begins with "layout".
  std::optional<std::array<uint32_t, 2>> found;
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t eol = std::min(text.size(), text.find('\n', at));
    std::string_view line = text.substr(at, eol - at);
    // On the last line this goes past the end of the text, which ends the loop.
    at = eol + 1;
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
    // Only blanks may come before "layout", so a declaration commented out with two slashes is not
    // counted.
    if (!line.starts_with("layout") || line.find("local_size_") == std::string_view::npos) continue;
    ++count;
    line.remove_prefix(6);
    line.remove_prefix(std::min(line.size(), line.find_first_not_of(" \t")));
    if (!line.starts_with('(')) return fail("a workgroup declaration without its qualifiers: " + std::string(line));
    line.remove_prefix(1);
    // The width has to be given, as its 0 is refused below, while height and depth default to 1:
    // "layout(local_size_x = 64) in;" reads as 64 x 1.
    std::array<uint32_t, 3> size = {0, 1, 1};
    for (;;) {
      std::string_view name;
      uint32_t value = 0;
      if (!take_qualifier(line, &name, &value)) return fail("a workgroup size that does not read");
      if (name == "local_size_x") size[0] = value;
      else if (name == "local_size_y") size[1] = value;
      else if (name == "local_size_z") size[2] = value;
      else return fail("the workgroup qualifier \"" + std::string(name) + "\" is not a size");
      if (line.starts_with(',')) {
        line.remove_prefix(1);
        continue;
      }
      if (line.starts_with(')')) break;
      return fail("a workgroup size that does not read");
    }
    // The result holds two numbers only, so a depth other than 1 could not be passed on.
    if (size[0] == 0 || size[1] == 0 || size[2] != 1) return fail("a workgroup of no size or of a depth above 1");
    found = std::array<uint32_t, 2>{size[0], size[1]};
  }
  if (count == 0) return fail("the kernel declares no workgroup size");
  if (count > 1) return fail("the kernel declares its workgroup size " + std::to_string(count) + " times");
  // Set for certain here: a count of exactly 1 means one declaration was read to its end.
  return *found;
}

// The number of workgroups that covers the whole area, rounded up, when each row of a group stands
// for rows_each rows. Groups of 16 x 16 over 1000 x 600 give 63 x 38, and 63 x 10 with rows_each
// 4. An unknown kernel, or one without a workgroup, gives an empty Groups.
Groups groups_over(std::string_view name, uint64_t width, uint64_t height, uint32_t rows_each) {
  const KernelDef* k = find_kernel(name);
  if (!k || k->group_x == 0 || k->group_y == 0 || rows_each == 0) return {};
  // Widened to 64 bits before multiplying, so that a large rows_each does not wrap.
  const uint64_t across = k->group_x, down = uint64_t(k->group_y) * rows_each;
  return {static_cast<uint32_t>((width + across - 1) / across), static_cast<uint32_t>((height + down - 1) / down)};
}

std::optional<std::string> kernel_source(std::string_view name) {
  const KernelDef* k = find_kernel(name);
  if (!k) return std::nullopt;
  const KernelFile file = kernel_file(name);
  if (!file.text) return std::nullopt;
  // The parts line goes first; left in, it would become part of the declarations or the code.
  std::string_view b = without_parts_line(*file.text);
  size_t cut = b.find(kCodeMarker);
  // The axis define leads the declarations, so the shared parts and the code that test VERTICAL
  // both come after it.
  std::string decl(file.axis);
  if (cut != std::string_view::npos) decl += b.substr(0, cut);
  std::string_view code = cut == std::string_view::npos ? b : b.substr(cut + kCodeMarker.size());
  std::vector<std::string> parts;
  // The table's parts have passed declared_parts, so each has a text and the dereference holds.
  for (auto p : k->parts) parts.push_back(*shared_part_text(p));
  return assemble_source(parts, decl, code);
}

}  // namespace gpu
