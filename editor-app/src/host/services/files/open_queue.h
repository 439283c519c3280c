#pragma once
// The one queue every file brought into the application ends in, the rule that fills it from pasted files, the
// target a place resolves to when its request starts, and the recent-files list.
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

// How a request of the open queue is opened.
enum class OpenKind : uint8_t {
  Open = 0,             // as a new document
  PlaceInto = 1,        // as a layer of the document `target`
  PlaceIntoNewest = 2,  // as a layer of the document added last when the request starts
};

// A file to open: what the open queue holds, whoever asked (the picker, a paste, a drop, the command line).
struct OpenRequest {
  std::filesystem::path path;
  OpenKind kind = OpenKind::Open;
  uint64_t target = 0;  // the document of PlaceInto
  bool operator==(const OpenRequest&) const = default;
};

// Pasted files: only names with one of the 32 extensions of the open dialog (any case) are taken, each as a
// layer of the active document or, with none active, as a document of its own. Returns how many were queued.
size_t queue_pasted_files(std::deque<OpenRequest>& queue, std::span<const std::filesystem::path> files,
                          std::optional<uint64_t> active_document);

// The document a request places into when it starts: PlaceIntoNewest the one added last (the next document
// number minus one), PlaceInto its target; none (open as a new document) for Open or when that document is no
// longer open.
std::optional<uint64_t> place_target(const OpenRequest& request, uint64_t next_document_number,
                                     const std::function<bool(uint64_t)>& is_open);

// The path in its canonical form (symbolic links and "." and ".." resolved) when the system can give one; the
// path unchanged otherwise.
std::filesystem::path canonical_or_same(const std::filesystem::path& path);

// Puts the path (canonical when possible) at the front of the recent files, removing any equal entry; at most
// ten stay.
void remember_recent_file(std::vector<std::string>& recent, const std::filesystem::path& path);
