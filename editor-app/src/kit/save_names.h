#pragma once
// The file a Save or Save As writes: the name suggested in the dialog, the ".psd" rule for a chosen path, and
// the question asked again when the name with ".psd" appended is already taken.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

// The document name's last component without its extension (a leading "." is no extension), or the translated
// "app.untitled" when the name has no ordinary last component. Save As and Export both start from it.
std::string document_base_name(std::string_view document_name, uint8_t language);
// The base name, then ".psd".
std::string suggested_save_name(std::string_view document_name, uint8_t language);

// One round of the save dialog: what it shows, and the user's choice (none when cancelled).
struct SaveDialogRequest {
  std::string title;        // translated "save.as"
  std::string filter_name;  // translated "save.filter.psd"
  std::string extension;    // "psd"
  std::string suggested_name;
  std::optional<std::filesystem::path> folder;
};
using SaveDialog = std::function<std::optional<std::filesystem::path>(const SaveDialogRequest&)>;

// The first request of a Save As (or a Save without a path yet).
SaveDialogRequest first_save_request(std::string_view document_name,
                                     const std::optional<std::filesystem::path>& file_path, uint8_t language);
// One answer of the dialog: the path to save to, or the request to ask again with (the name with ".psd"
// appended is taken). A browser open across frames calls this with each answer.
std::variant<std::filesystem::path, SaveDialogRequest> judge_save_choice(const SaveDialogRequest& asked,
                                                                        const std::filesystem::path& chosen);

// Asks for the path until it is settled: a PSD-looking choice is taken as it is; any other gets ".psd" appended
// and is taken when nothing exists there, else the dialog opens again in that folder with that name suggested.
// None when the dialog is cancelled.
std::optional<std::filesystem::path> choose_save_path(const SaveDialog& dialog, std::string_view document_name,
                                                      const std::optional<std::filesystem::path>& file_path,
                                                      uint8_t language);

// Where a file picker starts. The folder of the last file chosen in any picker this run (kept in the
// application's feature states), for pickers with no document folder of their own.
struct PickerFolders {
  std::optional<std::filesystem::path> last;
};
// The folder of a document's file: the file it saves to, else the file it was opened from; none for neither.
std::optional<std::filesystem::path> document_folder(const std::optional<std::filesystem::path>& save_path,
                                                     const std::optional<std::filesystem::path>& source_path);
// The first candidate that is a folder that exists now; none when none is (the picker then shows home).
std::optional<std::filesystem::path> existing_folder(
    std::initializer_list<std::optional<std::filesystem::path>> candidates);

// The refusal while a save or an export runs: "busy.wait" with the running job's status text.
std::string busy_wait_text(uint8_t language, std::string_view status_text);
// The status text of a running save: "busy.saving" with the file name of the path.
std::string saving_status_text(uint8_t language, const std::filesystem::path& path);
