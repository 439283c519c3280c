#pragma once
// The recovery copies: while an open document has unsaved changes it is copied in the background, one copy at a
// time, so that a run that ends without cleaning up can offer it at the next start. The service keeps the copy
// being written, the document states whose copy failed and when the last copy began, and holds the code that
// offers the copies left by other runs at start, decides each frame when to copy which document and what becomes
// of each copy, and removes this run's copies when it quits. The App owns it in its store; the App and tests reach
// it through app.recovery.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "host/recovery.h"

class App;
class WindowContext;

// The recovery copy being written.
struct RecoveryJobSlot {
  recovery::Receiver receiver;
  std::filesystem::path path;
  std::shared_ptr<Job> cancel;
  uint64_t document_id = 0;
  uint64_t state_id = 0;
  bool large = false;
};

class Recovery {
 public:
  // Copies are layered files written by the program's document writer.
  explicit Recovery(App& app);
  Recovery(const Recovery&) = delete;
  Recovery& operator=(const Recovery&) = delete;

  // ---- What it keeps.
  std::optional<RecoveryJobSlot> job;
  // The (document, history state) pairs whose copy failed or was stopped: that state is not copied again.
  std::vector<std::pair<uint64_t, uint64_t>> failed;
  // Interface time at which the last copy started; minus infinity once a copy gave way to the user, so that the
  // next one is due as soon as the user is idle again.
  double last_copy_at = 0.0;
  // Writes a copy's PSD with the parts of the document's previous copy; tests install their own.
  recovery::PsdWriter psd_writer;

  // ---- Start, the frame's step and the end.
  // Makes this run's marker, then offers the copies left by runs that ended without cleaning up.
  void offer_left_copies();
  // Reads the running copy's answer and starts the next copy that is due.
  void schedule_copy(WindowContext& window);
  // Cancels a copy being written and waits for its thread to end; gives the path it was writing.
  std::optional<std::filesystem::path> end_job();
  // At quit: the documents' copies, the one being written and this run's marker are removed.
  void remove_at_exit();

 private:
  App& app_;
};
