// The threaded stages of the LibRaw subclass. Every stage splits its work so that parts write disjoint memory
// and per-part results merge in part order: the image is the one LibRaw's serial code makes, bit for bit.
#include "ov_libraw.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

namespace {

thread_local int64_t t_read_position = -1;

float ms_since(std::chrono::system_clock::time_point start) {
  auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now() - start).count();
  return static_cast<float>(us) / 1000.0f;
}

template <class T>
T lim(T x, T lo, T hi) {
  return std::max(lo, std::min(x, hi));
}

}  // namespace

int64_t ov_thread_read_position() { return t_read_position; }
void ov_set_thread_read_position(int64_t pos) { t_read_position = pos; }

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

int OvStream::lock() {
  mutex_.lock();
  return 1;
}

void OvStream::unlock() {
  if (shared_.load()) t_read_position = LibRaw_buffer_datastream::tell();
  mutex_.unlock();
}

unsigned ov_processors() {
  unsigned p = std::thread::hardware_concurrency();
  return p == 0 ? 1 : p;
}

void ov_row_ranges(int64_t total, int64_t chunk, const std::function<void(int, int64_t, int64_t)>& f) {
  if (total <= 0) return;
  if (chunk < 1) chunk = 1;
  struct Range {
    int part;
    int64_t start, end;
  };
  std::vector<Range> ranges;
  for (int64_t k = 0; k * chunk < total; ++k)
    ranges.push_back({static_cast<int>(k), k * chunk, std::min((k + 1) * chunk, total)});
  std::vector<std::exception_ptr> errors(ranges.size());
  auto run = [&](size_t i) {
    try {
      f(ranges[i].part, ranges[i].start, ranges[i].end);
    } catch (...) {
      errors[i] = std::current_exception();
    }
  };
  std::vector<std::thread> threads;
  size_t inline_from = ranges.size();
  for (size_t i = 1; i < ranges.size(); ++i) {
    try {
      threads.emplace_back(run, i);
    } catch (...) {
      inline_from = i;
      break;
    }
  }
  run(0);
  for (size_t i = inline_from; i < ranges.size(); ++i) run(i);
  for (auto& t : threads) t.join();
  for (auto& e : errors)
    if (e) std::rethrow_exception(e);
}

static int64_t ranges_chunk(int64_t total) {
  int64_t n = std::min<int64_t>(ov_processors(), 8);
  return (total + n - 1) / n;
}

void OvLibRaw::pieces(int count, const std::function<void(int)>& f, std::vector<std::exception_ptr>& slots) {
  slots.assign(std::max(count, 0), nullptr);
  if (count <= 0) return;
  std::atomic<int> next{0};
  auto loop = [&] {
    for (;;) {
      int i = next.fetch_add(1);
      if (i >= count) return;
      t_read_position = -1;
      try {
        f(i);
      } catch (...) {
        slots[i] = std::current_exception();
      }
    }
  };
  int threads_wanted = static_cast<int>(std::min<unsigned>(ov_processors(), static_cast<unsigned>(count)));
  std::vector<std::thread> threads;
  for (int t = 1; t < threads_wanted; ++t) {
    try {
      threads.emplace_back(loop);
    } catch (...) {
      break;
    }
  }
  loop();
  for (auto& t : threads) t.join();
}

OvStream* OvLibRaw::ov_stream() {
  return dynamic_cast<OvStream*>(libraw_internal_data.internal_data.input);
}

void OvLibRaw::copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) {
  if (serial_mode) return LibRaw::copy_bayer(cblack, dmaxp);
  auto& S = imgdata.sizes;
  const int shrink = libraw_internal_data.internal_output_params.shrink;
  const int64_t rows = std::min<int64_t>(int64_t(S.raw_height) - int64_t(S.top_margin), S.height);
  if (rows <= 0) return;
  int64_t chunk = ranges_chunk(rows);
  const int64_t unit = int64_t(1) << shrink;
  chunk = (chunk + unit - 1) / unit * unit;
  std::vector<unsigned short> maxima(static_cast<size_t>((rows + chunk - 1) / chunk), 0);
  const unsigned short cb[4] = {cblack[0], cblack[1], cblack[2], cblack[3]};
  ov_row_ranges(rows, chunk, [&](int part, int64_t start, int64_t end) {
    unsigned short ldmax = 0;
    for (int row = static_cast<int>(start); row < end; ++row) {
      for (int col = 0; col < S.width && col + S.left_margin < S.raw_width; ++col) {
        unsigned short val = imgdata.rawdata.raw_image[(row + S.top_margin) * S.raw_pitch / 2 + (col + S.left_margin)];
        int cc = fcol(row, col);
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
  for (unsigned short m : maxima)
    if (*dmaxp < m) *dmaxp = m;
}

void OvLibRaw::scale_colors_loop(float scale_mul[4]) {
  if (serial_mode) return LibRaw::scale_colors_loop(scale_mul);
  auto& S = imgdata.sizes;
  auto& C = imgdata.color;
  const int64_t size = int64_t(S.iheight) * S.iwidth;
  const unsigned iwidth = S.iwidth;
  const float mul[4] = {scale_mul[0], scale_mul[1], scale_mul[2], scale_mul[3]};
  const int mode = (C.cblack[4] && C.cblack[5]) ? 2 : (C.cblack[0] || C.cblack[1] || C.cblack[2] || C.cblack[3]) ? 1 : 0;
  ov_row_ranges(size, ranges_chunk(size), [&](int, int64_t start, int64_t end) {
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
        val = static_cast<int>(static_cast<float>(val) * mul[c]);
        imgdata.image[i][c] = static_cast<unsigned short>(lim(val, 0, 65535));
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

void OvLibRaw::fuji_decode_loop(const struct fuji_compressed_params* common_info, int count, INT64* offsets,
                                unsigned* sizes) {
  OvStream* stream = ov_stream();
  if (serial_mode || count <= 1 || !stream) return LibRaw::fuji_decode_loop(common_info, count, offsets, sizes);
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
    positions[i] = t_read_position;
  }, slots);
  stream->set_shared(false);
  for (int i = 0; i < planes; ++i) {
    if (slots[i]) std::rethrow_exception(slots[i]);
    if (positions[i] >= 0) p = positions[i];
    if (results[i] != 0) {
      stream->seek(p, SEEK_SET);
      derror();
    }
  }
  stream->seek(p, SEEK_SET);
}

void OvLibRaw::crxLoadFinalizeLoopE3(void* plane, int height) {
  if (serial_mode) return LibRaw::crxLoadFinalizeLoopE3(plane, height);
  ov_row_ranges(height, ranges_chunk(height), [&](int, int64_t start, int64_t end) {
    for (int64_t row = start; row < end; ++row) crxConvertPlaneLineDf(plane, static_cast<int>(row));
  });
}

void OvLibRaw::copy_mem_image_in_parts(void* scan0, int stride) {
  auto& S = imgdata.sizes;
  const int colors = imgdata.idata.colors;
  const bool bits8 = imgdata.params.output_bps == 8;
  const int soff0 = flip_index(0, 0);
  const int cstep = flip_index(0, 1) - soff0;
  const int rstep = flip_index(1, 0) - flip_index(0, S.width);
  const int width = S.width;
  const int64_t row_advance = int64_t(width) * cstep + rstep;
  ov_row_ranges(S.height, ranges_chunk(S.height), [&](int, int64_t start, int64_t end) {
    for (int64_t row = start; row < end; ++row) {
      int64_t soff = soff0 + row * row_advance;
      uint8_t* bufp = static_cast<uint8_t*>(scan0) + row * stride;
      if (bits8) {
        uint8_t* ppm = bufp;
        for (int col = 0; col < width; ++col, soff += cstep)
          for (int c = 0; c < colors; ++c) *ppm++ = static_cast<uint8_t>(imgdata.color.curve[imgdata.image[soff][c]] >> 8);
      } else {
        uint16_t* ppm2 = reinterpret_cast<uint16_t*>(bufp);
        for (int col = 0; col < width; ++col, soff += cstep)
          for (int c = 0; c < colors; ++c) *ppm2++ = imgdata.color.curve[imgdata.image[soff][c]];
      }
    }
  });
}

libraw_processed_image_t* OvLibRaw::dcraw_make_mem_image(int* errcode) {
  if (serial_mode) return LibRaw::dcraw_make_mem_image(errcode);
  int width = 0, height = 0, colors = 0, bps = 0;
  get_mem_image_format(&width, &height, &colors, &bps);
  const int stride = width * colors * (bps / 8);
  const uint64_t ds = uint64_t(height) * uint64_t(std::max(stride, 0));
  auto* ret = static_cast<libraw_processed_image_t*>(::malloc(sizeof(libraw_processed_image_t) + ds));
  if (!ret) {
    if (errcode) *errcode = 12;
    return nullptr;
  }
  std::memset(ret, 0, sizeof(libraw_processed_image_t));
  ret->type = LIBRAW_IMAGE_BITMAP;
  ret->height = static_cast<ushort>(height);
  ret->width = static_cast<ushort>(width);
  ret->colors = static_cast<ushort>(colors);
  ret->bits = static_cast<ushort>(bps);
  ret->data_size = static_cast<unsigned>(ds);
  if ((imgdata.progress_flags & LIBRAW_PROGRESS_THUMB_MASK) < LIBRAW_PROGRESS_PRE_INTERPOLATE) {
    std::memset(ret->data, 0, ds);
    return ret;
  }
  auto& S = imgdata.sizes;
  auto& O = imgdata.params;
  if (libraw_internal_data.output_data.histogram) {
    int t_white = 0x2000;
    int perc = static_cast<int>(S.width * S.height * O.auto_bright_thr);
    if (libraw_internal_data.internal_output_params.fuji_width) perc /= 2;
    if (!((O.highlight & ~2) || O.no_auto_bright)) {
      t_white = 0;
      for (int c = 0; c < imgdata.idata.colors; ++c) {
        int val = 0x2000, total = 0;
        while (--val > 32)
          if ((total += libraw_internal_data.output_data.histogram[c][val]) > perc) break;
        if (t_white < val) t_white = val;
      }
    }
    gamma_curve(O.gamm[0], O.gamm[1], 2, static_cast<int>((t_white << 3) / O.bright));
  }
  const int s_iheight = S.iheight, s_iwidth = S.iwidth, s_width = S.width, s_height = S.height;
  S.iheight = S.height;
  S.iwidth = S.width;
  if (S.flip & 4) std::swap(S.height, S.width);
  try {
    copy_mem_image_in_parts(ret->data, stride);
  } catch (...) {
    S.iheight = s_iheight, S.iwidth = s_iwidth, S.width = s_width, S.height = s_height;
    ::free(ret);
    throw;
  }
  S.iheight = s_iheight;
  S.iwidth = s_iwidth;
  S.width = s_width;
  S.height = s_height;
  if (errcode) *errcode = 0;
  return ret;
}

// ---- Interpolation callbacks ----

void OvLibRaw::interpolate_bayer_hooks(void* self) {
  auto* r = static_cast<OvLibRaw*>(self);
  auto start = std::chrono::system_clock::now();
  auto& S = r->imgdata.sizes;
  bool done = false;
  if (r->hooks && r->hooks->demosaic && S.iwidth > 15 && S.iheight > 15 &&
      !r->libraw_internal_data.internal_output_params.fuji_width) {
    uint8_t pattern[36];
    bool ok = true;
    for (int y = 0; y < 6; ++y)
      for (int x = 0; x < 6; ++x) {
        int c = r->COLOR(y, x);
        if (c < 0 || c > 2) ok = false;
        pattern[y * 6 + x] = static_cast<uint8_t>(c);
      }
    if (ok) done = r->hooks->demosaic(r->imgdata.image, S.iwidth, S.iheight, pattern, 2, r->cancel_flag) == 0;
  }
  if (!done) {
    if (r->imgdata.idata.colors > 3)
      r->vng_interpolate();
    else
      r->ahd_interpolate();
  }
  r->interpolate_ms = ms_since(start);
}

void OvLibRaw::interpolate_xtrans_bands(void* self) {
  auto* r = static_cast<OvLibRaw*>(self);
  auto start = std::chrono::system_clock::now();
  int q = r->imgdata.params.user_qual;
  if (q < 0) q = r->libraw_internal_data.internal_output_params.fuji_width ? 2 : 3;
  if (q == 0)
    r->lin_interpolate();
  else if (q == 1 || r->imgdata.idata.colors > 3)
    r->vng_interpolate();
  else
    r->xtrans_bands = r->banded_xtrans(q == 2 ? 1 : 3, 0);
  r->interpolate_ms = ms_since(start);
}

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
      if (!handle) {
        r->banded_xtrans(3, 0);
      } else {
        auto t1 = std::chrono::system_clock::now();
        try {
          r->xtrans_bands = r->banded_xtrans(1, 0);
        } catch (...) {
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
  const int T = (height - 23) / 496 + 1;
  const int b = std::min(bands, T);
  if (b <= 1) return undivided();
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
    band.src0 = k0 == 0 ? 0 : 496 * (k0 - 1);
    band.src1 = k1 == T ? height : std::min(496 * (k1 - 1) + 539, height);
    band.out0 = k0 == 0 ? 0 : 496 * k0 + 11;
    band.out1 = k1 == T ? height : 496 * k1 + 11;
    list.push_back(std::move(band));
    k0 = k1;
  }
  if (list.size() < 2) return undivided();
  for (auto& band : list) {
    band.rows.resize(size_t(band.src1 - band.src0) * width * 4);  // throws std::bad_alloc on failure
    std::memcpy(band.rows.data(), imgdata.image[size_t(band.src0) * width],
                size_t(band.src1 - band.src0) * width * 4 * sizeof(ushort));
  }
  auto run_band = [&](Band& band) {
    OvLibRaw* scratch = nullptr;
    try {
      scratch = new OvLibRaw();
      scratch->imgdata.idata.colors = imgdata.idata.colors;
      scratch->imgdata.idata.filters = imgdata.idata.filters;
      for (int r = 0; r < 6; ++r)
        for (int c = 0; c < 6; ++c) scratch->imgdata.idata.xtrans[r][c] = imgdata.idata.xtrans[(band.src0 + r) % 6][c];
      std::memcpy(scratch->imgdata.color.rgb_cam, imgdata.color.rgb_cam, sizeof(imgdata.color.rgb_cam));
      scratch->imgdata.sizes.width = scratch->imgdata.sizes.iwidth = static_cast<ushort>(width);
      scratch->imgdata.sizes.height = scratch->imgdata.sizes.iheight = static_cast<ushort>(band.src1 - band.src0);
      scratch->imgdata.image = reinterpret_cast<ushort(*)[4]>(band.rows.data());
      scratch->xtrans_interpolate(passes);
      scratch->imgdata.image = nullptr;
      std::memcpy(imgdata.image[size_t(band.out0) * width],
                  band.rows.data() + size_t(band.out0 - band.src0) * width * 4,
                  size_t(band.out1 - band.out0) * width * 4 * sizeof(ushort));
    } catch (...) {
      band.error = std::current_exception();
    }
    if (scratch) {
      scratch->imgdata.image = nullptr;
      delete scratch;
    }
  };
  std::vector<std::thread> threads;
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
  for (auto& t : threads) t.join();
  for (auto& band : list)
    if (band.error) std::rethrow_exception(band.error);
  return static_cast<int>(list.size());
}
