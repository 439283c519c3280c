// The threaded stages of the LibRaw subclass. Every stage splits its work so that parts write disjoint memory
// and per-part results merge in part order: the image is the one LibRaw's serial code makes, bit for bit.
#include "ov_libraw.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <chrono>
#include <cstring>
#include <thread>

#include "libraw_guard.h"

namespace {

// Where the shared stream stood when this thread last released its lock; -1 means it has released
// none since its current piece began. Being thread-local, it lets parallel pieces note their own
// positions without a lock.
thread_local int64_t t_read_position = -1;

float ms_since(std::chrono::system_clock::time_point start) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now() - start).count();
  return static_cast<float>(us) / 1000.0f;
}

}  // namespace

int64_t ov_thread_read_position() { return t_read_position; }
void ov_set_thread_read_position(int64_t pos) { t_read_position = pos; }

// The mutex is taken only while the stream is shared. It is not recursive, so a thread between
// lock() and unlock() must not call this or eof() in shared mode: it would wait for itself.
INT64 OvStream::tell() {
  if (!shared_.load()) return LibRaw_buffer_datastream::tell();
  std::lock_guard<std::mutex> g(mutex_);
  return LibRaw_buffer_datastream::tell();
}

int OvStream::eof() {
  if (!shared_.load()) return LibRaw_buffer_datastream::eof();
  std::lock_guard<std::mutex> g(mutex_);
  return LibRaw_buffer_datastream::eof();
}

// Takes the position before and after the base read to learn which file bytes landed in `ptr`,
// then raises the listed ones in the caller's copy only; the file bytes stay as they are. A read
// from 100 to 112 with 104 listed raises ptr[4], so a count of 36 arrives as 37.
int OvStream::read(void* ptr, size_t size, size_t nmemb) {
  if (one_higher_.empty() && model_fields_.empty()) return LibRaw_buffer_datastream::read(ptr, size, nmemb);
  const INT64 from = LibRaw_buffer_datastream::tell();
  const int got = LibRaw_buffer_datastream::read(ptr, size, nmemb);
  const INT64 to = LibRaw_buffer_datastream::tell();
  // Without a valid start the offsets cannot be matched to buffer positions, and a negative value
  // cast to unsigned would become a huge one.
  if (from < 0) return got;
  for (uint64_t o : one_higher_)
    if (o >= uint64_t(from) && INT64(o) < to) ++static_cast<uint8_t*>(ptr)[o - uint64_t(from)];
  // The distance moved, not size * nmemb, is what was written: a read cut short by the end of the
  // data fills less of the buffer.
  if (to > from) check_model_fields(ptr, size_t(to - from));
  return got;
}

// The check gets the whole buffer size although the line may be shorter. That can only cause a
// field to be looked at once more than needed, since the verdict comes from the field's own text.
char* OvStream::gets(char* str, int sz) {
  char* got = LibRaw_buffer_datastream::gets(str, sz);
  if (got != nullptr && sz > 0) check_model_fields(str, size_t(sz));
  return got;
}

// Called after each write that may have landed in a camera-model field, while the text is still as
// read. A field is acted on only if the written range overlaps it, its text is too long and the
// file names Hasselblad, tested in that order so that the cheap tests come first.
void OvStream::check_model_fields(const void* written, size_t size) {
  const auto* from = static_cast<const char*>(written);
  for (auto [field, cap] : model_fields_) {
    if (from >= field + cap || from + size <= field || !libraw_model_text_too_long(field, cap)) continue;
    // A negative value means not searched yet. The search may walk the whole file, so it waits for
    // the first overlong text, and its answer is kept for later ones.
    if (names_hasselblad_ < 0) names_hasselblad_ = libraw_names_hasselblad(bytes_, length_) ? 1 : 0;
    if (names_hasselblad_ == 0) continue;
    // The text was longer than 58, so index 58 lies inside the field. Cutting there leaves 58
    // characters, and a five-character suffix with its NUL then ends exactly at byte 64.
    field[kLibrawLongestHasselbladModel] = 0;
    model_text_refused_ = true;
  }
}

// Whether the byte at this file offset is one that must be read one higher. The sign test comes
// before the cast, so a failed position (-1) matches nothing.
bool OvStream::one_higher(INT64 at) const {
  for (uint64_t o : one_higher_)
    if (at >= 0 && uint64_t(at) == o) return true;
  return false;
}

int OvStream::lock() {
  mutex_.lock();
  return 1;
}

void OvStream::unlock() {
  // The position is noted before the mutex is released, because another thread may move the stream
  // right afterwards. The base class's tell() is called by name: this class's own would try to
  // take the mutex already held here.
  if (shared_.load()) t_read_position = LibRaw_buffer_datastream::tell();
  mutex_.unlock();
}

// Runs f(0) to f(count - 1), each index once, on the calling thread and as many helpers as are
// useful, and returns when all have ended. Nothing thrown by f leaves this function: it is stored
// in the slot of its index, so no two threads write the same slot, and the caller must look
// through `slots` afterwards.
void OvLibRaw::pieces(int count, const std::function<void(int)>& f, std::vector<std::exception_ptr>& slots) {
  slots.assign(std::max(count, 0), nullptr);
  if (count <= 0) return;
  std::atomic<int> next{0};
  auto loop = [&] {
    for (;;) {
      int i = next.fetch_add(1);
      if (i >= count) return;
      // One thread may run several pieces; without the reset, a piece that never touches the
      // stream would report the position of the piece before it.
      t_read_position = -1;
      try {
        f(i);
      } catch (...) {
        slots[i] = std::current_exception();
      }
    }
  };
  // The calling thread counts as one: with 8 processors and 3 pieces, 3 are wanted and two helpers
  // are started.
  int threads_wanted = static_cast<int>(std::min<unsigned>(ov_processors(), static_cast<unsigned>(count)));
  std::vector<std::thread> threads;
  for (int t = 1; t < threads_wanted; ++t) {
    try {
      threads.emplace_back(loop);
    } catch (...) {
      // A helper that cannot be started is no error. The shared counter gives the remaining pieces
      // to the threads that do run, in the worst case all of them to the caller.
      break;
    }
  }
  loop();
  for (auto& t : threads) t.join();
}

// Null when the object reads from another kind of stream; the callers then take LibRaw's own
// serial route.
OvStream* OvLibRaw::ov_stream() {
  return dynamic_cast<OvStream*>(libraw_internal_data.internal_data.input);
}

// 48 is a common multiple of 2, 6, 8 and 16, so a colour pattern with any of these periods
// continues across the table's edge without a break: row 100 reads table row 4. The table keeps
// the colours as they are at the raw copy, which the green-copy test relies on after LibRaw has
// renamed the second green.
void OvLibRaw::fill_site_colours() {
  for (int r = 0; r < 48; ++r)
    for (int c = 0; c < 48; ++c) site_colours_[r * 48 + c] = static_cast<uint8_t>(fcol(r, c));
}

void OvLibRaw::copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) {
  if (serial_mode) return LibRaw::copy_bayer(cblack, dmaxp);
  auto& S = imgdata.sizes;
  const int shrink = libraw_internal_data.internal_output_params.shrink;
  fill_site_colours();
  // The plane holds one sample per output pixel, so the lean path needs an image of the same size
  // as the visible area, with no shrinking.
  if (lean_ && (shrink != 0 || S.iwidth != S.width || S.iheight != S.height)) lean_ = false;
  if (lean_ && lean_copy(cblack, dmaxp)) return;
  // The raw data may end before the visible area does: raw height 3000 with a top margin of 20 and
  // a height of 2990 gives 2980 rows to copy.
  const int64_t rows = std::min<int64_t>(int64_t(S.raw_height) - int64_t(S.top_margin), S.height);
  if (rows <= 0) return;
  int64_t chunk = ov_ranges_chunk(rows);
  const int64_t unit = int64_t(1) << shrink;
  // Rounded up to whole groups of rows that share an image row. With shrink 1, rows 2k and 2k + 1
  // go to the same image row, so a chunk of 375 becomes 376 and no two parts write to one image
  // row.
  chunk = (chunk + unit - 1) / unit * unit;
  std::vector<unsigned short> maxima(static_cast<size_t>((rows + chunk - 1) / chunk), 0);
  const unsigned short cb[4] = {cblack[0], cblack[1], cblack[2], cblack[3]};
  ov_row_ranges(rows, chunk, [&](int part, int64_t start, int64_t end) {
    unsigned short ldmax = 0;
    for (int row = static_cast<int>(start); row < end; ++row) {
      for (int col = 0; col < S.width && col + S.left_margin < S.raw_width; ++col) {
        // The pitch is in bytes and the samples are 16 bits wide, hence the division by 2.
        unsigned short val = imgdata.rawdata.raw_image[(row + S.top_margin) * S.raw_pitch / 2 + (col + S.left_margin)];
        int cc = site_colour(row, col);
        // The black level is taken off without wrapping below zero: with black 512, a sample of
        // 600 becomes 88 and one of 500 becomes 0. The maximum is that of the reduced samples.
        if (val > cb[cc]) {
          val -= cb[cc];
          if (val > ldmax) ldmax = val;
        } else {
          val = 0;
        }
        imgdata.image[(row >> shrink) * S.iwidth + (col >> shrink)][cc] = val;
      }
    }
    maxima[part] = ldmax;
  });
  // Merged after all parts have ended, and starting from the value the caller passed in, so the
  // maximum can only rise.
  for (unsigned short m : maxima)
    if (*dmaxp < m) *dmaxp = m;
}

// Processors with 256-bit vectors get a second build of the row loop: the largest sample needs an unsigned
// 16-bit maximum, which the baseline's vectors lack.
#if defined(__GNUC__) && defined(__x86_64__) && defined(__linux__)
#define OV_WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define OV_WIDE_VECTORS
#endif

// One row of the lean copy: each sample less its site's black level (0 at or below it), in runs of the pattern's
// 48 sites; the largest result.
OV_WIDE_VECTORS static unsigned short lean_copy_row(const ushort* __restrict in, uint16_t* __restrict out,
                                                    const unsigned short* __restrict black, int64_t cols) {
  // `black` holds one period of levels, so each run starts again at its entry 0. A row of 100
  // samples is done as runs of 48, 48 and 4.
  for (int64_t col0 = 0; col0 < cols; col0 += 48) {
    const int n = int(std::min<int64_t>(48, cols - col0));
    const ushort* src = in + col0;
    uint16_t* dst = out + col0;
    for (int k = 0; k < n; ++k) dst[k] = src[k] > black[k] ? static_cast<uint16_t>(src[k] - black[k]) : 0;
  }
  unsigned short most = 0;
  for (int64_t col = 0; col < cols; ++col) most = std::max(most, out[col]);
  return most;
}

// LibRaw's copy into the plane: the sample each site would get in its own channel of LibRaw's image, 0 where
// the raw data ends. Without any sample above black LibRaw goes on to subtract black levels in its image, so
// the usual path takes over (false).
bool OvLibRaw::lean_copy(const unsigned short cblack[4], unsigned short* dmaxp) {
  auto& S = imgdata.sizes;
  const int64_t w = S.width, h = S.height;
  const int64_t rows = std::min<int64_t>(int64_t(S.raw_height) - int64_t(S.top_margin), h);
  // Samples left in a raw row after the left margin, at most the visible width, and 0 when the
  // margin lies beyond the raw width.
  const int64_t cols = std::max<int64_t>(0, std::min<int64_t>(w, int64_t(S.raw_width) - int64_t(S.left_margin)));
  try {
    lean_mosaic_.resize(static_cast<size_t>(w * h));
  } catch (const std::bad_alloc&) {
    // Lack of memory for the plane is not an error: the lean path is given up and the caller
    // copies into LibRaw's image instead.
    lean_ = false;
    return false;
  }
  uint16_t* plane = lean_mosaic_.data();
  const unsigned short cb[4] = {cblack[0], cblack[1], cblack[2], cblack[3]};
  const int64_t chunk = ov_ranges_chunk(h);
  std::vector<unsigned short> maxima(static_cast<size_t>((h + chunk - 1) / chunk), 0);
  ov_row_ranges(h, chunk, [&](int part, int64_t start, int64_t end) {
    unsigned short ldmax = 0;
    for (int64_t row = start; row < end; ++row) {
      uint16_t* out = plane + row * w;
      // Rows beyond the raw data are zeroed explicitly, so that each site of the plane gets a
      // value whatever the buffer held before.
      if (row >= rows) {
        std::memset(out, 0, static_cast<size_t>(w) * sizeof(uint16_t));
        continue;
      }
      const ushort* in = imgdata.rawdata.raw_image + (row + S.top_margin) * int64_t(S.raw_pitch / 2) + S.left_margin;
      // The row's black levels a site of the pattern's period, so that each run of 48 sites goes a vector at a
      // time (no remainder and no table per sample).
      const uint8_t* colours = &site_colours_[(row % 48) * 48];
      unsigned short black[48];
      for (int k = 0; k < 48; ++k) black[k] = cb[colours[k]];
      ldmax = std::max(ldmax, lean_copy_row(in, out, black, cols));
      if (cols < w) std::memset(out + cols, 0, static_cast<size_t>(w - cols) * sizeof(uint16_t));
    }
    maxima[part] = ldmax;
  });
  // The incoming maximum counts too; `*dmaxp` is changed only on success, so the usual copy that
  // follows a false result starts from the caller's value.
  unsigned short m = *dmaxp;
  for (unsigned short v : maxima) m = std::max(m, v);
  if (m == 0) {
    lean_ = false;
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<uint16_t, huge_pages::Allocator<uint16_t>>().swap(lean_mosaic_);
    return false;
  }
  *dmaxp = m;
  return true;
}

// A sample times its channel's scale, kept to 0..65535 before it becomes an integer: a damaged file's scale can
// reach far past an int, where the conversion is undefined. In range it is the plain truncation.
static int scaled_sample(int val, float mul) {
  const float f = static_cast<float>(val) * mul;
  // Written as a negated comparison so that NaN gives 0 as well as negative values. With a scale
  // of 2, -5 gives 0, 100 gives 200 and 40000 gives 65535.
  if (!(f > 0.0f)) return 0;
  if (f >= 65535.0f) return 65535;
  return static_cast<int>(f);
}

void OvLibRaw::scale_colors_loop(float scale_mul[4]) {
  if (serial_mode) return LibRaw::scale_colors_loop(scale_mul);
  auto& S = imgdata.sizes;
  auto& C = imgdata.color;
  const int64_t size = int64_t(S.iheight) * S.iwidth;
  const unsigned iwidth = S.iwidth;
  const float mul[4] = {scale_mul[0], scale_mul[1], scale_mul[2], scale_mul[3]};
  // The kind of black level still to subtract: 2 is a repeating block of cblack[4] rows by
  // cblack[5] columns, stored from index 6, on top of the channel levels; 1 is the channel levels
  // alone; 0 is none. Later steps branch on this once-made choice.
  const int mode = (C.cblack[4] && C.cblack[5]) ? 2 : (C.cblack[0] || C.cblack[1] || C.cblack[2] || C.cblack[3]) ? 1 : 0;
  if (lean_ && lean_mosaic_.size() != size_t(size)) lean_ = false;
  if (lean_) {
    // The same arithmetic on the plane, for the one channel each site has (the others are 0 and stay 0).
    uint16_t* plane = lean_mosaic_.data();
    const int64_t h = S.iheight;
    ov_row_ranges(h, ov_ranges_chunk(h), [&](int, int64_t start, int64_t end) {
      for (int64_t row = start; row < end; ++row) {
        uint16_t* p = plane + row * int64_t(iwidth);
        const uint8_t* colours = &site_colours_[(row % 48) * 48];
        if (mode != 2) {
          // Each site's scale and black level along the pattern's period, so that a run of 48 sites goes a
          // vector at a time; a 0 stays 0 as LibRaw leaves it.
          float scale[48];
          int black[48];
          for (int k = 0; k < 48; ++k) {
            scale[k] = mul[colours[k]];
            black[k] = mode == 1 ? int(C.cblack[colours[k]]) : 0;
          }
          for (unsigned col0 = 0; col0 < iwidth; col0 += 48) {
            const unsigned n = std::min(48u, iwidth - col0);
            uint16_t* q = p + col0;
            for (unsigned k = 0; k < n; ++k) {
              const int val = q[k];
              const float f = static_cast<float>(val - black[k]) * scale[k];
              // The limits are applied while the value is still a float, for the same reason as in
              // scaled_sample, and the comparison with 0 turns NaN into 0 here too.
              const uint16_t v = static_cast<uint16_t>(static_cast<int>(std::min(f > 0.0f ? f : 0.0f, 65535.0f)));
              q[k] = mode == 1 && val == 0 ? uint16_t(0) : v;
            }
          }
          continue;
        }
        for (unsigned col = 0; col < iwidth; ++col) {
          const unsigned c = colours[col % 48];
          int val = p[col];
          if (mode == 2) {
            // A 0 is left alone before any subtraction, as in LibRaw's image, where it also marks
            // a channel for which the site has no sample.
            if (!val) continue;
            // With a block of 2 x 2, row 3 and column 4 read index 6 + 1 * 2 + 0 = 8.
            val -= C.cblack[6 + unsigned(row) % C.cblack[4] * C.cblack[5] + col % C.cblack[5]];
            val -= C.cblack[c];
          } else if (mode == 1) {
            if (!val) continue;
            val -= C.cblack[c];
          }
          p[col] = static_cast<unsigned short>(scaled_sample(val, mul[c]));
        }
      }
    });
    return;
  }
  // This split is by pixel, not by row, so a part may begin in the middle of a row. Row and column
  // are recovered from the index: at a width of 4000, pixel 8001 is row 2, column 1.
  ov_row_ranges(size, ov_ranges_chunk(size), [&](int, int64_t start, int64_t end) {
    for (int64_t ii = start; ii < end; ++ii) {
      const unsigned i = static_cast<unsigned>(ii);
      for (unsigned c = 0; c < 4; ++c) {
        int val = imgdata.image[i][c];
        if (mode == 2) {
          if (!val) continue;
          val -= C.cblack[6 + i / iwidth % C.cblack[4] * C.cblack[5] + i % iwidth % C.cblack[5]];
          val -= C.cblack[c];
        } else if (mode == 1) {
          if (!val) continue;
          val -= C.cblack[c];
        }
        imgdata.image[i][c] = static_cast<unsigned short>(scaled_sample(val, mul[c]));
      }
    }
  });
}

void OvLibRaw::convert_to_rgb_loop(float out_cam[3][4]) {
  // With the camera's own colour space and no automatic brightness, LibRaw would convert nothing and fill a
  // histogram that no later step reads.
  if (!serial_mode && libraw_internal_data.internal_output_params.raw_color && imgdata.params.no_auto_bright) {
    if (libraw_internal_data.output_data.histogram)
      std::memset(libraw_internal_data.output_data.histogram, 0, sizeof(int) * LIBRAW_HISTOGRAM_SIZE * 4);
    return;
  }
  LibRaw::convert_to_rgb_loop(out_cam);
}

// Decodes the strips in parallel and keeps the result only if none failed. The stream is marked as
// shared for just that time, so that position queries lock; the mark must be off again before the
// serial decoder runs.
void OvLibRaw::fuji_decode_loop(const struct fuji_compressed_params* common_info, int count, INT64* offsets,
                                unsigned* sizes) {
  OvStream* stream = ov_stream();
  if (serial_mode || count <= 1 || !stream) return LibRaw::fuji_decode_loop(common_info, count, offsets, sizes);
  // A damaged strip may show only as a higher error count and not as an exception, so both are
  // checked. The old count is also needed to undo the parallel attempt, or its errors would be
  // counted a second time by the serial run.
  const unsigned errors_before = libraw_internal_data.unpacker_data.data_error;
  std::vector<std::exception_ptr> slots;
  stream->set_shared(true);
  pieces(count, [&](int i) { fuji_decode_strip(common_info, i, offsets[i], sizes[i]); }, slots);
  stream->set_shared(false);
  bool failed = libraw_internal_data.unpacker_data.data_error != errors_before;
  for (auto& s : slots) failed = failed || s != nullptr;
  if (failed) {
    // A damaged strip: the serial decoder's outcome, with its error count, stands.
    libraw_internal_data.unpacker_data.data_error = errors_before;
    LibRaw::fuji_decode_loop(common_info, count, offsets, sizes);
  }
}

// Decodes the planes in parallel, then replays their outcomes in plane order, so that errors and
// the final stream position follow the order of the planes and not the order in which threads
// ended.
void OvLibRaw::crxLoadDecodeLoop(void* image, int planes) {
  OvStream* stream = ov_stream();
  if (serial_mode || planes <= 1 || !stream) return LibRaw::crxLoadDecodeLoop(image, planes);
  std::vector<int> results(planes, 0);
  std::vector<int64_t> positions(planes, -1);
  std::vector<std::exception_ptr> slots;
  int64_t p = stream->tell();
  stream->set_shared(true);
  pieces(planes, [&](int i) {
    results[i] = crxDecodePlane(image, static_cast<uint32_t>(i));
    // Must be read here, on the thread that decoded the plane and before it takes another piece,
    // which resets the value.
    positions[i] = t_read_position;
  }, slots);
  stream->set_shared(false);
  for (int i = 0; i < planes; ++i) {
    if (slots[i]) std::rethrow_exception(slots[i]);
    // A plane that did not use the stream leaves the position of the one before it, or the
    // position at entry if there was none.
    if (positions[i] >= 0) p = positions[i];
    if (results[i] != 0) {
      // The stream is put where this plane left it before the error is raised, since the other
      // threads may have moved it elsewhere.
      stream->seek(p, SEEK_SET);
      derror();
    }
  }
  // Later reads continue from where the last plane that used the stream stopped.
  stream->seek(p, SEEK_SET);
}

void OvLibRaw::crxLoadFinalizeLoopE3(void* plane, int height) {
  if (serial_mode) return LibRaw::crxLoadFinalizeLoopE3(plane, height);
  ov_row_ranges(height, ov_ranges_chunk(height), [&](int, int64_t start, int64_t end) {
    for (int64_t row = start; row < end; ++row) crxConvertPlaneLineDf(plane, static_cast<int>(row));
  });
}

// Writes the output rows through the curve, turned as the flip setting asks. The caller must
// already have set iheight and iwidth to the unturned size and swapped height and width for a
// quarter turn, because flip_index works from them. With `rgb`, the 16-bit output takes its three
// channels from there and not from LibRaw's image.
void OvLibRaw::copy_mem_image_in_parts(void* scan0, int stride, const uint16_t (*rgb)[3]) {
  auto& S = imgdata.sizes;
  const int colors = imgdata.idata.colors;
  const bool bits8 = imgdata.params.output_bps == 8;
  const int soff0 = flip_index(0, 0);
  const int cstep = flip_index(0, 1) - soff0;
  const int rstep = flip_index(1, 0) - flip_index(0, S.width);
  const int width = S.width;
  // A serial copy would carry the source index from row to row; here each row's start is computed,
  // so parts can begin anywhere. For 100 x 50 pixels turned by 180 degrees the first index is
  // 4999, the column step -1 and the row advance -100, so row 1 starts at 4899.
  const int64_t row_advance = int64_t(width) * cstep + rstep;
  ov_row_ranges(S.height, ov_ranges_chunk(S.height), [&](int, int64_t start, int64_t end) {
    for (int64_t row = start; row < end; ++row) {
      int64_t soff = soff0 + row * row_advance;
      uint8_t* bufp = static_cast<uint8_t*>(scan0) + row * stride;
      if (bits8) {
        uint8_t* ppm = bufp;
        // Eight-bit output keeps the high byte of the curve's 16-bit value: 0xABCD becomes 0xAB.
        for (int col = 0; col < width; ++col, soff += cstep)
          for (int c = 0; c < colors; ++c) *ppm++ = static_cast<uint8_t>(imgdata.color.curve[imgdata.image[soff][c]] >> 8);
      } else {
        uint16_t* ppm2 = reinterpret_cast<uint16_t*>(bufp);
        if (rgb) {
          for (int col = 0; col < width; ++col, soff += cstep)
            for (int c = 0; c < 3; ++c) *ppm2++ = imgdata.color.curve[rgb[soff][c]];
        } else {
          for (int col = 0; col < width; ++col, soff += cstep)
            for (int c = 0; c < colors; ++c) *ppm2++ = imgdata.color.curve[imgdata.image[soff][c]];
        }
      }
    }
  });
}

namespace {

// The records this bridge made, so that freeing one hands its block back to the huge-page keeper: the decode's
// next large buffer of the same size (the 16-bit packing of the follow-up) then needs no fresh pages.
struct Records {
  std::mutex mutex;
  // Each record's address with its full size in bytes, header included, which the release needs
  // and the record's pointer alone does not give.
  std::vector<std::pair<const void*, size_t>> made;
};
Records& records() {
  // Never deleted, so the list is still there for a record freed while other static objects are
  // being destroyed at exit.
  static Records* r = new Records;
  return *r;
}

}  // namespace

// True means nothing is left to free, which includes null. False means the record is not on the
// list and has not been touched, so it stays with the caller. The entry leaves the list before the
// memory is released: once the block is handed back, its address may belong to a new record.
bool ov_free_image_record(libraw_processed_image_t* record) {
  if (!record) return true;
  size_t bytes = 0;
  {
    Records& r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = std::find_if(r.made.begin(), r.made.end(), [&](const auto& m) { return m.first == record; });
    if (it == r.made.end()) return false;
    bytes = it->second;
    r.made.erase(it);
  }
  huge_pages::release(record, bytes);
  return true;
}

// Makes a bitmap record with its pixels behind the header in one block. Negative sizes count as 0;
// null means too large or out of memory. A 6000 x 4000 image of three 16-bit channels needs
// 144,000,000 bytes of pixels.
libraw_processed_image_t* ov_new_image_record(int width, int height, int colors, int bits) {
  const int64_t stride = int64_t(std::max(width, 0)) * std::max(colors, 0) * (bits / 8);
  const uint64_t ds = uint64_t(std::max(height, 0)) * uint64_t(std::max<int64_t>(stride, 0));
  // The record holds its data size in 32 bits. 40000 x 20000 pixels at 6 bytes make 4,800,000,000,
  // which would not fit and is refused.
  if (ds > 0xFFFFFFFFull) return nullptr;
  libraw_processed_image_t* ret = nullptr;
  try {
    ret = static_cast<libraw_processed_image_t*>(huge_pages::allocate(sizeof(libraw_processed_image_t) + ds));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  try {
    Records& r = records();
    std::lock_guard<std::mutex> lock(r.mutex);
    // An entry at this address can only be one freed some other way: it must not stand for the new block.
    std::erase_if(r.made, [&](const auto& m) { return m.first == ret; });
    r.made.emplace_back(ret, sizeof(libraw_processed_image_t) + ds);
  } catch (const std::bad_alloc&) {
    ::free(ret);
    return nullptr;
  }
  // Only the header is cleared. The pixels hold whatever the block held, so the caller must write
  // all of them before handing the record out.
  std::memset(ret, 0, sizeof(libraw_processed_image_t));
  ret->type = LIBRAW_IMAGE_BITMAP;
  ret->height = static_cast<ushort>(height);
  ret->width = static_cast<ushort>(width);
  ret->colors = static_cast<ushort>(colors);
  ret->bits = static_cast<ushort>(bits);
  ret->data_size = static_cast<unsigned>(ds);
  return ret;
}

// Builds the output record from whichever source is current: zeros when processing has not reached
// the interpolation stage, the finished lean record, or LibRaw's image sent through the output
// curve.
libraw_processed_image_t* OvLibRaw::dcraw_make_mem_image(int* errcode) {
  if (serial_mode) return LibRaw::dcraw_make_mem_image(errcode);
  int width = 0, height = 0, colors = 0, bps = 0;
  get_mem_image_format(&width, &height, &colors, &bps);
  const int stride = width * colors * (bps / 8);
  const uint64_t ds = uint64_t(height) * uint64_t(std::max(stride, 0));
  const bool before_image = (imgdata.progress_flags & LIBRAW_PROGRESS_THUMB_MASK) < LIBRAW_PROGRESS_PRE_INTERPOLATE;
  // Asked before a new record is allocated, since the lean path has already made its own and
  // LibRaw's image does not hold the picture.
  if (lean_ && !before_image) return lean_take_record(errcode);
  auto* ret = ov_new_image_record(width, height, colors, bps);
  if (!ret) {
    if (errcode) *errcode = 12;
    return nullptr;
  }
  if (before_image) {
    std::memset(ret->data, 0, ds);
    return ret;
  }
  auto& S = imgdata.sizes;
  auto& O = imgdata.params;
  if (libraw_internal_data.output_data.histogram) {
    int t_white = 0x2000;
    // How many samples per channel may end up at full white: 6000 x 4000 pixels with a threshold
    // of 0.01 allow 240,000.
    int perc = static_cast<int>(S.width * S.height * O.auto_bright_thr);
    if (libraw_internal_data.internal_output_params.fuji_width) perc /= 2;
    // Automatic brightness applies only when it is not switched off and the highlight mode is 0 or
    // 2; otherwise the white level stays at 0x2000.
    if (!((O.highlight & ~2) || O.no_auto_bright)) {
      t_white = 0;
      for (int c = 0; c < imgdata.idata.colors; ++c) {
        int val = 0x2000, total = 0;
        // Counts histogram entries from the top down until they exceed the allowance, stopping at
        // 32 at the lowest. The brightest channel decides, so no channel loses more than the
        // allowance.
        while (--val > 32)
          if ((total += libraw_internal_data.output_data.histogram[c][val]) > perc) break;
        if (t_white < val) t_white = val;
      }
    }
    // The white level is in steps of 8 sample values. With brightness 1, 0x2000 gives 65536, the
    // full range, while 0x1000 gives 32768, from which value on the curve is at its maximum.
    gamma_curve(O.gamm[0], O.gamm[1], 2, static_cast<int>((t_white << 3) / O.bright));
  }
  // The sizes are changed only for the copy and put back on both ways out, by exception too, so
  // that a later call sees the image as it was.
  const int s_iheight = S.iheight, s_iwidth = S.iwidth, s_width = S.width, s_height = S.height;
  S.iheight = S.height;
  S.iwidth = S.width;
  if (S.flip & 4) std::swap(S.height, S.width);
  try {
    copy_mem_image_in_parts(ret->data, stride);
  } catch (...) {
    S.iheight = s_iheight, S.iwidth = s_iwidth, S.width = s_width, S.height = s_height;
    ov_free_image_record(ret);
    throw;
  }
  S.iheight = s_iheight;
  S.iwidth = s_iwidth;
  S.width = s_width;
  S.height = s_height;
  if (errcode) *errcode = 0;
  return ret;
}

// ---- Reading uncompressed DNG strips ----

void OvLibRaw::use_parallel_dng_reader() {
  // The check for an already installed reader matters: saving it as LibRaw's own would make the
  // fallback call itself without end.
  if (serial_mode || !load_raw || load_raw == static_cast<void (LibRaw::*)()>(&OvLibRaw::parallel_dng_load_raw)) return;
  libraw_decoder_info_t info{};
  if (get_decoder_info(&info) != LIBRAW_SUCCESS || !info.decoder_name ||
      std::strcmp(info.decoder_name, "packed_dng_load_raw()") != 0)
    return;
  libraw_load_raw_ = load_raw;
  load_raw = static_cast<void (LibRaw::*)()>(&OvLibRaw::parallel_dng_load_raw);
}

// LibRaw's reader takes raw height rows of raw width 16-bit samples from the stream's position, each sample through
// the curve into the raw image (swapped when the file's byte order is not the machine's).
void OvLibRaw::parallel_dng_load_raw() {
  auto& S = imgdata.sizes;
  const auto& U = libraw_internal_data.unpacker_data;
  OvStream* stream = ov_stream();
  const uint64_t rows = S.raw_height, cols = S.raw_width, bytes = rows * cols * 2;
  const int64_t pos = stream ? stream->tell() : -1;
  // Both tile sizes at INT_MAX mean that the data is not tiled, so the rows follow one another and
  // a row's offset is a plain multiplication.
  const bool strips = U.tile_width == unsigned(INT_MAX) && U.tile_length == unsigned(INT_MAX);
  if (!stream || !imgdata.rawdata.raw_image || U.tiff_bps != 16 || U.tiff_samples != 1 || !strips || pos < 0 ||
      uint64_t(pos) > stream->length() || stream->length() - uint64_t(pos) < bytes) {
    (this->*libraw_load_raw_)();
    return;
  }
  const uint8_t* src = stream->bytes() + pos;
  // 0x4949 marks a little-endian file. Bytes are swapped only when file and machine differ: a
  // little-endian file on a little-endian machine gives true != true, so no swap.
  const bool swap = (U.order == 0x4949) != (std::endian::native == std::endian::little);
  const ushort* curve = imgdata.color.curve;
  ushort* raw = imgdata.rawdata.raw_image;
  ov_row_ranges(int64_t(rows), ov_ranges_chunk(int64_t(rows)), [&](int, int64_t a, int64_t b) {
    for (int64_t r = a; r < b; ++r) {
      const uint8_t* in = src + uint64_t(r) * cols * 2;
      ushort* out = raw + uint64_t(r) * cols;
      for (uint64_t c = 0; c < cols; ++c) {
        uint16_t v;
        // Copied and not read through a 16-bit pointer, because the data may start at an odd
        // offset.
        std::memcpy(&v, in + 2 * c, 2);
        if (swap) v = static_cast<uint16_t>((v >> 8) | (v << 8));
        out[c] = curve[v];
      }
    }
  });
  // The parts read straight from the bytes and never move the stream, so it is moved past the
  // samples here, where a serial read would have left it.
  stream->seek(pos + int64_t(bytes), SEEK_SET);
  ++parallel_dng_reads;
}

// ---- The lean Bayer path ----

void OvLibRaw::begin_lean() {
  // Clears what an earlier run may have left (hidden rows, callbacks, a record nobody took) before
  // the settings are looked at, so the height tested is the real one.
  end_lean();
  const auto& P = imgdata.params;
  const auto& I = imgdata.idata;
  const auto& S = imgdata.sizes;
  const auto& IO = libraw_internal_data.internal_output_params;
  // Every setting under which some step of LibRaw's processing between the copy and the output record would
  // read or change LibRaw's image: those keep the usual path.
  const bool cropped = (~P.cropbox[2]) && (~P.cropbox[3]);
  lean_ = !serial_mode && hooks && hooks->bayer_mosaic && !P.half_size && I.filters > 1000 && I.colors == 3 &&
          !IO.fuji_width && !IO.zero_is_bad && imgdata.rawdata.raw_image && !is_phaseone_compressed() && !cropped &&
          !P.bad_pixels && !P.dark_frame && !P.green_matching && !P.four_color_rgb && !P.use_auto_wb &&
          imgdata.color.cam_mul[0] != -1 && P.threshold == 0 && P.aber[0] == 1 && P.aber[2] == 1 &&
          P.exp_correc <= 0 && P.fbdd_noiserd <= 0 && P.med_passes <= 0 && P.highlight < 2 && !P.no_interpolation &&
          !P.camera_profile && P.no_auto_bright && (P.output_color == 0 || IO.raw_color) &&
          S.pixel_aspect == 1.0 && P.output_bps == 16;
  if (lean_) {
    // The two callbacks form a pair around LibRaw's step before interpolation: the first sets the
    // height to 0, the second restores it before the interpolation reads it.
    callbacks.pre_preinterpolate_cb = &OvLibRaw::lean_hide_rows;
    callbacks.pre_interpolate_cb = &OvLibRaw::lean_show_rows;
  }
}

// LibRaw's step before interpolation copies the second green channel into the first across its image, on one
// thread: every other row of a buffer the lean path never filled, each page faulted in only to copy zeros. With
// no rows to visit it only renames the second green in its colour pattern, which is all the plane needs (the
// image, should the plane be refused later, gets the copy from `lean_fill_image`).
void OvLibRaw::lean_hide_rows(void* self) {
  auto* r = static_cast<OvLibRaw*>(self);
  // A second call must not get through: it would store the height of 0 as the real one.
  if (!r->lean_ || r->rows_hidden_) return;
  r->hidden_height_ = r->imgdata.sizes.height;
  r->imgdata.sizes.height = 0;
  r->rows_hidden_ = true;
}

void OvLibRaw::lean_show_rows(void* self) {
  auto* r = static_cast<OvLibRaw*>(self);
  // Does nothing when no rows are hidden, so end_lean can call it at any point of the path.
  if (!r->rows_hidden_) return;
  r->imgdata.sizes.height = r->hidden_height_;
  r->rows_hidden_ = false;
}

// Returns the object to the usual path from any state and may be called repeatedly. It frees a
// record still held, so whoever hands the record out must clear the pointer first.
void OvLibRaw::end_lean() {
  lean_show_rows(this);
  callbacks.pre_preinterpolate_cb = nullptr;
  callbacks.pre_interpolate_cb = nullptr;
  ov_free_image_record(lean_record_);
  lean_record_ = nullptr;
  std::vector<uint16_t, huge_pages::Allocator<uint16_t>>().swap(lean_mosaic_);
  std::vector<uint16_t, huge_pages::Allocator<uint16_t>>().swap(lean_turned_);
  lean_ = false;
  lean_done_ = false;
}

// Demosaics the plane into a new output record. On true the plane is gone and the record waits for
// lean_take_record. On false the plane is intact and no record is held, which is what
// lean_fill_image needs to carry on the usual way.
bool OvLibRaw::lean_interpolate(const uint8_t pattern[36]) {
  auto& S = imgdata.sizes;
  const int w = S.iwidth, h = S.iheight;
  if (lean_mosaic_.size() != size_t(w) * size_t(h)) return false;
  // LibRaw's image after its green copy holds each site's sample in the pattern's channel, and 0 in the others:
  // the plane is that sample only if the pattern names the channel the site was copied into (3 being green).
  for (int r = 0; r < 48; ++r)
    for (int c = 0; c < 48; ++c) {
      const int own = site_colours_[r * 48 + c];
      const bool visited = green_copy_visits(r, c);
      const int read = pattern[(r % 6) * 6 + c % 6];
      // In a pattern of red, green over second green, blue, the second green was copied as channel
      // 3 and now reads as 1: its site is visited, so its own colour must be 3. The first green is
      // not visited and must have been 1. Red and blue must match as they are.
      const bool gets_sample = read == 1 && visited ? own == 3 : read == own;
      if (!gets_sample) return false;
    }
  int ow = 0, oh = 0, colors = 0, bps = 0;
  get_mem_image_format(&ow, &oh, &colors, &bps);
  // Only the pixel count is compared, because a quarter turn swaps the two sides: 6000 x 4000 may
  // come out as 4000 x 6000.
  if (colors != 3 || bps != 16 || int64_t(ow) * oh != int64_t(w) * h) return false;
  lean_record_ = ov_new_image_record(ow, oh, 3, 16);
  if (!lean_record_) return false;
  uint16_t(*out)[3] = reinterpret_cast<uint16_t(*)[3]>(lean_record_->data);
  // The demosaic writes unturned rows, so a turned image first goes to a buffer of its own, three
  // samples a pixel; lean_take_record then writes it into the record in its final orientation.
  if (S.flip != 0) {
    try {
      lean_turned_.resize(size_t(w) * size_t(h) * 3);
    } catch (const std::bad_alloc&) {
      ov_free_image_record(lean_record_);
      lean_record_ = nullptr;
      return false;
    }
    out = reinterpret_cast<uint16_t(*)[3]>(lean_turned_.data());
  }
  // The period of 2 goes with a 6 x 6 table because a 2 x 2 pattern fills it three times each way.
  // A result other than 0 is a refusal, and both outputs are dropped.
  if (hooks->bayer_mosaic(lean_mosaic_.data(), w, h, pattern, 2, cancel_flag, out) != 0) {
    ov_free_image_record(lean_record_);
    lean_record_ = nullptr;
    std::vector<uint16_t, huge_pages::Allocator<uint16_t>>().swap(lean_turned_);
    return false;
  }
  std::vector<uint16_t, huge_pages::Allocator<uint16_t>>().swap(lean_mosaic_);
  lean_done_ = true;
  return true;
}

// Whether LibRaw's green copy before interpolation (channel 3 into channel 1 on every other row and column, from
// the pattern as the copy of the raw data had it) visits the site.
bool OvLibRaw::green_copy_visits(int64_t row, int64_t col) const {
  // With rows of 0, 1 and 3, 2, site (1, 0) is 3, so the first row is 1. There, the colour at
  // column 1 is 2, an even number, so the even columns are visited: exactly the sites of colour 3.
  const int64_t first_row = site_colours_[1 * 48 + 0] >> 1;
  if (row < first_row || (row - first_row) % 2 != 0) return false;
  return col % 2 == (site_colours_[(row % 48) * 48 + 1] & 1);
}

// What LibRaw's image would hold at its interpolation step: each site's sample in its channel, then the green
// copy on the sites it visits.
void OvLibRaw::lean_fill_image() {
  // Used when the lean demosaic refuses after the raw copy and the scaling have already gone into
  // the plane. Only the site's own channel and the copied green are written, so the image's other
  // channels must already be 0.
  auto& S = imgdata.sizes;
  const int64_t w = S.iwidth, h = S.iheight;
  const uint16_t* plane = lean_mosaic_.data();
  ov_row_ranges(h, ov_ranges_chunk(h), [&](int, int64_t start, int64_t end) {
    for (int64_t row = start; row < end; ++row)
      for (int64_t col = 0; col < w; ++col) {
        const size_t i = size_t(row * w + col);
        // The sample goes in first, because the green copy after it reads channel 3 of the same
        // pixel.
        imgdata.image[i][site_colour(row, col)] = plane[i];
        if (green_copy_visits(row, col)) imgdata.image[i][1] = imgdata.image[i][3];
      }
  });
  // The image now holds everything the plane did. Ending the lean path here makes the later steps,
  // up to the output record, read the image.
  end_lean();
}

// Finishes the record made by lean_interpolate and passes its ownership to the caller, who gives
// it back through ov_free_image_record. Without a finished record the result is null and the error
// code -1.
libraw_processed_image_t* OvLibRaw::lean_take_record(int* errcode) {
  if (!lean_done_ || !lean_record_) {
    if (errcode) *errcode = -1;
    return nullptr;
  }
  auto& S = imgdata.sizes;
  auto& O = imgdata.params;
  // The output curve, as LibRaw's own copy makes it (with this path's settings no automatic brightness).
  if (libraw_internal_data.output_data.histogram)
    gamma_curve(O.gamm[0], O.gamm[1], 2, static_cast<int>((0x2000 << 3) / O.bright));
  bool identity = true;
  // Stops at the first value the curve changes. If it changes none and the image is not turned,
  // the record is already final and its pixels are not visited again.
  for (int v = 0; v < 0x10000 && identity; ++v) identity = imgdata.color.curve[v] == v;
  libraw_processed_image_t* ret = lean_record_;
  auto* data = reinterpret_cast<uint16_t(*)[3]>(ret->data);
  // The turning copy applies the curve as it goes, so the pass over the record in place is only
  // for unturned images; doing both would apply the curve twice.
  if (S.flip != 0) {
    const int stride = ret->width * 3 * 2;
    const int s_iheight = S.iheight, s_iwidth = S.iwidth, s_width = S.width, s_height = S.height;
    S.iheight = S.height;
    S.iwidth = S.width;
    if (S.flip & 4) std::swap(S.height, S.width);
    try {
      copy_mem_image_in_parts(ret->data, stride, reinterpret_cast<const uint16_t(*)[3]>(lean_turned_.data()));
    } catch (...) {
      S.iheight = s_iheight, S.iwidth = s_iwidth, S.width = s_width, S.height = s_height;
      // The record is still held by the object here, so the next end_lean frees it.
      throw;
    }
    S.iheight = s_iheight;
    S.iwidth = s_iwidth;
    S.width = s_width;
    S.height = s_height;
  } else if (!identity) {
    const int64_t n = int64_t(ret->width) * ret->height;
    ov_row_ranges(n, ov_ranges_chunk(n), [&](int, int64_t start, int64_t end) {
      for (int64_t i = start; i < end; ++i)
        for (int c = 0; c < 3; ++c) data[i][c] = imgdata.color.curve[data[i][c]];
    });
  }
  // Cleared before end_lean, which would otherwise free the record about to be returned.
  lean_record_ = nullptr;
  end_lean();
  ++lean_records;
  if (errcode) *errcode = 0;
  return ret;
}

// ---- Interpolation callbacks ----

void OvLibRaw::interpolate_bayer_hooks(void* self) {
  auto* r = static_cast<OvLibRaw*>(self);
  auto start = std::chrono::system_clock::now();
  auto& S = r->imgdata.sizes;
  bool done = false;
  uint8_t pattern[36];
  bool ok = true;
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      int c = r->COLOR(y, x);
      // A fourth colour rules out the demosaic hooks, whose pattern may name only 0, 1 and 2;
      // LibRaw's own interpolation takes such files.
      if (c < 0 || c > 2) ok = false;
      pattern[y * 6 + x] = static_cast<uint8_t>(c);
    }
  const bool usable = r->hooks && S.iwidth > 15 && S.iheight > 15 &&
                      !r->libraw_internal_data.internal_output_params.fuji_width;
  if (r->lean_) {
    if (usable && ok && r->lean_interpolate(pattern)) {
      r->interpolate_ms = ms_since(start);
      return;
    }
    // Refused: LibRaw's image gets what its own steps would have left there, and the usual way goes on.
    r->lean_fill_image();
  }
  if (usable && ok && r->hooks->demosaic)
    done = r->hooks->demosaic(r->imgdata.image, S.iwidth, S.iheight, pattern, 2, r->cancel_flag) == 0;
  // Reached without usable hooks or after a refusal. A demosaic that was cancelled also reports 0
  // and so does not start LibRaw's interpolation.
  if (!done) {
    if (r->imgdata.idata.colors > 3)
      r->vng_interpolate();
    else
      r->ahd_interpolate();
  }
  r->interpolate_ms = ms_since(start);
}

// Uses LibRaw's interpolators only, with the X-Trans one run in bands. Quality 0 is linear and 1
// is VNG, which also takes images of more than three colours; 2 runs one pass and any other value
// three.
void OvLibRaw::interpolate_xtrans_bands(void* self) {
  auto* r = static_cast<OvLibRaw*>(self);
  auto start = std::chrono::system_clock::now();
  int q = r->imgdata.params.user_qual;
  // A negative quality means none was chosen: three passes, or one for images with a Fuji width.
  if (q < 0) q = r->libraw_internal_data.internal_output_params.fuji_width ? 2 : 3;
  if (q == 0)
    r->lin_interpolate();
  else if (q == 1 || r->imgdata.idata.colors > 3)
    r->vng_interpolate();
  else
    r->xtrans_bands = r->banded_xtrans(q == 2 ? 1 : 3, 0);
  r->interpolate_ms = ms_since(start);
}

// Prefers the start and finish hooks on images over 511 pixels each way: LibRaw's single pass runs
// between the two calls, and the finish works on the image that pass has written. Otherwise it
// tries the plain demosaic hook, and LibRaw's interpolation last.
void OvLibRaw::interpolate_xtrans_hooks(void* self) {
  auto* r = static_cast<OvLibRaw*>(self);
  auto start = std::chrono::system_clock::now();
  auto& S = r->imgdata.sizes;
  const int w = S.iwidth, h = S.iheight;
  bool done = false;
  if (r->hooks && w > 15 && h > 15 && !r->libraw_internal_data.internal_output_params.fuji_width) {
    uint8_t pattern[36];
    bool ok = true;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) {
        int c = r->fcol(y, x);
        if (c < 0 || c > 2) ok = false;
        pattern[y * 6 + x] = static_cast<uint8_t>(c);
      }
    if (ok && w > 511 && h > 511 && r->hooks->xtrans_start && r->hooks->xtrans_finish) {
      auto t0 = std::chrono::system_clock::now();
      void* handle = r->hooks->xtrans_start(r->imgdata.image, w, h, pattern, 6);
      r->xtrans_start_ms = ms_since(t0);
      // No handle means the start was refused, so LibRaw does the whole work, with three passes
      // instead of one.
      if (!handle) {
        r->banded_xtrans(3, 0);
      } else {
        auto t1 = std::chrono::system_clock::now();
        try {
          r->xtrans_bands = r->banded_xtrans(1, 0);
        } catch (...) {
          // The handle goes to the finish hook on this way out too, with no image, before the
          // exception travels on.
          r->hooks->xtrans_finish(handle, nullptr, 0, 0, nullptr);
          throw;
        }
        r->xtrans_bands_ms = ms_since(t1);
        float timings[2] = {0, 0};
        auto t2 = std::chrono::system_clock::now();
        r->hooks->xtrans_finish(handle, r->imgdata.image, w, h, timings);
        float finish = ms_since(t2);
        r->xtrans_own_ms = timings[0];
        r->xtrans_blend_ms = timings[1];
        // What remains of the finish call once its own blending is taken off: 30 ms with 12 ms of
        // blending leaves 18. The two come from separate clocks, so the difference is kept from
        // going below 0.
        r->xtrans_wait_ms = std::max(0.0f, finish - timings[1]);
      }
      r->interpolate_ms = ms_since(start);
      return;
    }
    if (ok && r->hooks->demosaic)
      done = r->hooks->demosaic(r->imgdata.image, w, h, pattern, 6, r->cancel_flag) == 0;
  }
  if (!done) {
    if (w > 511 && h > 511)
      r->banded_xtrans(3, 0);
    else
      r->vng_interpolate();
  }
  r->interpolate_ms = ms_since(start);
}

// Runs LibRaw's X-Trans interpolation on several horizontal bands at once and returns how many
// were used, 1 if the image was not divided. Cuts follow the interpolation's own tile rows, 496
// apart, and each band reads more rows than it writes back, so that its results do not depend on
// the cut. `bands` of 0 means one per processor, at most 8.
int OvLibRaw::banded_xtrans(int passes, int bands) {
  auto& S = imgdata.sizes;
  const int width = S.width, height = S.height;
  const int P = static_cast<int>(ov_processors());
  if (bands == 0) bands = std::min(P, 8);
  auto undivided = [&] {
    xtrans_interpolate(passes);
    return 1;
  };
  if (height <= 22) return undivided();
  // The number of tile rows: a height of 3000 gives 2977 / 496 + 1 = 7. Heights up to 22 hold none
  // and were sent away above.
  const int T = (height - 23) / 496 + 1;
  const int b = std::min(bands, T);
  if (b <= 1) return undivided();
  // Each band but the first also redoes the tile row before its own, so the first takes this many
  // and the others one fewer. Seven tile rows in at most 4 bands give 13 / 4 = 3, split as 0 to 3,
  // 3 to 5 and 5 to 7: three bands of equal work.
  const int Sz = (T + 2 * b - 2) / b;
  if (Sz >= T || width <= 511 || width != S.iwidth || height != S.iheight || imgdata.idata.filters != 9)
    return undivided();
  struct Band {
    int src0, src1, out0, out1;
    std::vector<ushort> rows;
    std::exception_ptr error;
  };
  std::vector<Band> list;
  for (int k0 = 0; k0 < T;) {
    int k1 = k0 == 0 ? std::min(Sz, T) : std::min(k0 + Sz - 1, T);
    Band band;
    // For height 3000, the band of tile rows 3 to 5 reads rows 992 to 2523 and writes 1499 to
    // 2491. The band before ends its output at 1499 and the one after begins at 2491, so the
    // outputs meet without gap or overlap.
    band.src0 = k0 == 0 ? 0 : 496 * (k0 - 1);
    band.src1 = k1 == T ? height : std::min(496 * (k1 - 1) + 539, height);
    band.out0 = k0 == 0 ? 0 : 496 * k0 + 11;
    band.out1 = k1 == T ? height : 496 * k1 + 11;
    list.push_back(std::move(band));
    k0 = k1;
  }
  if (list.size() < 2) return undivided();
  // All bands are copied before any runs: their source rows overlap, and a finished band writes
  // into the image from which its neighbour would still have to read.
  for (auto& band : list) {
    band.rows.resize(size_t(band.src1 - band.src0) * width * 4);  // throws std::bad_alloc on failure
    std::memcpy(band.rows.data(), imgdata.image[size_t(band.src0) * width],
                size_t(band.src1 - band.src0) * width * 4 * sizeof(ushort));
  }
  auto run_band = [&](Band& band) {
    OvLibRaw* scratch = nullptr;
    try {
      // Each band gets an object of its own, since the interpolation takes image, sizes and
      // pattern from the object it is called on. Only the fields set below are carried over.
      scratch = new OvLibRaw();
      scratch->imgdata.idata.colors = imgdata.idata.colors;
      scratch->imgdata.idata.filters = imgdata.idata.filters;
      // The pattern is shifted to the band's first row: a band starting at row 992 takes pattern
      // row 2 as its row 0, because 992 % 6 = 2.
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) scratch->imgdata.idata.xtrans[r][c] = imgdata.idata.xtrans[(band.src0 + r) % 6][c];
      std::memcpy(scratch->imgdata.color.rgb_cam, imgdata.color.rgb_cam, sizeof(imgdata.color.rgb_cam));
      scratch->imgdata.sizes.width = scratch->imgdata.sizes.iwidth = static_cast<ushort>(width);
      scratch->imgdata.sizes.height = scratch->imgdata.sizes.iheight = static_cast<ushort>(band.src1 - band.src0);
      scratch->imgdata.image = reinterpret_cast<ushort(*)[4]>(band.rows.data());
      scratch->xtrans_interpolate(passes);
      // The image memory belongs to the band's vector. The pointer is taken back before the object
      // is deleted, or the destructor would free memory it does not own.
      scratch->imgdata.image = nullptr;
      std::memcpy(imgdata.image[size_t(band.out0) * width],
                  band.rows.data() + size_t(band.out0 - band.src0) * width * 4,
                  size_t(band.out1 - band.out0) * width * 4 * sizeof(ushort));
    } catch (...) {
      // Kept for the caller, because an exception that leaves a thread's function ends the
      // program.
      band.error = std::current_exception();
    }
    if (scratch) {
      // Repeated for the way through the catch block, where the pointer may still be set.
      scratch->imgdata.image = nullptr;
      delete scratch;
    }
  };
  std::vector<std::thread> threads;
  // The first band without a thread of its own. If the thread for band 2 cannot be started, band 1
  // keeps its thread and the calling thread runs 2 and onwards, then band 0.
  size_t inline_from = list.size();
  for (size_t i = 1; i < list.size(); ++i) {
    try {
      threads.emplace_back([&, i] { run_band(list[i]); });
    } catch (...) {
      inline_from = i;
      break;
    }
  }
  for (size_t i = inline_from; i < list.size(); ++i) run_band(list[i]);
  run_band(list[0]);
  // All threads are joined before an error is thrown again, since they work on `list` and on this
  // frame's variables.
  for (auto& t : threads) t.join();
  for (auto& band : list)
    if (band.error) std::rethrow_exception(band.error);
  return static_cast<int>(list.size());
}
