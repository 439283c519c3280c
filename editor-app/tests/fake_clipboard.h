#pragma once
// A clipboard held in memory: its files and picture set by the test, opening and writing made to fail on demand,
// and a written picture read back as the next paste would.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "services/clipboard.h"

struct FakeClipboard : ClipboardAccess {
  bool can_open = true;
  std::vector<std::filesystem::path> files;
  std::optional<Result<ClipPicture, ClipReadError>> picture;
  std::optional<std::string> write_error;
  int writes = 0;

  bool open() override { return can_open; }
  std::vector<std::filesystem::path> read_files() override { return files; }
  Result<ClipPicture, ClipReadError> read_picture() override {
    if (!picture) return fail(ClipReadError::Unreadable);
    return *picture;
  }
  Result<void, std::string> write_picture(uint32_t w, uint32_t h, std::span<const uint8_t> rgba) override {
    ++writes;
    if (write_error) return fail(*write_error);
    picture = ClipPicture{w, h, std::vector<uint8_t>(rgba.begin(), rgba.end())};
    return {};
  }
};
