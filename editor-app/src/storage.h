#pragma once
// The window's persisted key/value store of texts, kept in one file. The application keeps its settings text
// in it and the interface its own memory (window and panel state).
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

class Storage {
 public:
  Storage() = default;
  // Reads the file; a missing file gives an empty store bound to that path, an unreadable one is first moved
  // aside to "<name>.unreadable". Without a path the store lives in memory only.
  static Storage open(std::optional<std::filesystem::path> file);

  std::optional<std::string> get(std::string_view key) const;
  void set(std::string key, std::string value);
  // Writes the store to its file when something changed (written to a temporary file and renamed over the
  // old one, so a failed write never damages it). Returns false when the write failed.
  bool flush();

  // The file text of a store and its reading; a text that does not parse gives absent.
  static std::string encode(const std::map<std::string, std::string, std::less<>>& entries);
  static std::optional<std::map<std::string, std::string, std::less<>>> decode(std::string_view text);

 private:
  std::optional<std::filesystem::path> file_;
  std::map<std::string, std::string, std::less<>> entries_;
  bool dirty_ = false;
};
