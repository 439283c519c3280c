#pragma once
// A folder whose entries come from a fuzz input, for the readers that list a folder and act on the names they
// find. The input is cut at NUL bytes into records; a record's first line is an entry's name and the rest its
// bytes. A name ending in '/' makes a folder, one ending in '|' a named pipe, one ending in '@' a symbolic link
// to the record's bytes taken as a name in the same folder; '/' elsewhere becomes '_', and ".", ".." and empty
// names are skipped, so that every entry lands directly in the folder.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz_folder {

struct Entry {
  std::string name;
  std::string bytes;
  enum class Kind : uint8_t { File, Folder, Pipe, Link } kind = Kind::File;
};

inline std::vector<Entry> entries_of(std::string_view input) {
  std::vector<Entry> out;
  size_t at = 0;
  while (at <= input.size()) {
    const size_t end = std::min(input.find('\0', at), input.size());
    const std::string_view record = input.substr(at, end - at);
    at = end + 1;
    const size_t line = std::min(record.find('\n'), record.size());
    Entry e;
    e.name = std::string(record.substr(0, line));
    if (line < record.size()) e.bytes = std::string(record.substr(line + 1));
    if (!e.name.empty()) {
      const char last = e.name.back();
      if (last == '/') e.kind = Entry::Kind::Folder;
      if (last == '|') e.kind = Entry::Kind::Pipe;
      if (last == '@') e.kind = Entry::Kind::Link;
      if (e.kind != Entry::Kind::File) e.name.pop_back();
    }
    for (char& c : e.name)
      if (c == '/') c = '_';
    if (e.kind == Entry::Kind::Link)
      for (char& c : e.bytes)
        if (c == '/') c = '_';
    if (e.name.size() > 200) e.name.resize(200);
    if (e.name.empty() || e.name == "." || e.name == "..") continue;
    out.push_back(std::move(e));
    if (out.size() >= 64) break;
  }
  return out;
}

// A private folder of this process under /dev/shm (or the temporary folder), emptied on every call.
inline const std::filesystem::path& fresh_folder(std::string_view what) {
  static const std::filesystem::path dir = [&] {
    namespace fs = std::filesystem;
    const fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
    const fs::path d = base / ("kestrava-" + std::string(what) + "-fuzz-" + std::to_string(::getpid()));
    static fs::path kept = d;
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(kept, ec);
    });
    return d;
  }();
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  std::filesystem::create_directories(dir, ec);
  return dir;
}

inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return;  // a name the file system refuses is simply not there
  if (!bytes.empty()) (void)std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Makes the entries in the folder; a later record of the same name replaces an earlier one.
inline void make(const std::filesystem::path& dir, const std::vector<Entry>& entries) {
  for (const Entry& e : entries) {
    std::error_code ec;
    std::filesystem::remove_all(dir / e.name, ec);
    const std::filesystem::path p = dir / e.name;
    switch (e.kind) {
      case Entry::Kind::Folder: std::filesystem::create_directory(p, ec); break;
      case Entry::Kind::Pipe: (void)::mkfifo(p.c_str(), 0600); break;
      case Entry::Kind::Link:
        if (!e.bytes.empty()) (void)::symlink(e.bytes.c_str(), p.c_str());
        break;
      case Entry::Kind::File: write_file(p, e.bytes); break;
    }
  }
}

// The names directly in the folder.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    out.push_back(it->path().filename().string());
  return out;
}

}  // namespace fuzz_folder
