#pragma once
// LUT files of the grading panel: importing a .cube table into the node (from the "cmd.grade.lut" command or
// the LUT tab's button) and exporting the node's grade as a .cube file. Each opens the program's file browser;
// the file is read or written in the frame the browser answers.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "adjust/grade.h"
#include "host/dialogs.h"
#include "host/feature.h"
#include "kit/file_browser.h"

// Where an imported table goes: the command stores it as its own step ("grade.h.lut"), the LUT tab hands it
// to the panel's write-back like any other edit of the node.
enum class LutImportFrom : uint8_t { Command, Tab };

struct GradeLutDialog final : feature::Dialog {
  enum class Kind : uint8_t { Import, Export } kind = Kind::Import;
  std::shared_ptr<FileBrowser> browser;
  uint64_t document_id = 0;
  LutImportFrom from = LutImportFrom::Command;
  bool srgb = true;  // the space of an imported table
  Grade grade;       // the grade exported
  std::string title;

  int order() const override { return feature::dialog_order::window; }
  std::string_view modal_id() const override { return {}; }
  bool draw(feature::Context& cx) override;
};

// Opens the browser to import a table with the given space.
void start_lut_import(feature::Context& cx, LutImportFrom from, bool srgb);
// Opens the browser to export `grade` (the node being edited).
void start_lut_export(feature::Context& cx, const Grade& grade);

// Reads and registers the table at `path`: a reference (id, intensity 1, `srgb`) and the toast "grade.lut.loaded";
// a refused file is logged with its kind and shown as an error ("grade.lut.failed"; a file or table too large
// says so), and gives none.
std::optional<LutRef> import_cube_lut(feature::Context& cx, const std::filesystem::path& path, bool srgb);
// Writes `grade` baked at 65 points to `path` (".cube" appended unless it has that extension) atomically; the
// toast "grade.exported" names the file, a failure is logged and shown as the error "grade.export.failed".
bool export_grade_lut(feature::Context& cx, const std::filesystem::path& path, const Grade& grade,
                      const std::string& title);

void install_grade_lut_files(feature::Registry& registry);
