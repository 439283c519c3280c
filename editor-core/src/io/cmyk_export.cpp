/*
 * Turns a composite with coverage and a separate K composite into ink values, then wraps them as
 * JPEG or TIFF bytes. Both formats take their ink from ink_rows, which flattens coverage onto the
 * matte, so neither output carries alpha. The JPEG path encodes through libjpeg and then passes
 * the stream through reorder_jpeg_header; the TIFF path collects tags and hands them to the
 * builder together with the samples. Failures come back as a file error in the result.
 */
#include "io/cmyk_export.h"

#include <cstdio>  // before jpeglib.h, which needs size_t and FILE
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstring>

#include "base/numeric.h"
#include "color/cmyk.h"
#include "io/jpeg_common.h"
#include "io/tiff_build.h"
#include "raster/pool.h"

namespace io {

namespace {

// Lays the light value over the matte by coverage, then inverts it, since ink is the absence of
// light. Light 0.2 over matte 1 at coverage 0.5 gives 0.6, so ink 0.4. The comparisons are written
// so that NaN ends as 0.
inline float ink_of(float light, float matte, float a) {
  float v = 1.0f - (matte * (1.0f - a) + light * a);
  return v > 0.0f ? (v < 1.0f ? v : 1.0f) : 0.0f;
}

template <class S, class Q>
std::vector<S> ink_rows(const RasterRgbaF32& c, const RasterRgbaF32& k, const float m[4], Q&& q) {
  const uint64_t w = c.width, h = c.height;
  std::vector<S> out(w * h * 4);
  if (w == 0 || h == 0) return out;
  // Rows are handed out singly and each writes its own span of the output, so the workers need no
  // lock; the row buffers belong to the chunk.
  pool::parallel_for_chunks(h, 1, [&](size_t b, size_t e) {
    std::vector<RgbaF32> rc(w), rk(w);
    for (size_t y = b; y < e; ++y) {
      c.read_row(y, rc.data());
      if (k.same_size(c)) k.read_row(y, rk.data());
      S* d = out.data() + y * w * 4;
      for (uint64_t x = 0; x < w; ++x, d += 4) {
        float a = rc[x].a;
        d[0] = q(ink_of(rc[x].r, m[0], a));
        d[1] = q(ink_of(rc[x].g, m[1], a));
        d[2] = q(ink_of(rc[x].b, m[2], a));
        // K light is read from the red channel of the K composite, while its coverage is the alpha
        // of the colour composite, so all four inks fade to the matte together.
        float kv = 1.0f - ((1.0f - a) * m[3] + a * rk[x].r);
        d[3] = q(kv > 0.0f ? (kv < 1.0f ? kv : 1.0f) : 0.0f);
      }
    }
  });
  return out;
}

}  // namespace

std::vector<uint8_t> cmyk_ink_bytes(const RasterRgbaF32& c, const RasterRgbaF32& k, const float m[4]) {
  return ink_rows<uint8_t>(c, k, m, [](float ink) {
    // Rounds half up: ink 0.5 becomes 128.
    float t = ink * 255.0f + 0.5f;
    t = t > 0.0f ? (t < 255.0f ? t : 255.0f) : 0.0f;
    return static_cast<uint8_t>(t);
  });
}

std::vector<uint16_t> cmyk_ink_words(const RasterRgbaF32& c, const RasterRgbaF32& k, const float m[4]) {
  return ink_rows<uint16_t>(c, k, m, [](float ink) { return sat_u16(std::round(ink * 65535.0f)); });
}

namespace {

struct Segment {
  uint8_t marker;
  size_t at, len;  // whole segment including FF marker and length
};

}  // namespace

// Lists the segments up to SOS as offsets into the input, sorts the list and copies the pieces.
// Moving SOF ahead of the tables is allowed because a decoder needs them by the start of the scan,
// not by the frame header.
std::vector<uint8_t> reorder_jpeg_header(const std::vector<uint8_t>& j) {
  if (j.size() < 4 || j[0] != 0xFF || j[1] != 0xD8) return {};
  std::vector<Segment> segs;
  size_t p = 2;
  while (p + 4 <= j.size()) {
    if (j[p] != 0xFF) return {};
    uint8_t m = j[p + 1];
    size_t len = size_t(j[p + 2]) << 8 | j[p + 3];
    // The length field counts its own two bytes but not the marker, so less than 2 is malformed,
    // and a field of 16 means 18 bytes in the stream.
    if (len < 2 || p + 2 + len > j.size()) return {};
    // What follows SOS is entropy-coded data without segment lengths, so the walk must end here,
    // with p on the marker.
    if (m == 0xDA) break;
    segs.push_back({m, p, 2 + len});
    p += 2 + len;
  }
  if (p + 4 > j.size() || j[p + 1] != 0xDA) return {};
  auto rank = [&](const Segment& s) -> std::pair<int, int> {
    const uint8_t* d = j.data() + s.at + 4;
    if (s.marker >= 0xE0 && s.marker <= 0xEF) return {0, 0};
    if (s.marker == 0xC0 || s.marker == 0xC1) return {1, 0};
    if (s.marker == 0xDB) return {2, d[0] & 15};
    // The high four bits hold the class (0 for DC) and the low four the table number: 0x01 ranks 2
    // and 0x11 ranks 3. A segment is ranked by its first table.
    if (s.marker == 0xC4) return {3, (d[0] >> 4) == 0 ? (d[0] & 15) * 2 : (d[0] & 15) * 2 + 1};
    return {4, 0};
  };
  // DHT tables in the order DC 0, AC 0, DC 1, AC 1: by table number, DC before AC.
  std::stable_sort(segs.begin(), segs.end(), [&](const Segment& a, const Segment& b) { return rank(a) < rank(b); });
  // The sort above has to be stable: APPn segments share one rank, and their written order keeps
  // APP0 first and the profile's chunks in sequence.
  std::vector<uint8_t> out;
  out.reserve(j.size());
  out.insert(out.end(), {0xFF, 0xD8});
  for (const Segment& s : segs) out.insert(out.end(), j.begin() + s.at, j.begin() + s.at + s.len);
  out.insert(out.end(), j.begin() + p, j.end());
  return out;
}

namespace {

Result<void, std::string> encode_cmyk_jpeg(const std::vector<uint8_t>& ink, uint32_t w, uint32_t h, int q,
                                           std::optional<uint16_t> density, std::vector<uint8_t>& out) {
  JpegMemoryEncoder e;
  e.c.err = jpeg_error_setup(&e.err);
  // libjpeg reports a fatal error by jumping back here, which turns it into a failed result.
  if (setjmp(e.err.jump)) return fail(e.err.message);
  e.start(out);
  e.c.image_width = w;
  e.c.image_height = h;
  e.c.input_components = 4;
  e.c.in_color_space = JCS_CMYK;
  // Reads in_color_space, so that must be set first. The settings below must follow, because this
  // call and jpeg_set_colorspace overwrite the component table and the marker flags.
  jpeg_set_defaults(&e.c);
  jpeg_set_colorspace(&e.c, JCS_CMYK);
  jpeg_set_quality(&e.c, q, TRUE);
  e.c.optimize_coding = FALSE;
  e.c.progressive_mode = FALSE;
  e.c.restart_interval = 0;
  // Our own APP0 and APP14 follow SOI in that order; libjpeg's own Adobe marker has another version byte.
  e.c.write_JFIF_header = FALSE;
  e.c.write_Adobe_marker = FALSE;
  // Below quality 90, K is sampled 2x2 against 1x1 for the others, which stores C, M and Y at half
  // resolution both ways and K at full. From 90 up, all four are full. K uses table set 0, the
  // others set 1.
  const bool full = q >= 90;
  for (int i = 0; i < 4; ++i) {
    jpeg_component_info& ci = e.c.comp_info[i];
    ci.component_id = i;
    bool k = i == 3;
    ci.h_samp_factor = (k && !full) ? 2 : 1;
    ci.v_samp_factor = (k && !full) ? 2 : 1;
    ci.quant_tbl_no = k ? 0 : 1;
    ci.dc_tbl_no = k ? 0 : 1;
    ci.ac_tbl_no = k ? 0 : 1;
  }
  jpeg_start_compress(&e.c, TRUE);
  uint8_t app0[14] = {'J', 'F', 'I', 'F', 0, 1, 2, 0, 0, 1, 0, 1, 0, 0};
  if (density) {
    // Unit 1 is dots per inch, followed by both densities with the high byte first: 300 is written
    // as 1, 44. Without a density the unit stays 0 and 1:1 is just an aspect ratio.
    app0[7] = 1;
    app0[8] = uint8_t(*density >> 8);
    app0[9] = uint8_t(*density);
    app0[10] = uint8_t(*density >> 8);
    app0[11] = uint8_t(*density);
  }
  jpeg_write_marker(&e.c, JPEG_APP0, app0, sizeof app0);
  // The last byte is the colour transform; 0 declares plain CMYK, matching the colour space set
  // above.
  const uint8_t app14[12] = {'A', 'd', 'o', 'b', 'e', 0, 0, 0, 0, 0, 0, 0};
  jpeg_write_marker(&e.c, JPEG_APP0 + 14, app14, sizeof app14);
  // Extra markers must go between jpeg_start_compress and the first scanline.
  jpeg_write_icc_profile(&e.c, cmyk::PROFILE_BYTES.data(), static_cast<unsigned>(cmyk::PROFILE_BYTES.size()));
  std::vector<uint8_t> row(size_t(w) * 4);
  while (e.c.next_scanline < e.c.image_height) {
    const uint8_t* s = ink.data() + size_t(e.c.next_scanline) * w * 4;
    // JPEGs under the Adobe marker hold CMYK inverted, so no ink is stored as 255.
    for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(255 - s[i]);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&e.c, &r, 1);
  }
  jpeg_finish_compress(&e.c);
  return {};
}

}  // namespace

Result<std::vector<uint8_t>> export_cmyk_image(const RasterRgbaF32& composite, const RasterRgbaF32& k_composite,
                                               OutputFormat format, const float matte[4],
                                               std::optional<float> resolution) {
  const uint64_t w = composite.width, h = composite.height;
  if (format.tag == OutputFormat::Jpeg) {
    // The JPEG frame header has 16 bits for each dimension.
    if (w > 65535 || h > 65535)
      return fail(FileError{std::to_string(w) + "x" + std::to_string(h), FileErrorKind::TooLarge});
    std::vector<uint8_t> ink = cmyk_ink_bytes(composite, k_composite, matte);
    int q = format.payload == 0 ? 1 : std::min<int>(format.payload, 100);
    std::optional<uint16_t> density;
    if (resolution) {
      double d = std::round(static_cast<double>(*resolution));
      // Keeps the density in 1..65535, with NaN becoming 1: 299.6 gives 300 and 0 gives 1.
      density = static_cast<uint16_t>(d < 1.0 || !(d == d) ? 1.0 : (d > 65535.0 ? 65535.0 : d));
    }
    std::vector<uint8_t> raw;
    auto r = encode_cmyk_jpeg(ink, static_cast<uint32_t>(w), static_cast<uint32_t>(h), q, density, raw);
    if (!r) return fail(file_error_from_jpeg_encoder(r.error()));
    std::vector<uint8_t> out = reorder_jpeg_header(raw);
    if (out.empty()) return fail(file_error_from_jpeg_encoder("JPEG header pass"));
    return out;
  }
  if (format.tag == OutputFormat::Tiff) {
    const bool sixteen = format.payload & 1;
    std::vector<uint8_t> bytes;
    if (sixteen) {
      auto words = cmyk_ink_words(composite, k_composite, matte);
      bytes.assign(reinterpret_cast<uint8_t*>(words.data()), reinterpret_cast<uint8_t*>(words.data() + words.size()));
    } else {
      bytes = cmyk_ink_bytes(composite, k_composite, matte);
    }
    uint16_t bits = sixteen ? 16 : 8;
    TiffBuilder t;
    t.longs(256, {uint32_t(w)});
    t.longs(257, {uint32_t(h)});
    t.shorts(258, {bits, bits, bits, bits});
    t.shorts(259, {1});
    // Photometric 5 is separated, with 0 meaning no ink, so the samples go in without the
    // inversion the JPEG needs.
    t.shorts(262, {5});
    t.shorts(277, {4});
    if (resolution) {
      float v = *resolution * 100.0f;
      // Stored in hundredths to keep two decimals: 299.99 becomes 29999/100. Negative values
      // become 0.
      uint32_t n = v < 0.0f ? 0 : (v > 4294967295.0f ? 4294967295u : sat_u32(std::round(static_cast<double>(v))));
      t.rational(282, n, 100);
      t.rational(283, n, 100);
      t.shorts(296, {2});
    } else {
      t.rational(282, 1, 1);
      t.rational(283, 1, 1);
      t.shorts(296, {1});
    }
    // No Predictor field: libtiff knows it only with a compression that predicts, so every reader of an
    // uncompressed file would warn of an unknown tag; without it the samples mean the same.
    t.shorts(339, {1, 1, 1, 1});
    t.bytes(34675, std::vector<uint8_t>(cmyk::PROFILE_BYTES.begin(), cmyk::PROFILE_BYTES.end()));
    uint64_t row = w * 4 * (sixteen ? 2 : 1);
    // Rounds up to strips of at least a million bytes: 1000 pixels at 8 bits make 4000-byte rows
    // and 250 rows a strip. The zero test avoids a division by zero.
    uint64_t rps = row == 0 ? 1 : (1000000 + row - 1) / row;
    // The size tags above were narrowed to 32 bits; returning here keeps a truncated size from
    // being written out.
    if (w > UINT32_MAX || h > UINT32_MAX) return fail(file_error_from_tiff(FileErrorKind::WriteFailed, "TIFF size"));
    auto r = t.finish(bytes.data(), row, h, rps);
    if (!r) return fail(file_error_from_tiff(FileErrorKind::WriteFailed, r.error()));
    return std::move(*r);
  }
  return fail(FileError{"CMYK needs TIFF or JPEG", FileErrorKind::Unsupported});
}

}  // namespace io
