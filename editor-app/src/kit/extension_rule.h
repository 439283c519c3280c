#pragma once
// The extension rule of the save steps that write one format: a chosen name that already ends in one of the
// format's extensions (any ASCII case) is kept; any other gets the first extension in place of its own, and
// the save dialog is shown again, preset to that name, when a file of that name exists.
#include <filesystem>
#include <span>
#include <string>

struct ExtensionChoice {
  std::filesystem::path path;
  bool ask_again = false;
};

// extensions: lower case, without the dot, at least one. A leading dot of the file name is no extension.
ExtensionChoice corrected_extension(const std::filesystem::path& chosen, std::span<const std::string> extensions);
