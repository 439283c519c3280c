/*
 * Lets libtiff read through a TiffSource, which is either a span in memory or a file behind a
 * small buffer. tiff_open_source wraps the source in a Handle and gives it to libtiff as client
 * data. The proc_ callbacks then reach the source through it, and the error callback leaves its
 * text there. The Handle lives until tiff_close, while the source stays the caller's and must
 * outlive the TIFF.
 */
#include "io/tiff_source.h"

#include <tiffio.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <unordered_map>

namespace io {

int64_t MemoryTiffSource::read(uint8_t* dst, size_t n) {
  // A seek may leave pos_ beyond the end; the test keeps the unsigned subtraction from wrapping,
  // and the read then delivers 0 bytes.
  uint64_t left = pos_ < b_.size() ? b_.size() - pos_ : 0;
  size_t k = static_cast<size_t>(std::min<uint64_t>(left, n));
  if (k) std::memcpy(dst, b_.data() + pos_, k);
  pos_ += k;
  return static_cast<int64_t>(k);
}

int64_t MemoryTiffSource::seek(int64_t offset, int whence) {
  int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? int64_t(pos_) : int64_t(b_.size());
  int64_t p = base + offset;
  if (p < 0) return -1;
  pos_ = static_cast<uint64_t>(p);
  return p;
}

std::unique_ptr<PatchedFileReader> PatchedFileReader::open(const std::filesystem::path& path, uint64_t patch_at,
                                                           uint8_t p0, uint8_t p1) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return nullptr;
  std::unique_ptr<PatchedFileReader> r(new PatchedFileReader());
  r->file_ = f;
  r->patch_at_ = patch_at;
  r->patch_[0] = p0;
  r->patch_[1] = p1;
  return r;
}

PatchedFileReader::~PatchedFileReader() {
  if (file_) std::fclose(file_);
}

int64_t PatchedFileReader::read(uint8_t* dst, size_t n) {
  size_t k = 0;
  // With nothing buffered, a request of CAPACITY or more goes straight into dst. Otherwise one
  // call gives at most what the buffer holds: with 100 bytes left, a request for 10000 returns 100
  // and the caller has to ask again.
  if (start_ == end_ && n >= CAPACITY) {
    start_ = end_ = 0;
    k = std::fread(dst, 1, n, file_);
    if (k == 0 && std::ferror(file_)) {
      if (errno == EPIPE) return 0;
      return -1;
    }
  } else {
    if (start_ == end_) {
      start_ = end_ = 0;
      size_t got = std::fread(buffer_, 1, CAPACITY, file_);
      if (got == 0 && std::ferror(file_)) {
        if (errno == EPIPE) return 0;
        return -1;
      }
      end_ = got;
    }
    k = std::min(n, end_ - start_);
    if (k == 1)
      dst[0] = buffer_[start_];
    else if (k)
      std::memcpy(dst, buffer_ + start_, k);
    start_ += k;
  }
  // The patch goes by file offset and touches the delivered copy only. Each byte is tested alone
  // because a read may end between them: with patch_at_ 8191, a first read of 8192 bytes sets its
  // last byte and the next read sets its first.
  uint64_t p = position_;
  if (patch_at_ != NO_PATCH) {
    if (patch_at_ >= p && patch_at_ < p + k) dst[patch_at_ - p] = patch_[0];
    if (patch_at_ + 1 >= p && patch_at_ + 1 < p + k) dst[patch_at_ + 1 - p] = patch_[1];
  }
  position_ += k;
  return static_cast<int64_t>(k);
}

int64_t PatchedFileReader::seek(int64_t offset, int whence) {
  if (whence == SEEK_CUR) {  // relative to what was delivered, not to what the buffer read ahead
    offset += static_cast<int64_t>(position_);
    whence = SEEK_SET;
  }
  if (std::fseek(file_, offset, whence) != 0) return -1;
  long at = std::ftell(file_);
  if (at < 0) return -1;
  // The buffered bytes belong to the old place, so they are dropped, and only once the seek has
  // succeeded.
  start_ = end_ = 0;
  position_ = static_cast<uint64_t>(at);
  return at;
}

uint64_t PatchedFileReader::size() {
  // The stdio position is put back, so the bytes already buffered and the next fread still join
  // up; position_ does not change.
  long keep = std::ftell(file_);
  std::fseek(file_, 0, SEEK_END);
  long s = std::ftell(file_);
  std::fseek(file_, keep, SEEK_SET);
  return s < 0 ? 0 : static_cast<uint64_t>(s);
}

namespace {

// Client data of one open TIFF: the borrowed source and the first error text.
struct Handle {
  TiffSource* source;
  std::string error;
};

tmsize_t proc_read(thandle_t h, void* buf, tmsize_t n) {
  auto* hd = static_cast<Handle*>(h);
  // libtiff asks for exact counts; loop over short reads of the buffered reader.
  tmsize_t done = 0;
  while (done < n) {
    int64_t k = hd->source->read(static_cast<uint8_t*>(buf) + done, static_cast<size_t>(n - done));
    if (k < 0) return -1;
    // At the end of the data the short count goes back, which libtiff can tell from the count it
    // asked for.
    if (k == 0) break;
    done += k;
  }
  return done;
}
tmsize_t proc_write(thandle_t, void*, tmsize_t) { return -1; }
toff_t proc_seek(thandle_t h, toff_t off, int whence) {
  int64_t r = static_cast<Handle*>(h)->source->seek(static_cast<int64_t>(off), whence);
  return r < 0 ? static_cast<toff_t>(-1) : static_cast<toff_t>(r);
}
int proc_close(thandle_t) { return 0; }
toff_t proc_size(thandle_t h) { return static_cast<Handle*>(h)->source->size(); }
// Zero means no mapping, so libtiff reads through proc_read.
int proc_map(thandle_t, void**, toff_t*) { return 0; }
void proc_unmap(thandle_t, void*, toff_t) {}

int on_error(TIFF*, void* user, const char* module, const char* fmt, va_list ap) {
  auto* hd = static_cast<Handle*>(user);
  char buf[512];
  std::vsnprintf(buf, sizeof buf, fmt, ap);
  // Only the first message is kept, as later ones tend to follow from it. Returning 1 tells
  // libtiff not to pass the message on to its global handler.
  if (hd->error.empty()) hd->error = module ? std::string(module) + ": " + buf : std::string(buf);
  return 1;
}
int on_warning(TIFF*, void*, const char*, const char*, va_list) { return 1; }

}  // namespace

TIFF* tiff_open_source(TiffSource* source, uint64_t max_single_alloc, std::string* error) {
  auto* hd = new Handle{source, {}};
  TIFFOpenOptions* opts = TIFFOpenOptionsAlloc();
  // The cap keeps the cast to a signed size from turning negative: UINT64_MAX becomes INT64_MAX.
  TIFFOpenOptionsSetMaxSingleMemAlloc(opts, static_cast<tmsize_t>(std::min<uint64_t>(max_single_alloc, INT64_MAX)));
  TIFFOpenOptionsSetErrorHandlerExtR(opts, on_error, hd);
  TIFFOpenOptionsSetWarningHandlerExtR(opts, on_warning, hd);
  TIFF* tif = TIFFClientOpenExt("image", "rm", hd, proc_read, proc_write, proc_seek, proc_close, proc_size, proc_map,
                                proc_unmap, opts);
  TIFFOpenOptionsFree(opts);
  if (!tif) {
    if (error) *error = hd->error.empty() ? std::string("not a TIFF file") : hd->error;
    delete hd;
    return nullptr;
  }
  return tif;
}

// The text lives in the handle, so the reference must not be used after tiff_close.
const std::string& tiff_last_error(TIFF* tif) {
  static const std::string none = "TIFF error";
  auto* hd = static_cast<Handle*>(TIFFClientdata(tif));
  return hd && !hd->error.empty() ? hd->error : none;
}

void tiff_close(TIFF* tif) {
  if (!tif) return;
  // The handle is fetched first, because TIFFClose frees tif, and deleted last, because the
  // callbacks may still use it during the close.
  auto* hd = static_cast<Handle*>(TIFFClientdata(tif));
  TIFFClose(tif);
  delete hd;
}

}  // namespace io
