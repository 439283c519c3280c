#pragma once
// The photo library as the host and the other features ask it, through `Context::library()`: whether it is
// shown in place of the document tabs, the folders it is to add, whether its job holds a quit, its selection and
// current photo, the copy and paste of development settings, and a closing photo's thumbnail. Made over the frame's
// context and never kept past it. The library feature implements it over its own state in the registry
// (features/library/library_seam.cpp); nothing here names the feature's types.
#include <cstdint>
#include <vector>

#include "base/path_fwd.h"

namespace feature {

class Context;
class Registry;

class Library {
 public:
  explicit Library(const Context& cx) : cx_(cx) {}

  bool shown() const;
  void show(bool shown) const;
  // The library tab is clicked: the library shows and lists the catalog at once. Nothing when it is shown.
  void show_and_list() const;
  // The start values the settings give: the grid's cell size and sort; the library shows.
  void start_from_settings(float cell, uint8_t sort) const;
  // Shows the library filtered to the folders and starts adding them (dropped folders); nothing while a
  // library job runs.
  void add_folders(std::vector<std::filesystem::path> folders) const;
  // Folders to add once the library is drawn with no job running (those given on the command line).
  void add_folders_later(std::vector<std::filesystem::path> folders) const;

  // The browser has a current photo; Select all (every listed photo) or Deselect.
  bool has_current() const;
  void select(bool all) const;
  // Development settings: copied from the current photo, pasted to the selected ones; a paste is possible with
  // settings copied, a photo to paste to and no library job running.
  void copy_develop() const;
  void paste_develop() const;
  bool paste_possible() const;

  // The open document is closing: its library thumbnail is redrawn now if its content changed.
  void document_closing(uint64_t document_id) const;
  // The batch export dialog is open: it holds the user as a modal dialog does. Read from the registry alone,
  // so that the App's const check of whether it is free can ask it.
  static bool export_dialog_open(const Registry& registry);

 private:
  const Context& cx_;
};

}  // namespace feature
