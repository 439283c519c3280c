#pragma once
// The system clipboard as the commands use it: a list of files, or a picture in 8-bit RGBA. The X11 layer
// (clipboard_x11.h) is the program's; the tests put a fake in its place.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "services/clipboard_image.h"

class ClipboardAccess {
 public:
  virtual ~ClipboardAccess() = default;
  // Whether the clipboard can be reached at all.
  virtual bool open() = 0;
  // The files on the clipboard, in order; empty when it holds none.
  virtual std::vector<std::filesystem::path> read_files() = 0;
  // The picture on the clipboard: PNG first, then a bitmap.
  virtual Result<ClipPicture, ClipReadError> read_picture() = 0;
  // Replaces the clipboard's content with the picture (PNG and bitmap); the error text on failure.
  virtual Result<void, std::string> write_picture(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) = 0;
};
