/*
 * Browses folders for a file picker and draws it as an ImGui modal. The FileBrowser model holds
 * the folder shown, its filtered entries and a selection of indexes into them; file_browser_ui
 * redraws that state each frame and turns buttons, clicks and keys into calls on the model. A
 * folder change goes through open_folder, which rebuilds the entries and drops the selection,
 * since old indexes would point at other files. A save onto something that exists parks its path
 * in replace_question_, and clicks, typed paths and confirming are ignored until it is answered.
 * No method leads back to Open once a path is chosen or the browser is cancelled.
 */
#include "kit/file_browser.h"

#include <imgui.h>

#include <algorithm>
#include <cstdlib>

#include "kit/i18n.h"
#include "kit/save_names.h"
#include "kit/theme.h"

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

fs::path home_folder() {
  // An unset or empty HOME falls back to the root folder.
  if (const char* h = std::getenv("HOME"); h && *h) return fs::path(h);
  return fs::path("/");
}

}  // namespace

const std::vector<std::string>& openable_extensions() {
  static const std::vector<std::string> list = {"psd", "jpg", "jpeg", "png", "tif", "tiff", "webp", "dng",
                                                "cr2", "cr3", "crw",  "nef", "nrw", "arw",  "srf",  "sr2",
                                                "raf", "orf", "rw2",  "rwl", "pef", "srw",  "x3f",  "3fr",
                                                "fff", "iiq", "erf",  "mef", "mos", "mrw",  "kdc",  "dcr"};
  return list;
}

FileBrowserOptions image_picker_options(std::string_view title_key, uint8_t language) {
  FileBrowserOptions o;
  o.title = std::string(i18n::tr(language, title_key));
  o.filter_name = std::string(i18n::tr(language, "open"));
  o.confirm_key = "open.photo";
  o.extensions = openable_extensions();
  o.multiple = true;
  return o;
}

FileBrowserOptions save_picker_options(const SaveDialogRequest& r) {
  FileBrowserOptions o;
  o.title = r.title;
  o.filter_name = r.filter_name;
  o.extensions = {r.extension};
  o.save = true;
  o.suggested_name = r.suggested_name;
  o.folder = r.folder;
  return o;
}

FileBrowserOptions folder_picker_options(std::string title, std::optional<fs::path> folder) {
  FileBrowserOptions o;
  o.title = std::move(title);
  o.folders = true;
  o.folder = std::move(folder);
  return o;
}

FileBrowser::FileBrowser(FileBrowserOptions options) : options_(std::move(options)) {
  // Read from options_, because the constructor's parameter has been moved from by now.
  name = options_.suggested_name;
  // The home folder is used both when no first folder is given and when the given one can't be
  // opened.
  if (!(options_.folder && open_folder(*options_.folder))) open_folder(home_folder());
}

bool FileBrowser::matches_filter(const std::string& file_name) const {
  if (options_.extensions.empty()) return true;
  const size_t dot = file_name.rfind('.');
  if (dot == std::string::npos || dot == 0) return false;
  const std::string ext = lower(file_name.substr(dot + 1));
  return std::find(options_.extensions.begin(), options_.extensions.end(), ext) != options_.extensions.end();
}

bool FileBrowser::open_folder(const fs::path& target) {
  fs::path f = target.is_absolute() ? target : folder_ / target;
  std::error_code ec;
  // Resolves links and "..", so the path bar shows a plain path and go_up can simply cut off the
  // last part: ".." typed in /home/a gives /home. A failure here keeps the path as joined and
  // leaves the verdict to is_directory.
  fs::path canon = fs::weakly_canonical(f, ec);
  if (!ec) f = canon;
  // Returning before folder_ is assigned leaves the folder, its entries and the selection as they
  // were.
  if (!fs::is_directory(f, ec)) return false;
  folder_ = f;
  refresh();
  return true;
}

bool FileBrowser::go_to(const fs::path& typed) {
  if (state_ != State::Open || replace_question_ || typed.empty()) return false;
  if (open_folder(typed)) return true;
  const fs::path file = typed.is_absolute() ? typed : folder_ / typed;
  std::error_code ec;
  // In folder mode only folders count, and a path ending in a slash has no file name. The file's
  // own folder must exist in both other modes, but just opening needs the file itself, so a save
  // can name a new one.
  if (options_.folders || !file.has_filename() || !fs::is_directory(file.parent_path(), ec)) return false;
  if (!options_.save && !fs::is_regular_file(file, ec)) return false;
  // A relative path was joined to the old folder_ above, which has to happen before this call
  // changes it. From here on folder_ is the file's resolved parent.
  if (!open_folder(file.parent_path())) return false;
  if (options_.save) {
    name = file.filename().string();
    return true;
  }
  // Typed out whole, the file is the user's choice even where the list's filter would hide it.
  chosen_ = {folder_ / file.filename()};
  state_ = State::Chosen;
  return true;
}

void FileBrowser::go_up() {
  // The parent of "/" is "/" itself, so at the root nothing happens and the selection is kept.
  if (folder_.has_parent_path() && folder_.parent_path() != folder_) open_folder(folder_.parent_path());
}

void FileBrowser::refresh() {
  entries_.clear();
  selection_.clear();
  // SIZE_MAX is never below entries_.size(), so a Shift click before any other click in this
  // listing acts as if Shift were up.
  anchor_ = SIZE_MAX;
  unreadable_ = false;
  std::error_code ec;
  fs::directory_iterator it(folder_, fs::directory_options::skip_permission_denied, ec);
  if (ec) {
    unreadable_ = true;
    return;
  }
  // A failed step ends the listing but keeps the entries read so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string n = it->path().filename().string();
    if (n.empty() || n[0] == '.') continue;  // hidden entries
    std::error_code e2;
    // This follows links, so a link to a folder is listed and entered as a folder.
    const bool dir = it->is_directory(e2);
    if (!dir && (options_.folders || !matches_filter(n))) continue;
    uint64_t size = 0;
    if (!dir) {
      // A size that can't be read, such as that of a link whose target is gone, stays 0 and the
      // entry is still listed.
      const auto s = it->file_size(e2);
      if (!e2) size = s;
    }
    entries_.push_back(Entry{n, dir, size});
  }
  // Folders come first, then names without regard to ASCII case. Names equal but for case are
  // ordered by their bytes ("A.png" before "a.png"), so the list doesn't depend on the order the
  // file system returns.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.is_folder != b.is_folder) return a.is_folder;
    const std::string la = lower(a.name), lb = lower(b.name);
    return la != lb ? la < lb : a.name < b.name;
  });
}

void FileBrowser::click(size_t index, bool add, bool range) {
  if (index >= entries_.size() || state_ != State::Open || replace_question_) return;
  const bool many = add && options_.multiple && !options_.save;
  if (range && options_.multiple && !options_.save && anchor_ < entries_.size()) {
    // From the entry clicked last to this one, in the list's order; with Ctrl the run joins the selection.
    if (!add) selection_.clear();
    // The run works in both directions: with the anchor at 5, a click on 2 selects 2, 3, 4 and 5.
    // The search below keeps an entry that Ctrl had already selected from appearing twice, which
    // would choose its file twice.
    const size_t a = std::min(anchor_, index), b = std::max(anchor_, index);
    for (size_t i = a; i <= b; ++i)
      if (std::find(selection_.begin(), selection_.end(), i) == selection_.end()) selection_.push_back(i);
    // The anchor stays where it was, so a further Shift click measures its run from the same
    // entry.
    return;
  }
  // A Ctrl click moves the anchor too, even when it deselects the entry.
  anchor_ = index;
  if (many) {
    auto it = std::find(selection_.begin(), selection_.end(), index);
    if (it != selection_.end())
      selection_.erase(it);
    else
      selection_.push_back(index);
  } else {
    // Ctrl is ignored when saving or when just one file may be chosen, so the selection never
    // exceeds one entry there.
    selection_.assign(1, index);
  }
  // Clicking a folder leaves the name already typed alone.
  if (options_.save && !entries_[index].is_folder) name = entries_[index].name;
}

void FileBrowser::activate(size_t index) {
  if (index >= entries_.size() || state_ != State::Open || replace_question_) return;
  // Folders are entered in folder mode too; choosing one there takes confirm.
  if (entries_[index].is_folder) {
    open_folder(folder_ / entries_[index].name);
    return;
  }
  if (options_.save) {
    // confirm reads the name field, so it is filled first. As the file is normally there, this
    // leads to the replace question.
    name = entries_[index].name;
    confirm();
    return;
  }
  // The first press of a Ctrl double click may have toggled this entry off, so it is put back
  // before confirming.
  if (std::find(selection_.begin(), selection_.end(), index) == selection_.end()) {
    if (options_.multiple)
      selection_.push_back(index);
    else
      selection_.assign(1, index);
  }
  confirm();
}

void FileBrowser::confirm() {
  if (state_ != State::Open || replace_question_) return;
  if (options_.folders) {
    fs::path target = folder_;
    // Exactly one selected folder is chosen; otherwise the folder being shown is the answer.
    if (selection_.size() == 1 && selection_[0] < entries_.size() && entries_[selection_[0]].is_folder)
      target /= entries_[selection_[0]].name;
    chosen_ = {target};
    state_ = State::Chosen;
    return;
  }
  if (options_.save) {
    if (name.empty()) return;
    const fs::path typed(name);
    const fs::path target = typed.is_absolute() ? typed : folder_ / typed;
    std::error_code ec;
    // A folder's name means going there, not saving. Clearing the name keeps it from being taken
    // as a file name inside that folder.
    if (fs::is_directory(target, ec)) {
      open_folder(target);
      name.clear();
      return;
    }
    // Anything already there (a file, a link, a pipe) is only replaced when the user says so.
    if (fs::exists(fs::symlink_status(target, ec))) {
      // symlink_status doesn't follow links, so a link with a missing target also lands here. The
      // state stays Open until answer_replace.
      replace_question_ = target;
      return;
    }
    chosen_ = {target};
    state_ = State::Chosen;
    return;
  }
  std::vector<fs::path> files;
  // Walking selection_ instead of entries_ keeps the order of selecting. Selected folders are
  // skipped, and if nothing else was selected the browser stays open.
  for (size_t i : selection_)
    if (i < entries_.size() && !entries_[i].is_folder) files.push_back(folder_ / entries_[i].name);
  if (files.empty()) return;
  chosen_ = std::move(files);
  state_ = State::Chosen;
}

void FileBrowser::cancel() {
  if (state_ != State::Open) return;
  // Cancelling is allowed while the question is asked, so the question goes with it.
  replace_question_.reset();
  state_ = State::Cancelled;
}

void FileBrowser::answer_replace(bool replace) {
  if (state_ != State::Open || !replace_question_) return;
  if (replace) {
    // The path is copied before the reset below destroys it.
    chosen_ = {*replace_question_};
    state_ = State::Chosen;
  }
  replace_question_.reset();
}

namespace {

// The question asked before a save replaces an existing file, nested in the browser's window.
void replace_question_ui(FileBrowser& b, uint8_t language) {
  const char* id = "##replace-question";
  if (!ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(id, nullptr,
                              ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                  ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove))
    return;
  // Taken before the buttons, since either answer empties replace_question(). The caller draws
  // this only while a question is set.
  const std::string file = b.replace_question()->filename().string();
  ImGui::TextUnformatted(i18n::tr_args(language, "browser.replace.title", {file}).c_str());
  ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 380.0f);
  ImGui::TextUnformatted(i18n::tr(language, "browser.replace.body").data());
  ImGui::PopTextWrapPos();
  ImGui::Dummy(ImVec2(0, 6));
  // Keeping the file is the default: Escape answers no, and Enter does not replace.
  if (ImGui::Button(i18n::tr(language, "cancel").data()) || ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)))
    b.answer_replace(false);
  ImGui::SameLine();
  if (ImGui::Button(i18n::tr(language, "browser.replace").data())) b.answer_replace(true);
  // An answer given above has already cleared the question, so the popup closes in the same frame.
  if (!b.replace_question()) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}

// A picker of other files than photos (looks, profiles, folders) does not say it opens a photo.
std::string_view confirm_key(const FileBrowserOptions& o) {
  if (!o.confirm_key.empty()) return o.confirm_key;
  if (o.folders) return "browser.choose.folder";
  return o.save ? "save" : "browser.open";
}

}  // namespace

void file_browser_ui(FileBrowser& b, uint8_t language) {
  if (b.state() != FileBrowser::State::Open) return;
  const std::string id = b.options().title + "##file-browser";
  // The popup is opened again if ImGui closed it while the state is still Open; the model's state
  // decides how long it lives.
  if (!ImGui::IsPopupOpen(id.c_str())) ImGui::OpenPopup(id.c_str());
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowSize(ImVec2(std::min(720.0f, vp->Size.x - 40.0f), std::min(520.0f, vp->Size.y - 40.0f)),
                           ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                          ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(id.c_str(), nullptr, ImGuiWindowFlags_NoSavedSettings)) return;
  // While the replace question is asked, its keys are its own.
  const bool asking = b.replace_question().has_value();
  // Path bar: the folder as text (editable) and a button one folder up.
  if (ImGui::Button("..")) b.go_up();
  ImGui::SameLine();
  std::string folder_text = b.folder().string();
  char buf[4096];
  // Refilled from the model each frame. ImGui keeps its own copy of a text being edited, so typing
  // isn't lost, and a refused path gives way to the current folder again.
  std::snprintf(buf, sizeof buf, "%s", folder_text.c_str());
  ImGui::SetNextItemWidth(-1);
  // Enter in the path bar is its own: it goes where the path says and does not confirm the browser too.
  const bool path_entered = ImGui::InputText("##folder", buf, sizeof buf, ImGuiInputTextFlags_EnterReturnsTrue);
  if (path_entered) b.go_to(buf);
  // Asks about the item drawn last, so no widget may come between the path field and this line.
  const bool path_typing = ImGui::IsItemActive();
  // Room kept below the list: the button row, plus the name field's row when saving.
  const float footer = ImGui::GetFrameHeightWithSpacing() * (b.options().save ? 2.2f : 1.2f);
  if (ImGui::BeginChild("##entries", ImVec2(0, -footer), true)) {
    // Both are references into the model. When activate enters a folder in this loop they show the
    // new list at once, which is why the size is read again on each pass.
    const auto& entries = b.entries();
    const auto& sel = b.selection();
    for (size_t i = 0; i < entries.size(); ++i) {
      const bool selected = std::find(sel.begin(), sel.end(), i) != sel.end();
      theme::want_glyphs(entries[i].name);
      // ImGui hides what follows "##" but counts it in the widget's ID, so the row index tells
      // apart rows that look alike.
      const std::string label = (entries[i].is_folder ? "[" + entries[i].name + "]" : entries[i].name) + "##" +
                                std::to_string(i);
      if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
        // ImGui reports the first press as a plain click, so an entry has usually been through
        // click before it reaches activate.
        if (ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left))
          b.activate(i);
        else
          b.click(i, ImGui::GetIO().KeyCtrl, ImGui::GetIO().KeyShift);
      }
      if (b.state() != FileBrowser::State::Open) break;
    }
  }
  // ImGui wants EndChild whatever BeginChild returned, unlike EndPopup, which is called only after
  // a successful begin.
  ImGui::EndChild();
  if (b.options().save) {
    char name_buf[1024];
    std::snprintf(name_buf, sizeof name_buf, "%s", b.name.c_str());
    ImGui::SetNextItemWidth(-1);
    // What is typed after a folder was entered in the path bar is the file's name, not the window's shortcuts.
    if (path_entered && b.state() == FileBrowser::State::Open) ImGui::SetKeyboardFocusHere();
    if (ImGui::InputText("##name", name_buf, sizeof name_buf)) b.name = name_buf;
  }
  ImGui::TextDisabled("%s", b.options().filter_name.c_str());
  ImGui::SameLine(ImGui::GetWindowWidth() - 200.0f);
  // During the question Escape belongs to replace_question_ui, drawn later in this frame; without
  // the check it would cancel the whole browser.
  if (ImGui::Button(i18n::tr(language, "cancel").data()) ||
      (!asking && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape))))
    b.cancel();
  ImGui::SameLine();
  // The name field was copied into b.name above, so Enter typed there saves the current text.
  // Enter in the path bar must not count: when saving, going to another folder would otherwise
  // also save the suggested name there.
  if (ImGui::Button(i18n::tr(language, confirm_key(b.options())).data()) ||
      (!asking && !path_entered && !path_typing && ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Enter))))
    b.confirm();
  if (b.replace_question()) replace_question_ui(b, language);
  // Any call above may have ended the browser. The popup has to be closed between its begin and
  // end.
  if (b.state() != FileBrowser::State::Open) ImGui::CloseCurrentPopup();
  ImGui::EndPopup();
}
