#pragma once
// The program's LibRaw subclass and the memory stream that several decoding threads share. Internal to the
// bridge (and its tests): nothing outside editor-raw/bridge includes LibRaw.
#include <libraw/libraw.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "base/huge_pages.h"
#include "demosaic_hooks.h"
#include "raw_bridge.h"
#include "row_ranges.h"

// A memory stream over the caller's buffer whose position can be read under a lock while strip decoders run
// on several threads; each thread remembers where its last locked read left the stream.
class OvStream : public LibRaw_buffer_datastream {
 public:
  OvStream(void* buffer, size_t size)
      : LibRaw_buffer_datastream(buffer, size), bytes_(static_cast<const uint8_t*>(buffer)), length_(size) {}
  ~OvStream() override = default;
  INT64 tell() override;
  int eof() override;
  int lock() override;
  void unlock() override;
  void set_shared(bool on) { shared_.exchange(on); }
  // The caller's buffer, for readers that take whole ranges of it at once.
  const uint8_t* bytes() const { return bytes_; }
  size_t length() const { return length_; }
  // Bytes read one higher than they are, at these offsets, however they are read (see libraw_guard.h); none by
  // default, and none once the directories are read.
  void read_one_higher_at(std::vector<uint64_t> at) { one_higher_ = std::move(at); }
  int read(void* ptr, size_t size, size_t nmemb) override;
  char* gets(char* str, int sz) override;
  // The fields LibRaw keeps a camera's model text in. A text longer than it can take from a file that names
  // Hasselblad (see libraw_guard.h) is cut short as it lands, so LibRaw cannot overrun them, and the stream
  // remembers it: the open is then refused.
  void watch_model_fields(std::vector<std::pair<char*, size_t>> fields) { model_fields_ = std::move(fields); }
  bool model_text_refused() const { return model_text_refused_; }
  int get_char() override {
    if (one_higher_.empty()) return LibRaw_buffer_datastream::get_char();
    const INT64 at = LibRaw_buffer_datastream::tell();
    const int c = LibRaw_buffer_datastream::get_char();
    return c >= 0 && one_higher(at) ? c + 1 : c;
  }

 private:
  bool one_higher(INT64 at) const;
  void check_model_fields(const void* written, size_t size);
  const uint8_t* bytes_;
  size_t length_;
  std::vector<uint64_t> one_higher_;
  std::vector<std::pair<char*, size_t>> model_fields_;
  int names_hasselblad_ = -1;  // unknown until a long model text asks
  bool model_text_refused_ = false;
  std::mutex mutex_;
  std::atomic<bool> shared_{false};
};

// The calling thread's stream position after its last locked access, or -1.
int64_t ov_thread_read_position();
void ov_set_thread_read_position(int64_t pos);

class OvLibRaw : public LibRaw {
 public:
  OvLibRaw() : LibRaw(LIBRAW_OPTIONS_NONE) {}
  ~OvLibRaw() override { end_lean(); }

  const DemosaicHooks* hooks = nullptr;
  const int32_t* cancel_flag = nullptr;
  bool serial_mode = false;
  float interpolate_ms = 0;
  float xtrans_start_ms = 0;
  float xtrans_bands_ms = 0;
  float xtrans_own_ms = 0;
  float xtrans_wait_ms = 0;
  float xtrans_blend_ms = 0;
  int32_t xtrans_bands = 0;

  libraw_processed_image_t* dcraw_make_mem_image(int* errcode = nullptr) override;

  // LibRaw's X-Trans interpolation in horizontal bands, each on its own thread; returns the bands used.
  int banded_xtrans(int passes, int bands);
  // f(i) for i in [0, count) on up to min(processors, count) threads sharing one counter.
  static void pieces(int count, const std::function<void(int)>& f, std::vector<std::exception_ptr>& slots);
  // Writes LibRaw's image, or 16-bit RGB rows in LibRaw's image order when `rgb` is given.
  void copy_mem_image_in_parts(void* scan0, int stride, const uint16_t (*rgb)[3] = nullptr);

  // The lean Bayer path. For the program's own Bayer demosaic LibRaw's processing only has to fix the black
  // levels and multipliers: the samples go into one 16-bit plane instead of LibRaw's four-channel image (a
  // quarter of its memory, none of its page faults), and the demosaic writes the output record directly. Every
  // override keeps LibRaw's arithmetic, so the record is the one LibRaw's own steps give, bit for bit.
  // `begin_lean` decides before processing whether the settings allow it (anything that would read LibRaw's
  // image keeps the usual path); `end_lean` drops what a processing left.
  void begin_lean();
  void end_lean();
  // Records handed out by the lean path since the object was made.
  int lean_records = 0;

  // Uncompressed 16-bit DNG strips are read in row parts on several threads instead of LibRaw's row by row reader
  // (same samples through the same curve); called after the open, before the unpack. Files it cannot take whole
  // (samples past the end of the buffer, other layouts) keep LibRaw's reader.
  void use_parallel_dng_reader();
  int parallel_dng_reads = 0;

  static void interpolate_bayer_hooks(void* self);
  static void interpolate_xtrans_hooks(void* self);
  static void interpolate_xtrans_bands(void* self);

  // The bridge's access to LibRaw's protected state.
  libraw_internal_data_t& internal() { return libraw_internal_data; }
  void install_interpolation(void (*bayer)(void*), void (*xtrans)(void*)) {
    callbacks.interpolate_bayer_cb = bayer;
    callbacks.interpolate_xtrans_cb = xtrans;
  }

 protected:
  void copy_bayer(unsigned short cblack[4], unsigned short* dmaxp) override;
  void convert_to_rgb_loop(float out_cam[3][4]) override;
  void scale_colors_loop(float scale_mul[4]) override;
  void fuji_decode_loop(const struct fuji_compressed_params* common_info, int count, INT64* offsets,
                        unsigned* sizes) override;
  void crxLoadDecodeLoop(void* image, int planes) override;
  void crxLoadFinalizeLoopE3(void* plane, int height) override;

 private:
  OvStream* ov_stream();
  // The colour LibRaw's copy of the raw data gives each site, for rows and columns modulo 48 (LibRaw's
  // patterns repeat every 2, 6, 8 or 16 sites): one look-up instead of a call into LibRaw per sample.
  void fill_site_colours();
  uint8_t site_colour(int64_t row, int64_t col) const { return site_colours_[(row % 48) * 48 + col % 48]; }
  void parallel_dng_load_raw();
  void (LibRaw::*libraw_load_raw_)() = nullptr;
  static void lean_hide_rows(void* self);
  static void lean_show_rows(void* self);
  bool green_copy_visits(int64_t row, int64_t col) const;
  bool lean_copy(const unsigned short cblack[4], unsigned short* dmaxp);
  bool lean_interpolate(const uint8_t pattern[36]);
  void lean_fill_image();
  libraw_processed_image_t* lean_take_record(int* errcode);

  std::array<uint8_t, 48 * 48> site_colours_{};
  bool lean_ = false;
  bool lean_done_ = false;
  bool rows_hidden_ = false;
  ushort hidden_height_ = 0;
  std::vector<uint16_t, huge_pages::Allocator<uint16_t>> lean_mosaic_;
  std::vector<uint16_t, huge_pages::Allocator<uint16_t>> lean_turned_;  // the demosaic's rows when the image turns
  libraw_processed_image_t* lean_record_ = nullptr;
};

// A processed-image record of LibRaw's layout for width x height pixels of `colors` samples of `bits`, header
// filled, data uninitialised; large records sit on huge pages. Freed by ov_free_image_record. Null when there is
// no memory.
libraw_processed_image_t* ov_new_image_record(int width, int height, int colors, int bits);
// Frees a record made by ov_new_image_record (its block goes back to the huge-page keeper); false, doing nothing,
// for any other record. Every record the bridge makes must be freed through here (raw_bridge_free_image does).
bool ov_free_image_record(libraw_processed_image_t* record);


// The bridge's internal steps, also used by the reference runs of the tests (serial = 1).
int open_for_bridge(OvLibRaw* raw, const uint8_t* buffer, uint64_t length, int32_t half, int32_t quality,
                    const DemosaicHooks* hooks, RawBridgeInfo* info, const int32_t* cancel_flag, bool serial);
// Processes the unpacked photo into the output record; the raw data is let go afterwards.
int process_for_bridge(OvLibRaw* raw, int32_t half, RawBridgeInfo* info, const uint16_t** data,
                       RawBridgeImage** image);
void fill_bridge_info(LibRaw* raw, RawBridgeInfo* info);
