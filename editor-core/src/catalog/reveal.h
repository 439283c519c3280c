#pragma once
// Showing a photo in the system's file manager: the FileManager1 "ShowItems" call over the session bus with the
// photo selected, else the photo's folder opened with xdg-open. Programs are found on the search path and get
// their arguments as a vector, never through a shell, so no file name can change what runs.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace library {

// Starts a program with these arguments (argv[0] is the program's name) and tells whether it ran and succeeded.
using ProgramRunner = std::function<bool(const std::vector<std::string>& argv)>;

// "file://" and the path with every byte outside the unreserved set and "/" percent-encoded.
std::string file_uri(const std::filesystem::path& path);

// Returns which way was taken: "ShowItems", "xdg-open" or "" when neither could start.
std::string reveal_in_file_manager(const std::filesystem::path& photo, const ProgramRunner& run);
// The same with the system's programs.
std::string reveal_in_file_manager(const std::filesystem::path& photo);

}  // namespace library
