#include "host/services/files/open_job.h"

#include "io/early_open.h"
#include "io/open_job.h"
#include "io/opened_image.h"
#include "host/open_readers.h"
#include "raw_handover.h"
#include "platform/threads.h"

std::atomic<uint64_t>& open_documents_tile_bytes() {
  // The very counter the readers' memory allowance reads, so an open leaves room for the documents open now.
  return io::open_tile_bytes;
}

namespace {

class Receiver final : public OpenReceiver {
 public:
  Receiver(io::OneShot<io::OpenOutcome>::Receiver r, std::shared_ptr<Job> job) : r_(std::move(r)), job_(std::move(job)) {}
  std::optional<OpenResult> try_take() override {
    std::optional<io::OpenOutcome> o = r_.try_recv();
    if (!o) return std::nullopt;
    if (auto* im = std::get_if<io::ImageOpened>(&*o))
      return OpenResult(OpenedDocument{std::move(im->document), std::move(im->reduced), std::move(im->name),
                                       im->sixteen_bit});
    if (auto* p = std::get_if<io::Placed>(&*o))
      return OpenResult(PlacedLayer{p->target_id, std::move(p->pixels), std::move(p->k_plane), std::move(p->name),
                                    p->mode, p->space});
    if (auto* raw = std::get_if<io::RawOpened>(&*o)) {
      OpenedDocument doc{std::move(raw->document), std::move(raw->reduced), std::move(raw->name), 1};
      doc.raw = OpenedDocument::Raw{raw->scale, std::move(raw->source), std::move(raw->whole), raw->damaged, job_};
      return OpenResult(std::move(doc));
    }
    if (auto* psd = std::get_if<io::PsdOpened>(&*o)) {
      // A file holding what a save would lose is not its own save target: Save asks for a new name.
      std::optional<std::filesystem::path> file;
      if (psd->warnings.empty()) file = psd->path;
      return OpenResult(OpenedDocument{std::move(psd->document), std::move(psd->reduced),
                                       psd->path.filename().string(), psd->sixteen_bit, std::move(file),
                                       std::move(psd->warnings)});
    }
    return OpenResult(std::get<FileError>(std::move(*o)));
  }
  bool closed() override { return r_.closed(); }

 private:
  io::OneShot<io::OpenOutcome>::Receiver r_;
  std::shared_ptr<Job> job_;
};

}  // namespace

std::shared_ptr<OpenReceiver> start_open_job(
    const std::filesystem::path& path, std::string background_name, std::optional<PlaceTarget> target,
    const std::function<bool(const std::string&, std::function<void()>)>& spawn, std::function<void()> repaint,
    std::shared_ptr<Job> job, RawOpenOptions raw) {
  auto [sender, receiver] = io::OneShot<io::OpenOutcome>::make();
  auto request = std::make_shared<io::OpenRequest>();
  request->result.emplace(std::move(sender));
  request->file_name = path.filename().string();
  request->path = path;
  request->background_name = std::move(background_name);
  request->repaint = std::move(repaint);
  request->read_psd = app_psd_reader();
  // A raw photo opens as a document of its own; it is not placed into another one.
  if (!target) {
    request->raw_steps = std::make_shared<const RawJobSteps>(raw_adapter::job_steps());
    request->saved_develop = app_saved_develop_lookup();
    request->raw_longest_side = raw.longest_side;
    request->raw_bytes_read = std::move(raw.bytes_read);
    // The raw load job starts from the open's own thread: the spawner is copied, not borrowed.
    request->spawn = spawn;
  }
  request->job = job;
  if (target) {
    request->target_id = target->id;
    request->fit_width = request->layer_width = target->width;
    request->fit_height = request->layer_height = target->height;
    request->target_space = static_cast<uint8_t>(target->space);
    request->target_mode = static_cast<uint8_t>(target->mode);
  }
  // The photo named on the command line, opened while the program started, is handed over here, so that the
  // frame starting this job can already show it.
  if (!target && io::early_open_ready(path)) {
    io::open_job(std::move(*request));
    return std::make_shared<Receiver>(std::move(receiver), std::move(job));
  }
  spawn("load", [request] {
    try {
      io::open_job(std::move(*request));
    } catch (const std::exception& e) {
      platform::report_thread_panic(e.what());
    } catch (...) {
      platform::report_thread_panic("unknown error");
    }
    // A job that ended without sending leaves the channel closed.
    request->result.reset();
  });
  return std::make_shared<Receiver>(std::move(receiver), std::move(job));
}
