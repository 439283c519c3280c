/*
 * Converts 8-bit RGBA pictures to and from PNG and BMP bytes, and local paths to and from URI
 * lists. The PNG functions give libpng callbacks that append to a vector or read from a span. A
 * failure inside libpng jumps back to the setjmp of the calling function, which frees the libpng
 * structs and returns an error. The decoders check the sides against MAX_SIDE before they decode
 * pixels.
 */
#include "services/clipboard_image.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

#include "base/byte_append.h"
#include "io/codecs.h"

namespace clip_image {

namespace {


struct PngWriteState {
  std::vector<uint8_t>* out;
};
void png_write_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto* st = static_cast<PngWriteState*>(png_get_io_ptr(png));
  st->out->insert(st->out->end(), data, data + n);
}
void png_flush_nothing(png_structp) {}

struct PngReadState {
  std::span<const uint8_t> bytes;
  size_t at = 0;
  bool too_large = false;  // kept in memory across the error jump
};
// The position never passes the end, so the subtraction cannot wrap. A request for 10 bytes with 4
// left ends in png_error, which jumps out through png_fail before the memcpy.
void png_read_bytes(png_structp png, png_bytep data, png_size_t n) {
  auto* st = static_cast<PngReadState*>(png_get_io_ptr(png));
  if (n > st->bytes.size() - st->at) png_error(png, "truncated");
  std::memcpy(data, st->bytes.data() + st->at, n);
  st->at += n;
}
void png_quiet_warning(png_structp, png_const_charp) {}
// libpng requires that an error handler does not return; the jump lands in the setjmp of
// encode_png or decode_png.
void png_fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

int hex(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool picture_size_allowed(uint64_t width, uint64_t height) {
  return width > 0 && height > 0 && width <= MAX_SIDE && height <= MAX_SIDE;
}

Result<std::vector<uint8_t>, std::string> encode_png(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  // The product is taken in 64 bits: 65536 x 65536 x 4 would wrap to 0 in 32 bits and an empty
  // span would pass. Once this holds, the row loop below stays within the span.
  if (width == 0 || height == 0 || uint64_t(width) * height * 4 != rgba.size())
    return fail(std::string("picture size does not match its bytes"));
  std::vector<uint8_t> out;
  PngWriteState st{&out};
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet_warning);
  if (!png) return fail(std::string("png encoder unavailable"));
  png_infop info = png_create_info_struct(png);
  // Reached a second time, with a nonzero setjmp value, when a later libpng call fails. The vector
  // and its state are declared above, so the return destroys them normally.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return fail(std::string("png encoding failed"));
  }
  png_set_write_fn(png, &st, png_write_bytes, png_flush_nothing);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // Clipboard pictures are made for the moment: fast compression.
  png_set_compression_level(png, 1);
  png_write_info(png, info);
  const size_t stride = size_t(width) * 4;
  for (uint32_t y = 0; y < height; ++y) png_write_row(png, const_cast<png_bytep>(rgba.data() + y * stride));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return out;
}

Result<ClipPicture, ClipReadError> decode_png(std::span<const uint8_t> bytes) {
  if (bytes.size() < 8 || png_sig_cmp(bytes.data(), 0, 8) != 0) return fail(ClipReadError::Unreadable);
  // The sides from the header chunk, checked before anything is decoded.
  if (bytes.size() >= 24 && std::memcmp(bytes.data() + 12, "IHDR", 4) == 0) {
    // A PNG begins with 8 signature bytes, then a 4-byte length and the chunk type at 12, so the
    // big-endian width is at 16 and the height at 20. Bytes 00 00 04 00 give 1024.
    auto be32 = [&](size_t at) {
      return uint64_t(bytes[at]) << 24 | uint64_t(bytes[at + 1]) << 16 | uint64_t(bytes[at + 2]) << 8 | bytes[at + 3];
    };
    // libpng's own limit error would come back as Unreadable, because too_large is still false at
    // that point; this check reports an oversized header as TooLarge.
    if (be32(16) > MAX_SIDE || be32(20) > MAX_SIDE) return fail(ClipReadError::TooLarge);
  }
  PngReadState st{bytes, 0, false};
  ClipPicture pic;
  std::vector<png_bytep> rows;  // declared before the jump target: nothing is skipped by an error jump
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, png_fail, png_quiet_warning);
  if (!png) return fail(ClipReadError::Unreadable);
  png_infop info = png_create_info_struct(png);
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
    return fail(st.too_large ? ClipReadError::TooLarge : ClipReadError::Unreadable);
  }
  // libpng itself refuses larger sides before any row is allocated.
  png_set_user_limits(png, MAX_SIDE, MAX_SIDE);
  png_set_read_fn(png, &st, png_read_bytes);
  png_read_info(png, info);
  const uint32_t w = png_get_image_width(png, info), h = png_get_image_height(png, info);
  if (!picture_size_allowed(w, h)) {
    st.too_large = w > MAX_SIDE || h > MAX_SIDE;
    png_longjmp(png, 1);
  }
  // These steps bring the PNG colour types to four 8-bit channels: palettes, low-depth grey and
  // transparency keys are expanded, 16-bit samples cut to 8, grey spread to RGB, and alpha 255
  // added where there is none.
  png_set_expand(png);
  png_set_strip_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  // The row pointers below are spaced width * 4 apart, so a larger row size would write over the
  // next row and past the buffer.
  if (png_get_rowbytes(png, info) != size_t(w) * 4) png_longjmp(png, 1);
  pic.width = w;
  pic.height = h;
  const uint64_t total = uint64_t(w) * h * 4;  // at most 3.6e9: fits
  pic.rgba.resize(total);
  rows.resize(h);
  for (uint32_t y = 0; y < h; ++y) rows[y] = pic.rgba.data() + uint64_t(y) * w * 4;
  png_read_image(png, rows.data());
  // Reads on to the end chunk, so a file cut off after its last pixel row is refused too.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return pic;
}

std::vector<uint8_t> encode_bmp_v5(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
  const uint32_t header = 14, v5 = 124;
  const uint64_t pixels = uint64_t(width) * height * 4;
  std::vector<uint8_t> b;
  b.reserve(header + v5 + pixels);
  b.push_back('B');
  b.push_back('M');
  // The size fields are 32 bits wide and are capped instead of wrapping. A 2 x 2 picture gives 14
  // + 124 + 16 = 154 bytes, with its pixels at offset 138.
  append_le32(b, uint32_t(std::min<uint64_t>(header + v5 + pixels, UINT32_MAX)));
  append_le32(b, 0);
  append_le32(b, header + v5);
  append_le32(b, v5);
  append_le32(b, width);
  append_le32(b, uint32_t(-int32_t(height)));  // negative height: rows top-down
  append_le16(b, 1);
  append_le16(b, 32);
  append_le32(b, 3);  // BI_BITFIELDS
  append_le32(b, uint32_t(std::min<uint64_t>(pixels, UINT32_MAX)));
  append_le32(b, 2835);  // 72 dpi
  append_le32(b, 2835);
  append_le32(b, 0);
  append_le32(b, 0);
  append_le32(b, 0x00FF0000u);  // red, green, blue, alpha masks of BGRA bytes
  append_le32(b, 0x0000FF00u);
  append_le32(b, 0x000000FFu);
  append_le32(b, 0xFF000000u);
  append_le32(b, 0x73524742u);  // LCS_sRGB
  for (int i = 0; i < 12; ++i) append_le32(b, 0);  // endpoints and gammas, unused with sRGB
  append_le32(b, 4);  // LCS_GM_IMAGES
  append_le32(b, 0);
  append_le32(b, 0);
  append_le32(b, 0);
  const size_t n = std::min<size_t>(rgba.size() / 4, size_t(pixels / 4));
  for (size_t i = 0; i < n; ++i) {
    const uint8_t* p = rgba.data() + i * 4;
    b.push_back(p[2]);
    b.push_back(p[1]);
    b.push_back(p[0]);
    b.push_back(p[3]);
  }
  return b;
}

Result<ClipPicture, ClipReadError> decode_bmp(std::span<const uint8_t> bytes) {
  io::DecodeLimits limits;
  limits.max_width = MAX_SIDE;
  limits.max_height = MAX_SIDE;
  auto dec = io::make_bmp_decoder(bytes, limits);
  if (!dec) return fail(dec.error().kind == io::ImageErrorKind::Limits ? ClipReadError::TooLarge : ClipReadError::Unreadable);
  const io::ImageHeader& h = (*dec)->header();
  if (!picture_size_allowed(h.width, h.height)) return fail(ClipReadError::TooLarge);
  auto img = (*dec)->decode();
  if (!img) return fail(img.error().kind == io::ImageErrorKind::Limits ? ClipReadError::TooLarge : ClipReadError::Unreadable);
  const io::DecodedImage& d = *img;
  const uint64_t count = uint64_t(d.width) * d.height;
  const unsigned ch = io::layout_channels(d.layout);
  // The exact size check lets the loop below index the decoded bytes without further tests;
  // high-depth layouts and other channel counts are refused.
  if ((ch != 3 && ch != 4) || io::layout_is_high_depth(d.layout) || d.u8.size() != count * ch)
    return fail(ClipReadError::Unreadable);
  ClipPicture pic{d.width, d.height, {}};
  pic.rgba.resize(count * 4);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* s = d.u8.data() + i * ch;
    uint8_t* o = pic.rgba.data() + i * 4;
    o[0] = s[0];
    o[1] = s[1];
    o[2] = s[2];
    o[3] = ch == 4 ? s[3] : 255;
  }
  return pic;
}

std::vector<std::filesystem::path> parse_uri_list(std::string_view text) {
  std::vector<std::filesystem::path> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    // Without a newline, end is npos and substr takes the whole remainder, so an unterminated last
    // line still counts.
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    constexpr std::string_view scheme = "file://";
    if (line.size() < scheme.size()) continue;
    std::string lower(line.substr(0, scheme.size()));
    for (char& c : lower)
      if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (lower != scheme) continue;
    // After the scheme, "/a" has its slash at 0 and an empty host, and "localhost/a" has its slash
    // at 9. The path starts at that slash and keeps it.
    std::string_view rest = line.substr(scheme.size());
    const size_t slash = rest.find('/');
    if (slash == std::string_view::npos) continue;
    const std::string_view host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") continue;  // another machine's file
    std::string path;
    bool ok = true;
    for (size_t i = slash; i < rest.size(); ++i) {
      if (rest[i] == '%') {
        // Both digits must lie inside the text, so a trailing "%4" gives -1. One bad escape drops
        // the whole URI rather than yielding a different path. "%20" becomes 2 * 16 + 0 = 32, a
        // space.
        const int a = i + 2 < rest.size() ? hex(rest[i + 1]) : -1, b = i + 2 < rest.size() ? hex(rest[i + 2]) : -1;
        if (a < 0 || b < 0) {
          ok = false;
          break;
        }
        const char c = char(a * 16 + b);
        if (c == '\0') {
          ok = false;
          break;
        }
        path.push_back(c);
        i += 2;
      } else {
        path.push_back(rest[i]);
      }
    }
    if (ok) out.emplace_back(std::move(path));
  }
  return out;
}

std::string uri_list(std::span<const std::filesystem::path> paths) {
  static const char* const HEX = "0123456789ABCDEF";
  std::string out;
  for (const auto& p : paths) {
    out += "file://";
    // Bytes are taken as unsigned so that values above 127 still index HEX within 0 to 15. A
    // space, 32, becomes "%20", and a multi-byte UTF-8 character becomes one escape per byte.
    for (unsigned char c : p.string()) {
      if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_' ||
          c == '.' || c == '~' || c == '/') {
        out.push_back(char(c));
      } else {
        out.push_back('%');
        out.push_back(HEX[c >> 4]);
        out.push_back(HEX[c & 15]);
      }
    }
    out += "\r\n";
  }
  return out;
}

}  // namespace clip_image
