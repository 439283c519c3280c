// The files service's saving: Save and Save As settle pending edits, choose the file, capture the document and
// write it on the thread "save", one write at a time; the write's answer marks the tab saved. Saving every
// document before a quit, and the quit's own questions.
#include "host/services/files/files.h"

#include "catalog/database.h"
#include "catalog/jobs.h"
#include "dialogs/quit_question.h"
#include "host/app_internal.h"
#include "host/services/files/file_tasks.h"
#include "host/raw_output.h"
#include "kit/i18n.h"
#include "shell/logfile.h"
#include "shell/window.h"
#include "platform/threads.h"
#include "psd/psd_save.h"
#include "raster/job.h"

namespace fs = std::filesystem;

namespace {

// Drops the tool sessions that hold previews of their own, without applying them: a save that closes the tab
// or quits must not leave one behind (each counts as pending work and would ask again).
void drop_preview_sessions(OpenDocument& tab) {
  const auto dropped = [](const std::unique_ptr<feature::TabSession>& s) {
    return traits(s->mode()).dropped_on_save;
  };
  bool restore = false;
  for (const auto& s : tab.sessions)
    if (dropped(s) && traits(s->mode()).restores_origin) restore = true;
  if (restore && tab.edit_origin) {
    tab.session.document = std::move(*tab.edit_origin);
    tab.session.sync_reduced();
    tab.view_dirty[0] = tab.view_dirty[1] = true;
  }
  if (restore) tab.edit_origin.reset();
  std::erase_if(tab.sessions, dropped);
}

Result<void> write_psd(const PsdWriteFn& custom, const Document& d, const fs::path& path, bool sixteen) {
  if (custom) return custom(d, path, sixteen);
  auto written = psd::save_document_psd(d, path, sixteen, std::nullopt);
  if (!written) return fail(std::move(written).error());
  return {};
}

}  // namespace

bool Files::save_document(bool save_as) {
  App& app = app_;
  Documents& documents = app.documents;
  // Pending edits go into the document first; saving to quit or close also ends the tab's previews.
  app.commands.commit_pending_edits();
  if (documents.active_tab && (saving_before_quit || close_after_save == documents.active_tab->id()))
    drop_preview_sessions(*documents.active_tab);
  // One file write at a time: a save asked for while a save or an export runs is refused with the busy toast.
  const tasks::Task* writing = app.tasks.find(file_tasks::FILE_WRITE);
  if (!writing) writing = app.tasks.find(file_tasks::EXPORT);
  if (writing) {
    if (!documents.active_tab || close_after_save == documents.active_tab->id()) close_after_save.reset();
    app.main_window.push_toast(window(), i18n::tr_args(app.lang(), "busy.wait", {writing->label}), true);
    return false;
  }
  if (!documents.active_tab) return false;
  OpenDocument& tab = *documents.active_tab;
  Session& s = tab.session;
  // Where to write: a path a picker already chose, else the file's own path for Save, else ask.
  std::optional<fs::path> path;
  if (chosen_save_path) {
    path = chosen_save_path;
  } else if (!save_as && s.save.path) {
    path = s.save.path;
  } else if (!app.pickers.save_file) {
    // The program's own browser answers in a later frame; that answer starts the save.
    open_save_picker(save_as);
    return false;
  } else {
    path = choose_save_path(app.pickers.save_file, s.name, s.save.path, app.lang());
  }
  if (!path) {
    close_after_save.reset();
    return false;
  }
  // What a preview has not put into the document yet is what the file gets.
  Document document = tab.edit_origin ? tab.edit_origin->clone() : s.document.clone();
  // The tab keeps the bit depth it is saved with, so its later saves write the same.
  const bool sixteen = s.psd_16bit.value_or(app.settings.psd_16bit);
  s.psd_16bit = sixteen;
  // The write runs on its own thread from a copy of the document; a later frame takes its answer.
  auto job = std::make_shared<FileJob>();
  job->document_id = tab.id();
  job->saved_state = s.history.state_id;
  job->path = *path;
  job->sixteen_bit = sixteen;
  job->status = saving_status_text(app.lang(), *path);
  auto [sender, receiver] = io::OneShot<WriteMessage>::make();
  job->write.emplace(std::move(receiver));
  auto shared_sender = std::make_shared<io::OneShot<WriteMessage>::Sender>(std::move(sender));
  PsdWriteFn writer = app.store().psd_save;
  const fs::path target = *path;
  // The photos the program holds decoded are developed from again, not decoded a second time.
  std::vector<InFlightDecode> held = app.development.held_decodes();
  std::shared_ptr<std::vector<std::string>> kept = job->raw_kept;
  // The writer counts its progress into the job the busy line reads.
  job->job = Job::create();
  std::shared_ptr<Job> progress = job->job;
  app.background.spawn_thread("save", [shared_sender, writer, document = std::move(document), target, sixteen,
                               held = std::move(held), kept, progress]() mutable {
    try {
      // The file gets each raw layer's current development, not the preview it may still show.
      // A development that failed writes nothing: the file on disk stays as it was.
      const Result<void> written = [&]() -> Result<void> {
        auto developed = develop_raw_layers_for_output(document, held);
        if (!developed) return fail(std::move(developed).error());
        *kept = std::move(*developed);
        return job::run(progress, false, [&] { return write_psd(writer, document, target, sixteen); });
      }();
      if (written) shared_sender->send(WriteMessage(target.filename().string()));
      else shared_sender->send(fail(written.error()));
    } catch (const std::exception& e) {
      platform::report_thread_panic(e.what());
    } catch (...) {
      platform::report_thread_panic("unknown error");
    }
    // The sender goes with the body: a body that never sent leaves a closed channel.
    shared_sender.reset();
  });
  app.tasks.start(file_tasks::file_write(app, std::move(job)));
  return true;
}

std::string toast_file_error(uint8_t language, const std::string& file_name, const FileError& error) {
  logfile::log(file_name + ": " + error.message);
  return i18n::tr_args(language, "err.file", {file_name, std::string(i18n::tr(language, file_error_key(error.kind)))});
}

namespace {

// The write slot: a save's or an export's one message.
void poll_write_slot(App& app, WindowContext& window, const std::shared_ptr<FileJob>& running) {
  window.request_repaint_after(0.1);
  FileJob& job = *running;
  std::optional<WriteMessage> msg = job.write ? job.write->try_recv() : std::nullopt;
  // A worker that ended without answering names no file.
  std::string file_name = job.path.filename().string();
  if (!msg) {
    if (job.write && !job.write->closed()) return;
    msg.emplace(fail(FileError{"worker stopped", FileErrorKind::WriteFailed}));
    file_name.clear();
  }
  app.tasks.finish(file_tasks::FILE_WRITE);
  const std::shared_ptr<FileJob>& done = running;
  const uint8_t lang = app.lang();
  if (!msg->ok()) {
    app.files.close_after_save.reset();
    app.files.quit_after_save = false;
    app.files.saving_before_quit = false;
    app.main_window.push_toast(window, toast_file_error(lang, file_name, msg->error()), true);
    return;
  }
  if (OpenDocument* doc = app.documents.find_document(done->document_id)) {
    if (auto copy = doc->session.mark_saved(done->saved_state, done->path)) recovery::remove_copy(*copy);
    if (app.files.close_after_save == done->document_id) {
      app.files.close_after_save.reset();
      if (auto index = app.documents.tab_index(done->document_id)) app.documents.close_tab(*index, false);
    }
  }
  remember_recent_file(app.settings.recent, done->path);
  library::spawn_rewritten_thread(catalog::global_catalog(), done->path);
  app.main_window.push_toast(window, i18n::tr_args(lang, "saved", {msg->value()}), false);
  if (done->raw_kept && !done->raw_kept->empty())
    app.main_window.push_toast(window, raw_output_kept_text(lang, *done->raw_kept), true);
  if (app.files.quit_after_save) {
    app.files.quit_after_save = false;
    app.files.in_frame(&window).request_quit();
  }
}

}  // namespace

namespace file_tasks {

tasks::Task file_write(App& app, std::shared_ptr<FileJob> job) {
  tasks::Task t{.id = std::string(FILE_WRITE), .label = job->status, .progress = tasks::job_progress(job->job),
                .quit = tasks::QuitWait::AfterIt, .row = tasks::ROW_WRITE};
  t.poll = [&app, job](feature::Context& cx) { poll_write_slot(app, cx.window(), job); };
  t.record = std::move(job);
  return t;
}

}  // namespace file_tasks

void Files::save_modified_then_quit() {
  if (!saving_before_quit) return;
  if (app_.tasks.running(file_tasks::FILE_WRITE) || pending_picker) return;  // the next frame tries again
  Documents& documents = app_.documents;
  for (size_t i = 0; i < documents.tabs.size(); ++i) {
    const OpenDocument* d = i == documents.active_tab_index && documents.active_tab ? &*documents.active_tab
                            : documents.tabs[i]                                     ? &*documents.tabs[i]
                                                                                    : nullptr;
    if (!d || !Documents::has_pending_work(*d)) continue;
    documents.activate_tab(i);
    // A save picker left open answers in a later frame; its cancel ends the flow.
    if (!save_document(false) && !pending_picker) saving_before_quit = false;
    return;
  }
  saving_before_quit = false;
  request_quit();
}

std::optional<std::string> Files::file_write_label() {
  if (const tasks::Task* t = app_.tasks.find(file_tasks::FILE_WRITE)) return t->label;
  return std::nullopt;
}

void Files::save_then_close(size_t index) {
  Documents& documents = app_.documents;
  documents.activate_tab(index);
  if (!documents.active_tab) return;
  const uint64_t id = documents.active_tab->id();
  close_after_save = id;
  const bool started = save_document(false);
  // A save that did not start (no place chosen) must not close the tab on some later save. A save picker still
  // open answers later: its cancel clears the mark.
  if (!started && !pending_picker && close_after_save == id) close_after_save.reset();
}

void Files::save_all_then_quit() {
  saving_before_quit = true;
  save_modified_then_quit();
}

bool Files::take_quit_after_write() { return std::exchange(quit_after_save, false); }

void Files::quit_now() {
  quit_confirmed = true;
  window().close();
}

void Files::request_quit() {
  WindowContext& w = window();
  w.cancel_close();
  const tasks::QuitWait waits = app_.tasks.quit_wait();
  if (waits == tasks::QuitWait::Refused) {
    app_.main_window.push_toast(w, std::string(i18n::tr(app_.lang(), "op.quit.wait")), false);
    app_.main_window.bring_to_front(w);
    return;
  }
  if (waits == tasks::QuitWait::AfterIt) {
    quit_after_save = true;
    app_.main_window.push_toast(w, std::string(i18n::tr(app_.lang(), "quit.after.save")), false);
    app_.main_window.bring_to_front(w);
    return;
  }
  if (!app_.documents.unsaved_document_names().empty()) {
    if (!app_.dialogs.find<QuitQuestion>()) app_.dialogs.open(std::make_unique<QuitQuestion>());
    app_.main_window.bring_to_front(w);
    return;
  }
  quit_confirmed = true;
  w.close();
}
