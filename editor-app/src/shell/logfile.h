#pragma once
// The log writer and the program's folders.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace logfile {

// Writes one line: the message to standard error, and "[unix seconds] message" to the log file when one is
// open. Never fails; safe from any thread.
void log(std::string_view message);

// The log folder: "Kestrava/Logs" in the local data folder; absent when there is none. Nothing is created.
std::optional<std::filesystem::path> log_folder();

// Creates the folder, moves an "editor.log" over 2 MiB to "editor.log.1" and opens "editor.log" for appending
// into the process-wide log slot (a file already there is closed). Returns whether a file is now open.
bool open_log_file(const std::filesystem::path& folder);

// The text a line takes in the file.
std::string file_line(int64_t unix_seconds, std::string_view message);

// Rotation threshold: a log of exactly this size is still appended to.
inline constexpr uint64_t ROTATE_BYTES = 2u * 1024u * 1024u;

}  // namespace logfile

// The settings folder: "Kestrava" in the roaming data folder; absent when there is none. Nothing is created.
std::optional<std::filesystem::path> app_folder();

// The catalog file: "catalog.sqlite" in the subfolder "catalog" of the settings folder; absent without one.
std::optional<std::filesystem::path> catalog_file();

// Moves the old folder to the new path when nothing exists there yet, creating the new path's parents first.
// Every failure is ignored.
void migrate_folder(const std::filesystem::path& old_path, const std::filesystem::path& new_path);
