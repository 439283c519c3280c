#pragma once
// The window's persisted key/value store of texts, kept in one file. The application keeps its settings text
// in it and the interface its own memory (window and panel state).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

class Storage {
 public:
  Storage() = default;
  // Reads the file; a missing file gives an empty store bound to that path. A file whose text does not parse is
  // first moved aside to "<name>.unreadable" (or ".unreadable.2", ... so that an earlier copy is never
  // replaced). A file that exists but cannot be read (permissions, a folder) is kept as it is and never written
  // over. Temporary files left by writers that no longer run are removed. Without a path the store lives in
  // memory only.
  static Storage open(std::optional<std::filesystem::path> file);

  std::optional<std::string> get(std::string_view key) const;
  void set(std::string key, std::string value);
  // Writes the store to its file when something changed, atomically (a temporary file of this process renamed
  // over the old one), so a failed write or a second instance never damages it.
  Result<void> flush();

  // The file exists but could not be read: it is kept and never replaced.
  bool keeps_unreadable_file() const { return keep_file_; }
  const std::optional<std::filesystem::path>& file() const { return file_; }

  // The file text of a store and its reading; a text that does not parse gives absent.
  static std::string encode(const std::map<std::string, std::string, std::less<>>& entries);
  static std::optional<std::map<std::string, std::string, std::less<>>> decode(std::string_view text);

 private:
  std::optional<std::filesystem::path> file_;
  std::map<std::string, std::string, std::less<>> entries_;
  bool dirty_ = false;
  bool keep_file_ = false;
};
