#pragma once
// The program's own file picker, drawn with the interface toolkit: a modal window listing one folder (folders
// first, then the files of the filter's extensions), with a path bar, a name field when saving, several files
// chosen at once when opening, or one folder chosen in folder mode. A save onto an existing file asks whether
// to replace it. It lives across frames: the caller keeps it, draws it every frame and
// reads its state once it is chosen or cancelled. The browsing itself is a model of its own, so that it can be
// scripted without a window.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FileBrowserOptions {
  std::string title;                    // already translated
  std::string filter_name;              // already translated
  std::vector<std::string> extensions;  // lower case, without the dot
  bool save = false;                    // one name typed or chosen; else files to open
  bool multiple = false;                // opening: several files may be chosen
  bool folders = false;                 // one folder is chosen; only folders are listed
  std::string suggested_name;           // saving: the name field's first text
  std::optional<std::filesystem::path> folder;  // first folder shown; the home folder otherwise
  std::string confirm_key;  // the confirm button's text key; none: "save", "browser.choose.folder" or "browser.open"
};

class FileBrowser {
 public:
  enum class State : uint8_t { Open, Chosen, Cancelled };
  struct Entry {
    std::string name;
    bool is_folder = false;
    uint64_t size = 0;
  };

  explicit FileBrowser(FileBrowserOptions options);

  const FileBrowserOptions& options() const { return options_; }
  const std::filesystem::path& folder() const { return folder_; }
  const std::vector<Entry>& entries() const { return entries_; }
  // Set when the folder could not be read (the list is then empty).
  bool unreadable() const { return unreadable_; }
  State state() const { return state_; }
  // The chosen paths, in the order they were selected; one for a save.
  const std::vector<std::filesystem::path>& chosen() const { return chosen_; }

  // Shows a folder (relative paths are taken from the current folder); false when it is not a readable folder.
  bool open_folder(const std::filesystem::path& folder);
  // A path typed into the path bar and confirmed: a folder is shown; a file is opened (when opening) or, when
  // saving, its folder shown with its name in the name field. False when it names nothing that can be read.
  bool go_to(const std::filesystem::path& typed);
  void go_up();
  void refresh();

  // A click on an entry: alone it selects only that entry; with `add` (Ctrl) it toggles it in a multiple
  // selection; with `range` (Shift) in a multiple selection it selects every entry from the one clicked last
  // to this one (added to the selection with `add`). A file picked while saving fills the name field.
  void click(size_t index, bool add, bool range = false);
  // A double click: a folder is entered, a file chosen (with the others selected, when opening several).
  void activate(size_t index);
  const std::vector<size_t>& selection() const { return selection_; }

  // The name field of a save; a typed absolute path or one with folders is taken as it is.
  std::string name;

  // The confirm button: opening takes the selected files (none selected: nothing happens); saving takes the
  // name field in the current folder (an empty name: nothing happens; a folder's name: that folder is entered;
  // an existing file: the replace question is asked first); folder mode takes the selected folder, or the
  // folder shown when none is selected.
  void confirm();
  void cancel();

  // The file a save would replace while the question is asked; nothing else can be done meanwhile.
  const std::optional<std::filesystem::path>& replace_question() const { return replace_question_; }
  // The answer: yes chooses the file, no returns to the browser with the name kept.
  void answer_replace(bool replace);

 private:
  bool matches_filter(const std::string& file_name) const;

  FileBrowserOptions options_;
  std::filesystem::path folder_;
  std::vector<Entry> entries_;
  std::vector<size_t> selection_;
  size_t anchor_ = SIZE_MAX;  // the entry a range starts from: the last one clicked without Shift
  std::vector<std::filesystem::path> chosen_;
  std::optional<std::filesystem::path> replace_question_;
  State state_ = State::Open;
  bool unreadable_ = false;
};

// Draws the browser as a modal window of the interface toolkit for this frame (a click outside does nothing;
// Escape cancels, Enter confirms). Interface thread, inside a frame.
void file_browser_ui(FileBrowser& browser, uint8_t language);

// The 32 extensions of the open dialog, in its order.
const std::vector<std::string>& openable_extensions();

// The picker of the Open photo and Add image as layer commands: several files, the title translated from its
// key, one filter named by the translated "open" with the 32 extensions.
FileBrowserOptions image_picker_options(std::string_view title_key, uint8_t language);

struct SaveDialogRequest;
// The save dialog of Save and Save As as a browser of PSD files.
FileBrowserOptions save_picker_options(const SaveDialogRequest& request);

// A browser choosing one folder, with its title and, when given, the first folder shown.
FileBrowserOptions folder_picker_options(std::string title,
                                         std::optional<std::filesystem::path> folder = std::nullopt);
