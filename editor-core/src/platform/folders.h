#pragma once
// Where the program keeps its files on this system. The roaming folder holds settings, the local folder logs.
// APPDATA and LOCALAPPDATA are honoured when set (tests and users who want a portable layout set them);
// otherwise the XDG base folders apply.
#include <filesystem>
#include <optional>
#include <string>

namespace platform {

// APPDATA, else $XDG_CONFIG_HOME, else $HOME/.config; absent when none of them is usable.
std::optional<std::filesystem::path> roaming_data_folder();
// LOCALAPPDATA, else $XDG_STATE_HOME, else $HOME/.local/state; absent when none of them is usable.
std::optional<std::filesystem::path> local_data_folder();

// The value of an environment variable; absent when unset. An empty value is a value.
std::optional<std::string> env(const char* name);
// Sets an environment variable for this process and the programs it starts. Not safe while another thread reads
// the environment.
void set_env(const char* name, const std::string& value);

}  // namespace platform
