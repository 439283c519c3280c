#pragma once
// The one queue every file brought into the application ends in, the rules that fill it from pasted and
// dropped files, the target a place resolves to when its entry starts, and the recent-files list.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct OpenQueueEntry {
  std::filesystem::path path;
  // 0 open as a new document; 1 place as a layer into the document `target`; 2 place into the document added
  // last (the next document id minus one when the entry starts).
  uint8_t mode = 0;
  uint64_t target = 0;
  bool operator==(const OpenQueueEntry&) const = default;
};

// Pasted files: only names with one of the 32 extensions of the open dialog (any case) are taken, each as a
// layer of the active document (mode 1) or, with none active, as a document of its own (mode 0). Returns how
// many were queued.
size_t queue_pasted_files(std::deque<OpenQueueEntry>& queue, std::span<const std::filesystem::path> files,
                          std::optional<uint64_t> active_document);

// Dropped files of those extensions: with a document active every file as its layer (mode 1); with none the
// first opens (mode 0) and the others become its layers (mode 2).
size_t queue_dropped_files(std::deque<OpenQueueEntry>& queue, std::span<const std::filesystem::path> files,
                           std::optional<uint64_t> active_document);

// The document an entry places into when it starts: mode 2 the one added last, mode 1 its target; none (open as
// a new document) for mode 0 or when that document is no longer open.
template <class IsOpen>
std::optional<uint64_t> place_target(const OpenQueueEntry& e, uint64_t next_document_id, IsOpen&& is_open) {
  if (e.mode == 0) return std::nullopt;
  const uint64_t id = e.mode == 2 ? next_document_id - 1 : e.target;
  if (!is_open(id)) return std::nullopt;
  return id;
}

// The path in its canonical form (symbolic links and "." and ".." resolved) when the system can give one; the
// path unchanged otherwise.
std::filesystem::path canonical_or_same(const std::filesystem::path& path);

// Puts the path (canonical when possible) at the front of the recent files, removing any equal entry; at most
// ten stay.
void remember_recent_file(std::vector<std::string>& recent, const std::filesystem::path& path);
