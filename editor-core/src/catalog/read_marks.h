#pragma once
// Marks on the raw photos the library is reading for a thumbnail. A raw decoder that crashes takes the whole
// program with it, and the library would meet the same photo at every start. So each read of a raw's preview
// goes under a mark: a small file, written atomically before the read and removed after it. A mark that an
// earlier run left behind names the photo that run ended on: while that photo keeps the fingerprint it had, it
// is skipped (no thumbnail, its catalog entry untouched) and the log says why.
#include <filesystem>
#include <optional>
#include <string_view>

namespace library {

// Where the marks are kept: "Kestrava/Unfinished reads" in the local data folder; none without that folder.
std::optional<std::filesystem::path> read_marks_folder();

// True when a run other than this one marked `photo` at this fingerprint and never removed the mark.
bool read_left_unfinished(const std::filesystem::path& folder, const std::filesystem::path& photo,
                          std::string_view fingerprint);

// A mark on a photo being read, removed when the mark goes. An empty mark marks nothing (no folder, or the
// mark could not be written: the read goes ahead unmarked).
class ReadMark {
 public:
  ReadMark() = default;
  ReadMark(const std::filesystem::path& folder, const std::filesystem::path& photo, std::string_view fingerprint);
  ~ReadMark();
  ReadMark(ReadMark&& other) noexcept : file_(std::move(other.file_)) { other.file_.clear(); }
  ReadMark& operator=(ReadMark&&) = delete;
  ReadMark(const ReadMark&) = delete;
  ReadMark& operator=(const ReadMark&) = delete;
  bool marked() const { return !file_.empty(); }

 private:
  std::filesystem::path file_;
};

}  // namespace library
