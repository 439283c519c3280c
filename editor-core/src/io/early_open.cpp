#include "io/early_open.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "composite/upload_cache.h"
#include "gpu/context.h"
#include "io/image_open.h"

namespace io {

namespace {

std::mutex g_lock;
std::condition_variable g_done;

struct EarlySlot {
  std::filesystem::path path;
  bool done = false;
  bool decoded = false;  // the photo opened; only its upload ahead may be running
  std::optional<OpenOutcome> outcome;
  uint64_t reduced_side = 0;  // the longer side the reduced copy was made for
  bool given_up = false;      // the first open job asked for another file
  bool wanted = false;        // an open job waits for the outcome
};

// How long an opened photo waits for the GPU to come up before it goes without its upload ahead.
constexpr std::chrono::milliseconds GPU_WAIT{3000};

// Until a GPU context is up, or the slot is taken (or given up), or the wait is over; true when a context is up.
bool wait_for_gpu(const EarlySlot& slot) {
  const auto until = std::chrono::steady_clock::now() + GPU_WAIT;
  std::unique_lock<std::mutex> g(g_lock);
  while (!slot.wanted && !slot.given_up) {
    g.unlock();
    if (gpu::peek_context()) return true;
    g.lock();
    if (std::chrono::steady_clock::now() >= until) return false;
    g_done.wait_for(g, std::chrono::milliseconds(5));
  }
  return false;
}

std::shared_ptr<EarlySlot> g_slot;

}  // namespace

bool opens_early(const std::filesystem::path& path) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return false;
  return is_openable_file_name(path) && !is_raw_file_name(path) && !looks_like_psd(path);
}

void begin_early_open(const std::filesystem::path& path,
                      const std::function<bool(const std::string&, std::function<void()>)>& spawn) {
  auto slot = std::make_shared<EarlySlot>();
  slot->path = path;
  {
    std::lock_guard<std::mutex> g(g_lock);
    if (g_slot) return;
    g_slot = slot;
  }
  auto body = [slot] {
    OpenRequest req;
    req.path = slot->path;
    req.file_name = slot->path.filename().string();
    const uint64_t side = preview_target.load(std::memory_order_relaxed);
    std::optional<OpenOutcome> out;
    try {
      out = run_open(req);
      if (out && std::holds_alternative<ImageOpened>(*out)) {
        std::lock_guard<std::mutex> g(g_lock);
        slot->decoded = true;
        slot->reduced_side = side;
      }
      // Its first view's upload, here instead of on the interface thread, once the interface has the GPU
      // started. A job that asked during the decode ends only the wait: a GPU already up still gets the upload,
      // which the interface thread would otherwise make in the frame that shows the photo.
      if (auto* opened = out ? std::get_if<ImageOpened>(&*out) : nullptr)
        if (gpu::peek_context() || wait_for_gpu(*slot)) gpu::upload_cache::upload_ahead(opened->reduced);
    } catch (...) {
      // The open job then opens the file itself and meets the same failure on its own thread.
    }
    std::lock_guard<std::mutex> g(g_lock);
    // A slot given up while this ran keeps nothing.
    if (!slot->given_up) {
      slot->outcome = std::move(out);
      slot->reduced_side = side;
    }
    slot->done = true;
    g_done.notify_all();
  };
  if (!spawn("load", body)) {
    std::lock_guard<std::mutex> g(g_lock);
    g_slot.reset();
  }
}

bool early_open_pending() {
  std::lock_guard<std::mutex> g(g_lock);
  return g_slot != nullptr;
}

bool early_open_ready(const std::filesystem::path& path) {
  std::lock_guard<std::mutex> g(g_lock);
  return g_slot && g_slot->decoded && g_slot->path == path &&
         g_slot->reduced_side == preview_target.load(std::memory_order_relaxed);
}

std::optional<OpenOutcome> take_early_open(const OpenRequest& request) {
  std::optional<OpenOutcome> out;
  uint64_t side = 0;
  {
    std::unique_lock<std::mutex> g(g_lock);
    std::shared_ptr<EarlySlot> slot = std::move(g_slot);
    g_slot.reset();
    if (!slot) return std::nullopt;
    if (request.target_space != NO_TARGET || request.path != slot->path) {
      slot->given_up = true;
      slot->outcome.reset();
      g_done.notify_all();
      return std::nullopt;
    }
    slot->wanted = true;
    g_done.notify_all();
    g_done.wait(g, [&] { return slot->done; });
    out = std::move(slot->outcome);
    side = slot->reduced_side;
  }
  auto* opened = out ? std::get_if<ImageOpened>(&*out) : nullptr;
  if (!opened) return std::nullopt;
  opened->name = request.file_name;
  for (Document* d : {&opened->document, &opened->reduced})
    for (Layer& layer : d->layers) layer.name = request.background_name;
  const uint64_t wanted = preview_target.load(std::memory_order_relaxed);
  if (wanted != side) opened->reduced = opened->document.reduced_copy(wanted).first;
  return out;
}

}  // namespace io
