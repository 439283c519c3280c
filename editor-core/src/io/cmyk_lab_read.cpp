/*
 * Opens Lab TIFFs, CMYK TIFFs and CMYK or YCCK JPEGs. For Lab, a small parser finds the
 * photometric tag, and the reader then presents that tag to libtiff as RGB so the samples arrive
 * as stored. The CMYK readers return an empty optional when the image is of another kind, leaving
 * it to the caller, and a failed result when it is theirs but cannot be read. They check the
 * memory needed before decoding and turn the colour and K rasters together at the end.
 */
#include "io/cmyk_lab_read.h"

#include <cstdio>  // before jpeglib.h, which needs size_t and FILE
#include <jpeglib.h>
#include <tiffio.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>

#include "io/codecs.h"
#include "io/decoded_raster.h"
#include "io/jpeg_common.h"
#include "io/tiff_decode.h"
#include "platform/atomic_write.h"

namespace io {

// Walks the first directory by hand, in either byte order and in classic or BigTIFF form. An
// unreadable header, another photometric value or a missing tag all give an empty result.
std::optional<LabPhotometric> find_lab_photometric_in(const ReadAt& read_at) {
  uint8_t h[16];
  // Sixteen bytes cover the longer BigTIFF header; a shorter file is turned down here.
  if (!read_at(0, h, 16)) return std::nullopt;
  if (h[0] != h[1] || (h[0] != 'I' && h[0] != 'M')) return std::nullopt;
  const bool big = h[0] == 'M';
  auto u16 = [&](const uint8_t* p) { return big ? uint16_t(p[0] << 8 | p[1]) : uint16_t(p[0] | p[1] << 8); };
  auto u32 = [&](const uint8_t* p) {
    return big ? (uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3])
               : (uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24);
  };
  auto u64 = [&](const uint8_t* p) {
    uint64_t a = u32(p), b = u32(p + 4);
    return big ? (a << 32 | b) : (b << 32 | a);
  };
  uint16_t version = u16(h + 2);
  uint64_t dir = 0, count = 0, count_size = 0, entry_size = 0, value_at = 0;
  if (version == 42) {
    dir = u32(h + 4);
    count_size = 2;
    entry_size = 12;
    // An entry's value follows its tag, type and count: 2 + 2 + 4 bytes in classic TIFF, 2 + 2 + 8
    // in BigTIFF.
    value_at = 8;
    uint8_t c[2];
    if (!read_at(dir, c, 2)) return std::nullopt;
    count = u16(c);
  } else if (version == 43) {
    dir = u64(h + 8);
    count_size = 8;
    entry_size = 20;
    value_at = 12;
    uint8_t c[8];
    if (!read_at(dir, c, 8)) return std::nullopt;
    count = u64(c);
  } else {
    return std::nullopt;
  }
  // The count comes from the file, so it is capped to bound the number of reads.
  uint64_t n = std::min<uint64_t>(count, 4096);
  for (uint64_t i = 0; i < n; ++i) {
    uint8_t e[20];
    // Makes sure the end of this entry fits in 64 bits before its offset is added up. With the cap
    // above, the subtraction cannot wrap.
    if (dir > UINT64_MAX - count_size - (i + 1) * entry_size) return std::nullopt;
    uint64_t at = dir + count_size + i * entry_size;
    if (!read_at(at, e, entry_size)) return std::nullopt;
    if (u16(e) != 262) continue;
    uint16_t v = u16(e + value_at);
    if (v != 8 && v != 9) return std::nullopt;
    // The patch position is an absolute file offset. In a classic file with its directory at 8,
    // entry 2 starts at 8 + 2 + 24 = 34 and its value is at 42.
    return LabPhotometric{static_cast<uint8_t>(v), at + value_at, big};
  }
  return std::nullopt;
}

std::optional<LabPhotometric> find_lab_photometric(const std::filesystem::path& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::nullopt;
  auto read_at = [f](uint64_t off, uint8_t* dst, size_t n) {
    // off_t is signed, so a larger offset would turn negative in the cast.
    if (off > static_cast<uint64_t>(INT64_MAX)) return false;
    if (fseeko(f, static_cast<off_t>(off), SEEK_SET) != 0) return false;
    return std::fread(dst, 1, n, f) == n;
  };
  auto r = find_lab_photometric_in(read_at);
  std::fclose(f);
  return r;
}

Result<OpenedImage> read_lab_tiff(const std::filesystem::path& path, const LabPhotometric& lab) {
  // Spells the 16-bit value 2, RGB, in the file's own byte order: 02 00 little-endian, 00 02
  // big-endian.
  uint8_t p0 = lab.big_endian ? 0x00 : 0x02, p1 = lab.big_endian ? 0x02 : 0x00;
  auto src = PatchedFileReader::open(path, lab.patch_at, p0, p1);
  // errno has to be read before another call can change it.
  if (!src) return fail(file_error_from_io(errno, false));
  auto reader = TiffReader::open(std::move(src));
  if (!reader) return fail(FileError{reader.error(), FileErrorKind::Corrupt});
  const TiffFields& f = (*reader)->fields();
  bool int_samples = f.sample_format == SAMPLEFORMAT_UINT || f.sample_format == SAMPLEFORMAT_INT ||
                     f.sample_format == SAMPLEFORMAT_VOID;
  // The photometric test also confirms that the patch took effect on the directory libtiff read.
  if (f.photometric != PHOTOMETRIC_RGB || (f.spp != 3 && f.spp != 4) || (f.bits != 8 && f.bits != 16) || !int_samples)
    return fail(FileError{"Lab TIFF layout", FileErrorKind::UnsupportedVariant});
  // Budgets the samples plus 8 bytes a pixel: 11 bytes at 8 bits, 14 at 16 bits. This runs before
  // the samples are read.
  auto fits = check_image_fits(f.width, f.height, 3 * (f.bits / 8) + 8, max_alloc());
  if (!fits) return fail(fits.error());
  bool alpha = tiff_extra_samples_are_alpha(path);
  auto s = (*reader)->read_samples(f.spp, max_alloc());
  if (!s) return fail(file_error_from_image_error(s.error(), false));
  uint64_t px = uint64_t(f.width) * f.height;
  uint64_t count = f.bits == 8 ? s->u8.size() : s->u16.size();
  // Three samples a pixel are the least the conversion needs; the zero test also protects the
  // divisions by px below.
  if (px == 0 || count < 3 * px) return fail(FileError{"short Lab data", FileErrorKind::Corrupt});
  LabSamples ls;
  ls.samples8 = f.bits == 8 ? s->u8.data() : nullptr;
  ls.samples16 = f.bits == 16 ? s->u16.data() : nullptr;
  ls.stride = f.width;
  // The channel count follows from the data received, not from the header: 400 samples for 100
  // pixels give 4, while 300 give 3.
  ls.channels = count / px >= 4 ? static_cast<unsigned>(count / px) : 3;
  ls.alpha_valid = alpha ? 1 : 0;
  // Kind 8 (CIELab) stores a and b as signed numbers; kind 9 (ICCLab) stores them with an offset.
  ls.signed_ab = lab.lab_kind == 8;
  OpenedImage out;
  out.pixels = lab_raster(f.width, f.height, ls);
  out.lab = true;
  out.high_depth = f.bits == 16;
  return out;
}

namespace {

// Applies the file's orientation to both rasters, since K must stay aligned with the colour
// pixels. Without an orientation nothing changes.
void orient_cmyk(OpenedImage& im, const std::filesystem::path& path) {
  auto o = read_file_orientation(path);
  if (!o) return;
  im.pixels = oriented_raster(im.pixels, *o);
  if (im.k_plane) im.k_plane = oriented_raster(*im.k_plane, *o);
}

}  // namespace

// Takes a reader that is already open; the path serves to look up the orientation. Four or five
// channels are accepted.
std::optional<Result<OpenedImage>> read_cmyk_tiff(TiffReader& reader, const std::filesystem::path& path) {
  const TiffFields& f = reader.fields();
  if (f.photometric != PHOTOMETRIC_SEPARATED || (f.spp != 4 && f.spp != 5) || f.inkset != INKSET_CMYK)
    return std::nullopt;
  unsigned ch = f.spp;
  uint64_t bps = (f.bits + 7) / 8;
  // Counts each channel as stored plus its 4-byte float, and 8 more a pixel: four 8-bit channels
  // need 28 bytes.
  auto fits = check_image_fits(f.width, f.height, (bps + 4) * ch + 8, max_alloc());
  if (!fits) return Result<OpenedImage>(fail(fits.error()));
  bool integer = f.sample_format == SAMPLEFORMAT_UINT || f.sample_format == SAMPLEFORMAT_VOID;
  if (!integer || (f.bits != 8 && f.bits != 16))
    return Result<OpenedImage>(fail(FileError{"CMYK sample format", FileErrorKind::Unsupported}));
  auto s = reader.read_samples(ch, max_alloc());
  if (!s) return Result<OpenedImage>(fail(file_error_from_image_error(s.error(), false)));
  auto floats = f.bits == 8 ? cmyk_samples_to_float(std::span<const uint8_t>(s->u8))
                            : cmyk_samples_to_float(std::span<const uint16_t>(s->u16));
  if (!floats) return Result<OpenedImage>(fail(floats.error()));
  // cmyk_float_rasters gets a bare pointer without a length, so the size has to be proved here.
  if (floats->size() < uint64_t(ch) * f.width * f.height)
    return Result<OpenedImage>(fail(FileError{"short CMYK data", FileErrorKind::Corrupt}));
  auto [cmy, k] = cmyk_float_rasters(f.width, f.height, floats->data(), ch);
  OpenedImage out;
  out.pixels = std::move(cmy);
  out.k_plane = std::move(k);
  out.high_depth = f.bits == 16;
  orient_cmyk(out, path);
  return Result<OpenedImage>(std::move(out));
}

namespace {

// Ties the decompressor to the scope, so each return, including those after a longjmp, releases
// it. cinfo starts zeroed because jpeg_destroy_decompress may run before creation has finished,
// and it skips a null memory manager.
struct JpegHeaderProbe {
  jpeg_decompress_struct cinfo{};
  JpegErrorState err;
  ~JpegHeaderProbe() { jpeg_destroy_decompress(&cinfo); }
};

}  // namespace

std::optional<Result<OpenedImage>> read_cmyk_jpeg(const std::filesystem::path& path,
                                                  std::optional<uint8_t> orientation) {
  auto bytes = read_whole_file(path);
  if (!bytes) return Result<OpenedImage>(fail(file_error_from_image_error(bytes.error(), false)));
  return read_cmyk_jpeg_bytes(*bytes, path, orientation);
}

std::optional<Result<OpenedImage>> read_cmyk_jpeg_bytes(std::span<const uint8_t> file,
                                                        const std::filesystem::path& path,
                                                        std::optional<uint8_t> orientation) {
  const std::span<const uint8_t>* bytes = &file;
  JpegHeaderProbe p;
  p.cinfo.err = jpeg_error_setup(&p.err);
  if (setjmp(p.err.jump)) return std::nullopt;  // headers unreadable: the general decode reports it
  jpeg_create_decompress(&p.cinfo);
  // libjpeg reads from this memory without copying it, so the bytes must stay alive until decoding
  // ends.
  jpeg_mem_src(&p.cinfo, bytes->data(), static_cast<unsigned long>(bytes->size()));
  jpeg_read_header(&p.cinfo, TRUE);
  const bool ycck = p.cinfo.jpeg_color_space == JCS_YCCK;
  if (p.cinfo.jpeg_color_space != JCS_CMYK && !ycck) return std::nullopt;
  const uint64_t w = p.cinfo.image_width, h = p.cinfo.image_height;
  auto small = check_compressed_size(ImageFormat::Jpeg, w, h, bytes->size());
  if (!small) return Result<OpenedImage>(fail(small.error()));
  bool turned = orientation && *orientation != 1;
  // Turning holds the old and new rasters at once, so the allowance doubles from 12 to 24 bytes a
  // pixel. The orientation argument affects this budget alone; orient_cmyk reads the one it
  // applies from the path.
  auto fits = check_image_fits(w, h, turned ? 24 : 12, max_alloc());
  if (!fits) return Result<OpenedImage>(fail(fits.error()));
  // Output in the file's own colour space: libjpeg would turn YCCK into CMYK; the YCC conversion is ours.
  p.cinfo.out_color_space = ycck ? JCS_YCCK : JCS_CMYK;
  // Sized before setjmp: a buffer grown after it may come back stale from libjpeg's longjmp and leak.
  std::vector<uint8_t> px(w * h * 4);
  // Replaces the first jump target. The file is now known to be CMYK, so an error is reported as
  // corrupt data and no longer handed to the general decode.
  if (setjmp(p.err.jump)) return Result<OpenedImage>(fail(FileError{p.err.message, FileErrorKind::Corrupt}));
  jpeg_start_decompress(&p.cinfo);
  if (p.cinfo.output_width == 0 || p.cinfo.output_height == 0)
    return Result<OpenedImage>(fail(FileError{"size", FileErrorKind::Corrupt}));
  while (p.cinfo.output_scanline < p.cinfo.output_height) {
    JSAMPROW row = px.data() + size_t(p.cinfo.output_scanline) * w * 4;
    if (jpeg_read_scanlines(&p.cinfo, &row, 1) != 1) break;
  }
  // Has to come before jpeg_finish_decompress, which raises an error itself when scanlines are
  // left unread.
  if (p.cinfo.output_scanline < h) return Result<OpenedImage>(fail(FileError{"short CMYK data", FileErrorKind::Corrupt}));
  jpeg_finish_decompress(&p.cinfo);
  // The samples are still as the file stores them; the flag says whether the YCC conversion is
  // due.
  auto [cmy, k] = cmyk_jpeg_rasters(w, h, px.data(), ycck);
  OpenedImage out;
  out.pixels = std::move(cmy);
  out.k_plane = std::move(k);
  orient_cmyk(out, path);
  return Result<OpenedImage>(std::move(out));
}

}  // namespace io
