// The exported C functions over LibRaw. Each catches every exception and answers with a code.
#include "raw_bridge.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <new>

#include "libraw_guard.h"
#include "raster/progress_span.h"
#include "ov_libraw.h"

namespace {

// Decodes a raw photo held in memory into 16-bit RGB, reads its metadata, or extracts its
// thumbnail, and returns the outcome as an integer. Buffers reach LibRaw through
// open_buffer_checked, which runs the input guard and settles who owns the stream. A full decode
// then goes through open_for_bridge, which sets parameters, fills the info record and unpacks, and
// process_for_bridge, which interpolates and hands out the image; the second relies on the first
// having succeeded. The LibRaw object lives for one call, while a returned image belongs to the
// caller until raw_bridge_free_image.
constexpr int32_t kCancelCode = LIBRAW_CANCELLED_BY_CALLBACK;

// LibRaw's stages are the bits of its progress word, in the order it runs them: the stage's place among them
// and its own iterations tell how far the decode has come.
float stage_fraction(enum LibRaw_progress stage, int iteration, int expected) {
  constexpr int STAGES = 20;  // open .. stretch
  const unsigned bits = static_cast<unsigned>(stage);
  // Flags above the twentieth bit, and an empty word, have no place on the scale; -1 tells
  // cancel_requested to leave the progress as it was.
  if (bits == 0 || bits >= (1u << STAGES)) return -1.0f;
  // The highest set bit gives the stage's place: for 1 << 9 at iteration 1 of 4, index is 9,
  // within is 0.25 and the result is 9.25 / 20 = 0.4625.
  const int index = 31 - __builtin_clz(bits);
  const float within = expected > 0 ? std::clamp(float(iteration) / float(expected), 0.0f, 1.0f) : 0.0f;
  return (float(index) + within) / float(STAGES);
}

// LibRaw calls this between and during stages, and a non-zero answer makes it abandon the work.
// The data pointer is the caller's cancel word; null means the run cannot be cancelled. The
// volatile read fetches the word afresh on each call, since another thread may set it.
int cancel_requested(void* data, enum LibRaw_progress stage, int iteration, int expected) {
  if (const float f = stage_fraction(stage, iteration, expected); f >= 0.0f) job::set_span_progress(f);
  return data != nullptr && *static_cast<const volatile int32_t*>(data) != 0 ? 1 : 0;
}

float ms_since(std::chrono::system_clock::time_point start) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now() - start).count();
  return static_cast<float>(us) / 1000.0f;
}

// Cuts the text to size - 1 bytes and always terminates it, so a 64-byte field holds 63 at most.
// The size must be at least 1, because size - 1 would wrap round at zero.
void copy_text(char* dst, size_t size, const char* src) {
  size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

libraw_processed_image_t* as_lr(RawBridgeImage* image) { return reinterpret_cast<libraw_processed_image_t*>(image); }
RawBridgeImage* as_bridge(libraw_processed_image_t* image) { return reinterpret_cast<RawBridgeImage*>(image); }

// Besides null, this turns away the all-ones address, which is what a failed mmap returns.
bool buffer_unusable(const uint8_t* buffer) {
  return buffer == nullptr || reinterpret_cast<uintptr_t>(buffer) == ~uintptr_t(0);
}

// LibRaw's own refusals first (no buffer, too big), then the inputs it cannot read safely; the rest opens over a
// stream of ours that LibRaw then owns, with the pattern counts the guard names read one higher and the model texts
// watched while LibRaw walks the directories. A model text too long for LibRaw is a damaged file.
int open_buffer_checked(OvLibRaw* raw, const uint8_t* buffer, uint64_t length) {
  if (buffer_unusable(buffer)) return LIBRAW_IO_ERROR;
  // The largest signed 32-bit value is still accepted; one byte more is too big.
  if (length > 2147483647ull) return LIBRAW_TOO_BIG;
  std::vector<uint64_t> counts;
  if (!libraw_can_read(buffer, static_cast<size_t>(length), &counts)) return LIBRAW_FILE_UNSUPPORTED;
  OvStream* stream = nullptr;
  try {
    stream = new OvStream(const_cast<uint8_t*>(buffer), static_cast<size_t>(length));
  } catch (const std::bad_alloc&) {
    raw->recycle();
    return LIBRAW_UNSUFFICIENT_MEMORY;
  }
  if (!stream->valid()) {
    delete stream;
    return LIBRAW_IO_ERROR;
  }
  // The counts and the watched fields must be in place before open_datastream, because that call
  // is what walks the directories.
  stream->read_one_higher_at(std::move(counts));
  auto& names = raw->imgdata.idata;
  auto& colour = raw->imgdata.color;
  stream->watch_model_fields({{names.model, sizeof(names.model)},
                              {colour.UniqueCameraModel, sizeof(colour.UniqueCameraModel)},
                              {colour.LocalizedCameraModel, sizeof(colour.LocalizedCameraModel)}});
  auto& internal = raw->internal().internal_data;
  // While this is 0, LibRaw does not delete the stream when it recycles. The failure path below
  // can then delete it exactly once.
  internal.input_internal = 0;
  int code = raw->open_datastream(stream);
  // A model text LibRaw would overrun was cut short on its way in: the file opened, but it is not what it says.
  if (stream->model_text_refused()) {
    // Recycling makes LibRaw drop its pointer to the stream before the stream is deleted below.
    // The data error replaces whatever code the open gave, success included.
    raw->recycle();
    code = LIBRAW_DATA_ERROR;
  }
  if (code != LIBRAW_SUCCESS) {
    delete stream;
    internal.input_internal = 0;
    return code;
  }
  // The adjusted reads and the watch serve the opening alone; both are cleared so that unpacking
  // reads the bytes as they are.
  stream->read_one_higher_at({});
  stream->watch_model_fields({});
  // From here LibRaw owns the stream and deletes it on recycle or destruction, so callers must
  // not.
  internal.input_internal = 1;
  return code;
}

// A file's bytes mapped for reading, while it lives; data is null when the file cannot be mapped.
struct FileMapping {
  const uint8_t* data = nullptr;
  size_t size = 0;
  explicit FileMapping(const char* path) {
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // A zero-length mapping is an error for mmap, and a directory or pipe has no fixed content to
    // map, so these leave data null.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0) {
      // The mapping outlives the descriptor, which can therefore be closed straight after.
      void* map = ::mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
      if (map != MAP_FAILED) {
        data = static_cast<const uint8_t*>(map);
        size = static_cast<size_t>(st.st_size);
      }
    }
    ::close(fd);
  }
  ~FileMapping() {
    if (data) ::munmap(const_cast<uint8_t*>(data), size);
  }
  // A copy would unmap the same pages a second time.
  FileMapping(const FileMapping&) = delete;
  FileMapping& operator=(const FileMapping&) = delete;
};

}  // namespace

// Needs a successfully opened raw. It leaves width and height alone, as the two callers take them
// from different places.
void fill_bridge_info(LibRaw* raw, RawBridgeInfo* info) {
  auto& d = raw->imgdata;
  for (int i = 0; i < 4; ++i) {
    info->cam_mul[i] = d.color.cam_mul[i];
    info->pre_mul[i] = d.color.pre_mul[i];
  }
  // The byte count comes from the destination, so the record's arrays must keep the shape and
  // element type of LibRaw's.
  std::memcpy(info->rgb_cam, d.color.rgb_cam, sizeof(info->rgb_cam));
  copy_text(info->make, sizeof(info->make), d.idata.normalized_make[0] ? d.idata.normalized_make : d.idata.make);
  copy_text(info->model, sizeof(info->model), d.idata.normalized_model[0] ? d.idata.normalized_model : d.idata.model);
  copy_text(info->lens, sizeof(info->lens), d.lens.Lens[0] ? d.lens.Lens : d.lens.makernotes.Lens);
  info->iso_speed = d.other.iso_speed;
  info->shutter = d.other.shutter;
  info->aperture = d.other.aperture;
  info->focal_len = d.other.focal_len;
  info->timestamp = static_cast<int64_t>(d.other.timestamp);
  const float be = d.color.dng_levels.baseline_exposure;
  // Values outside the open range -10 to 10 count as absent: -999 becomes 0, 0.35 stays. A NaN
  // fails both comparisons and also becomes 0.
  info->baseline_exposure = (be > -10.0f && be < 10.0f) ? be : 0.0f;
  info->colors = d.idata.colors;
  info->dng_version = d.idata.dng_version;
  // For other files these fields are not written at all, so they keep what the caller's record
  // held; zero the record first.
  if (info->dng_version != 0) {
    for (int s = 0; s < 2; ++s) {
      const libraw_dng_color_t& dc = d.color.dng_color[s];
      info->illuminant[s] = dc.illuminant;
      std::memcpy(info->colour_matrix[s], dc.colormatrix, sizeof(info->colour_matrix[s]));
      std::memcpy(info->calibration[s], dc.calibration, sizeof(info->calibration[s]));
      std::memcpy(info->forward_matrix[s], dc.forwardmatrix, sizeof(info->forward_matrix[s]));
    }
    for (int i = 0; i < 4; ++i) info->analog_balance[i] = d.color.dng_levels.analogbalance[i];
  }
}

int open_for_bridge(OvLibRaw* raw, const uint8_t* buffer, uint64_t length, int32_t half, int32_t quality,
                    const DemosaicHooks* hooks, RawBridgeInfo* info, const int32_t* cancel_flag, bool serial) {
  raw->serial_mode = serial;
  raw->set_progress_handler(cancel_requested, const_cast<int32_t*>(cancel_flag));
  raw->hooks = hooks;
  raw->cancel_flag = cancel_flag;
  auto& p = raw->imgdata.params;
  p.half_size = half ? 1 : 0;
  // Asks for a converted output space and blended highlights to begin with; the camera colour test
  // after opening may change both.
  p.output_color = 4;
  p.highlight = 2;
  p.use_camera_wb = 1;
  p.output_bps = 16;
  // Together with the gamma of 1 below, this keeps the samples linear, with no brightening drawn
  // from the histogram.
  p.no_auto_bright = 1;
  p.gamm[0] = 1.0;
  p.gamm[1] = 1.0;
  // With hooks the caller's quality is ignored.
  p.user_qual = hooks ? 3 : quality;

  int code = open_buffer_checked(raw, buffer, length);
  if (code != LIBRAW_SUCCESS) {
    auto t = std::chrono::system_clock::now();
    info->unpack_ms = ms_since(t);
    return code;
  }

  // Taken before processing, so info->pre_mul holds the multipliers as opened, while scaled_mul
  // later records them as LibRaw scaled them.
  fill_bridge_info(raw, info);

  const auto& c = raw->imgdata.color;
  float sum = 0;
  for (int r = 0; r < 3; ++r)
    for (int k = 0; k < 3; ++k) sum += std::fabs(c.rgb_cam[r][k]);
  // The pixels stay in camera colour only when the multipliers and matrix can be used later: three
  // colours, a known matrix, no sRAW, positive multipliers. The sum of absolute entries weeds out
  // an empty matrix: all zeros give 0 and fail, an identity gives 3 and passes.
  const bool camera_colour = raw->imgdata.idata.colors == 3 && raw->internal().internal_output_params.raw_color == 0 &&
                             !raw->is_sraw() && c.pre_mul[0] > 0 && c.pre_mul[1] > 0 && c.pre_mul[2] > 0 &&
                             sum > 0.5f;
  if (camera_colour) {
    info->camera_colour = 1;
    // Output 0 leaves the camera's own colour unconverted, and highlight 1 leaves highlights
    // unclipped instead of blending them.
    p.output_color = 0;
    p.highlight = 1;
  } else {
    info->camera_colour = 0;
  }

  raw->use_parallel_dng_reader();
  auto start = std::chrono::system_clock::now();
  code = raw->unpack();
  if (code == LIBRAW_SUCCESS) info->data_errors = static_cast<int32_t>(raw->internal().unpacker_data.data_error);
  info->unpack_ms = ms_since(start);
  return code;
}

int process_for_bridge(OvLibRaw* raw, int32_t half, RawBridgeInfo* info, const uint16_t** data,
                       RawBridgeImage** image) {
  auto& p = raw->imgdata.params;
  // Half size wins over hooks, so a half decode never runs the caller's demosaic.
  if (half) {
    p.half_size = 1;
    raw->install_interpolation(nullptr, nullptr);
  } else if (raw->hooks) {
    p.half_size = 0;
    raw->install_interpolation(&OvLibRaw::interpolate_bayer_hooks, &OvLibRaw::interpolate_xtrans_hooks);
  } else {
    p.half_size = 0;
    raw->install_interpolation(nullptr, &OvLibRaw::interpolate_xtrans_bands);
  }
  raw->interpolate_ms = raw->xtrans_start_ms = raw->xtrans_bands_ms = 0;
  raw->xtrans_own_ms = raw->xtrans_wait_ms = raw->xtrans_blend_ms = 0;
  raw->xtrans_bands = 0;
  // Paired with end_lean below, around both the processing and the making of the image; an early
  // return between them would break the pair.
  raw->begin_lean();
  auto start = std::chrono::system_clock::now();
  int code = raw->dcraw_process();
  // Copied before the code is looked at, so a failed or cancelled run still reports its timings.
  info->interpolate_ms = raw->interpolate_ms;
  info->xtrans_start_ms = raw->xtrans_start_ms;
  info->xtrans_bands_ms = raw->xtrans_bands_ms;
  info->xtrans_own_ms = raw->xtrans_own_ms;
  info->xtrans_wait_ms = raw->xtrans_wait_ms;
  info->xtrans_blend_ms = raw->xtrans_blend_ms;
  info->xtrans_bands = raw->xtrans_bands;
  if (code == LIBRAW_SUCCESS) {
    int err = 0;
    libraw_processed_image_t* img = raw->dcraw_make_mem_image(&err);
    if (!img) {
      // Outside serial mode a missing image gives 12 whatever err says; in serial mode LibRaw's
      // own error is passed on, or -1 when it gave none.
      code = raw->serial_mode ? (err != 0 ? err : -1) : 12;
    } else if (img->type != LIBRAW_IMAGE_BITMAP || img->colors != 3 || img->bits != 16) {
      // The image has not been handed out yet, so it must be freed here.
      raw_bridge_free_image(as_bridge(img));
      code = -1;
    } else {
      *data = reinterpret_cast<const uint16_t*>(img->data);
      *image = as_bridge(img);
      // Starting at 1 caps the minimum there, and near-zero multipliers are skipped: 0.9, 0.45,
      // 0.6 and 0 give 0.45, not 0.
      float m = 1.0f;
      for (int i = 0; i < 4; ++i) {
        info->scaled_mul[i] = raw->imgdata.color.pre_mul[i];
        if (raw->imgdata.color.pre_mul[i] > 0.0001f) m = std::min(m, raw->imgdata.color.pre_mul[i]);
      }
      info->min_mul = m;
      info->width = img->width;
      info->height = img->height;
      // Frees LibRaw's working buffers early. It also clears the colour data, so it must follow
      // the reading of pre_mul above.
      raw->recycle();
    }
  }
  raw->end_lean();
  info->process_ms = ms_since(start);
  return code;
}

extern "C" {

// On success the caller owns *image, and *data points into it, so both end with
// raw_bridge_free_image. On failure both are null, though info may be partly filled. The cancel
// word and the buffer must stay valid throughout the call.
int32_t raw_bridge_decode(const uint8_t* buffer, uint64_t length, int32_t half, int32_t quality,
                          const DemosaicHooks* hooks, RawBridgeInfo* info, const uint16_t** data,
                          RawBridgeImage** image, const int32_t* cancel_flag) {
  *data = nullptr;
  *image = nullptr;
  // Declared outside the try so that the handlers can delete it; it is still null if the
  // construction threw.
  OvLibRaw* raw = nullptr;
  try {
    raw = new OvLibRaw();
    int code = open_for_bridge(raw, buffer, length, half, quality, hooks, info, cancel_flag, false);
    if (code == 0) code = process_for_bridge(raw, half, info, data, image);
    delete raw;
    return code;
  } catch (const std::bad_alloc&) {
    delete raw;
    // An exception may come after process_for_bridge has set *image; when it has not, the pointer
    // is null and the call does nothing.
    raw_bridge_free_image(*image);
    *data = nullptr;
    *image = nullptr;
    return LIBRAW_UNSUFFICIENT_MEMORY;
  } catch (...) {
    delete raw;
    raw_bridge_free_image(*image);
    *data = nullptr;
    *image = nullptr;
    return -1;
  }
}

// Opens without unpacking, so no pixels are decoded. The record is written only when the open
// succeeds, and the size is LibRaw's iwidth and iheight.
int32_t raw_bridge_read_info(const uint8_t* buffer, uint64_t length, RawBridgeInfo* info) {
  OvLibRaw* raw = nullptr;
  try {
    raw = new OvLibRaw();
    int code = open_buffer_checked(raw, buffer, length);
    if (code == 0) {
      fill_bridge_info(raw, info);
      info->width = raw->imgdata.sizes.iwidth;
      info->height = raw->imgdata.sizes.iheight;
    }
    delete raw;
    return code;
  } catch (const std::bad_alloc&) {
    delete raw;
    return LIBRAW_UNSUFFICIENT_MEMORY;
  } catch (...) {
    delete raw;
    return -1;
  }
}

// The flip is stored before unpacking, so it can be set even when the thumbnail itself fails.
static int32_t thumbnail_with(OvLibRaw* raw, int open_code, RawBridgeImage** image, int32_t* flip) {
  if (open_code != 0) return open_code;
  *flip = raw->imgdata.sizes.flip;
  int code = raw->unpack_thumb();
  if (code != 0) return code;
  int err = 0;
  libraw_processed_image_t* img = raw->dcraw_make_mem_thumb(&err);
  // The -1 keeps a null image from being reported as success when err is 0.
  if (!img) return err != 0 ? err : -1;
  *image = as_bridge(img);
  return 0;
}

// Running out of memory by exception gives -1 here, not the memory code the decode and info calls
// return.
int32_t raw_bridge_thumbnail(const uint8_t* buffer, uint64_t length, RawBridgeImage** image, int32_t* flip) {
  *image = nullptr;
  *flip = 0;
  OvLibRaw* raw = nullptr;
  try {
    raw = new OvLibRaw();
    int open_code = open_buffer_checked(raw, buffer, length);
    int code = thumbnail_with(raw, open_code, image, flip);
    delete raw;
    return code;
  } catch (...) {
    delete raw;
    raw_bridge_free_image(*image);
    *image = nullptr;
    return -1;
  }
}

int32_t raw_bridge_thumbnail_file(const char* path, RawBridgeImage** image, int32_t* flip) {
  *image = nullptr;
  *flip = 0;
  // Read through a mapping, so that the checks and the patched reads of a buffer apply to the file too. A file that
  // cannot be mapped (missing, empty, not a plain file) is never handed to LibRaw unchecked.
  const FileMapping m(path);
  if (!m.data) return LIBRAW_IO_ERROR;
  // The mapping is released on return, after the called function has deleted the LibRaw object
  // that was reading from it.
  return raw_bridge_thumbnail(m.data, m.size, image, flip);
}

void raw_bridge_image_fields(const RawBridgeImage* image, int32_t* kind, int32_t* width, int32_t* height,
                             int32_t* colors, int32_t* bits, const uint8_t** data, uint32_t* size) {
  // The image must not be null. The data pointer handed out lies inside the record and dies with
  // it.
  const auto* img = reinterpret_cast<const libraw_processed_image_t*>(image);
  *kind = img->type == LIBRAW_IMAGE_JPEG ? 1 : img->type == LIBRAW_IMAGE_BITMAP ? 2 : 0;
  *width = img->width;
  *height = img->height;
  *colors = img->colors;
  *bits = img->bits;
  *data = img->data;
  *size = img->data_size;
}

void raw_bridge_free_image(RawBridgeImage* image) {
  // Image records come from two allocators: ov_free_image_record is asked first, and LibRaw frees
  // the record only if that returns false. Null is accepted.
  if (image && !ov_free_image_record(as_lr(image))) LibRaw::dcraw_clear_mem(as_lr(image));
}

const char* raw_bridge_error_text(int32_t code) { return LibRaw::strerror(code); }

// Lets callers tell a cancelled decode from a failed one without including LibRaw's headers.
int32_t raw_bridge_cancel_code(void) { return kCancelCode; }

}  // extern "C"
