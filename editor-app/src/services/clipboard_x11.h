#pragma once
// The clipboard on X11 selections: an own connection and a hidden window served by one thread, which answers
// other programs' requests for the picture we put on the CLIPBOARD selection ("image/png", "image/bmp", in
// INCR steps when large) and fetches "text/uri-list", "image/png" and "image/bmp" from other owners. Every wait
// is bounded. Text fields keep the window toolkit's own text clipboard.
#include <chrono>
#include <memory>

#include "services/clipboard_access.h"

class X11Clipboard final : public ClipboardAccess {
 public:
  // Connects to the display named by DISPLAY; open() is false when that fails.
  explicit X11Clipboard(std::chrono::milliseconds wait = std::chrono::milliseconds(2000));
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  bool open() override;
  std::vector<std::filesystem::path> read_files() override;
  Result<ClipPicture, ClipReadError> read_picture() override;
  Result<void, std::string> write_picture(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) override;

  // Whether the CLIPBOARD selection is ours (the last picture written is still the one offered).
  bool owns_selection();
  // Raw bytes of one target of the CLIPBOARD selection; empty when there is none.
  std::vector<uint8_t> read_target(const char* target);

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};
