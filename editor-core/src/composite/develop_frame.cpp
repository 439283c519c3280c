#include "composite/develop_frame.h"

#include <string>
#include <utility>

#include "base/core_log.h"
#include "composite/part_step.h"

namespace {

std::optional<uint64_t> current_key(const Layer& l, const Document& d) {
  const RasterRgba16* px = l.pixels();
  if (!l.raw || !px) return std::nullopt;
  return develop_key(*l.raw, d.mode, d.space, px->width, px->height);
}

bool is_stale(const Layer& l, const Document& d) {
  const auto key = current_key(l, d);
  return key && *key != l.raw->developed_key;
}

// The job's document: the reduced copy for a preview, the document itself at full size.
Document& job_document(Session& s, const DevelopJob& job) { return job.full_size ? s.document : s.reduced.document; }

void install(Session* session, const DevelopJob& job, develop_gpu::DevelopedLayer result) {
  // A result for another tab, or for a layer that moved on, is dropped without a word.
  if (!session || session->id != job.session) return;
  Document& d = job_document(*session, job);
  for (Layer& l : d.layers) {
    if (l.id != job.layer_id) continue;
    if (!l.raw || !l.is_pixels()) return;
    const auto key = current_key(l, d);
    if (key && *key == l.raw->developed_key) return;  // another result already shows these settings
    const auto target = develop_target_of(l, d.mode, d.space);
    if (!target || !same_target(*target, job.target)) return;
    l.kind = std::move(result.pixels);
    if (result.k_plane) l.k_plane = std::move(result.k_plane);
    // The job's key, which may already be behind the current one: then the layer stays stale and develops again.
    l.raw->developed_key = job.key;
    session->view_changed = true;
    session->panels_changed = true;
    return;
  }
}

// Whether the settings of the job's layer have moved on since the job began.
bool job_behind(Session& s, const DevelopJob& job) {
  const Document& d = job_document(s, job);
  for (const Layer& l : d.layers)
    if (l.id == job.layer_id) return current_key(l, d) != std::optional<uint64_t>(job.key);
  return true;
}

void cancel_running(DevelopSlots& slots) {
  slots.develop->cancel->cancel();
  slots.detached = std::move(slots.develop->receiver);
  slots.develop.reset();
}

}  // namespace

const char* develop_code_text_key(int8_t code) {
  switch (code) {
    case -1: return "raw.decode.failed";
    case 0: return "raw.gpu.unavailable";
    case 1: return "raw.gpu.too_large";
    default: return "raw.gpu.failed";
  }
}

DevelopOutcome develop_frame_coordinator(DevelopJobs& jobs, DevelopSlots& slots, Session* session,
                                         const DevelopView& view, const JobNotify& repaint) {
  DevelopOutcome out;
  // The decode job: while it runs nothing else happens this frame.
  if (jobs.decode) {
    std::shared_ptr<const DecodedRaw> decoded;
    if (jobs.decode->receiver->poll(decoded) == DecodeChannel::Poll::Empty) {
      out.wake = WAKE_DECODE_RUNS;
      return out;
    }
    DecodeRequest request = std::move(jobs.decode->request);
    jobs.decode.reset();
    if (!decoded) {
      jobs.remember_undecodable(request);
      out.codes.push_back(-1);
    } else if (!request.source.expired()) {
      jobs.in_flight.push_back(InFlightDecode{std::move(request), std::move(decoded)});
    }
  }

  const bool full_wanted = session && slots.full_size_for && *slots.full_size_for == session->id;
  const bool allow = view.quiet || full_wanted;
  const bool held = view.pointer_held && !full_wanted;

  bool running = false;
  if (slots.develop) {
    std::optional<DevelopJobMessage> message;
    switch (slots.develop->receiver->poll(message)) {
      case DevelopChannel::Poll::Empty: {
        running = true;
        if (slots.develop->full_size) {
          bool stale_preview = false;
          if (session && session->id == slots.develop->session)
            for (const Layer& l : session->reduced.document.layers)
              stale_preview = stale_preview || is_stale(l, session->reduced.document);
          // Input, or a preview to make, wins over a full-size development.
          if (!allow || stale_preview) {
            cancel_running(slots);
            running = false;
          }
        } else if (held && slots.part.wanted && session && session->id == slots.develop->session &&
                   job_behind(*session, *slots.develop)) {
          // A preview of settings that a held slider has moved past while the screen shows the drag's parts: it
          // would land in the middle of the drag already stale, its view composited under the part for nothing
          // (a second of the interface's frame on a software device), and it shares the device with the parts
          // meanwhile. The release develops the settings the drag ends on.
          cancel_running(slots);
          running = false;
        }
        break;
      }
      case DevelopChannel::Poll::Disconnected: slots.develop.reset(); break;
      case DevelopChannel::Poll::Message: {
        DevelopJob job = std::move(*slots.develop);
        slots.develop.reset();
        if (!*message) {
          const gpu::GpuDevelopError e = message->error();
          if (e == gpu::GpuDevelopError::Cancelled) break;
          core_log("RAW development failed on the GPU: " + std::string(gpu::to_string(e)));
          // One report per key: the same failure again stays quiet.
          if (jobs.remember_failed_key(job.key)) out.codes.push_back(static_cast<int8_t>(e));
          break;
        }
        install(session, job, std::move(**message));
        break;
      }
    }
  }

  if (slots.detached) {
    std::optional<DevelopJobMessage> message;
    if (slots.detached->poll(message) != DevelopChannel::Poll::Empty) slots.detached.reset();
  }

  if (!session) {
    if (running) out.wake = WAKE_JOB_RUNS;
    return out;
  }
  // The on-screen part, unless a full-size development is wanted or runs.
  std::optional<std::chrono::milliseconds> part_wake;
  const bool full_runs = running && slots.develop && slots.develop->full_size;
  if (!full_wanted && !full_runs) part_wake = part_frame_step(jobs, slots.part, *session, view, repaint);
  else slots.part.wanted = false;
  if (running) {
    out.wake = WAKE_JOB_RUNS;
    return out;
  }
  out.wake = part_wake;
  if (!slots.start_develop) return out;

  // Previews first, bottom layer first; while the pointer is held over a view that wants a part, or while the
  // part runs, they wait: the part is what the screen shows, and the two would share one device.
  const Document& small = session->reduced.document;
  for (size_t i = 0; i < small.layers.size(); ++i) {
    const Layer& l = small.layers[i];
    if (!l.is_pixels() || !l.raw) continue;
    const auto key = current_key(l, small);
    if (!key || *key == l.raw->developed_key || !jobs.may_develop(small.layers, i, *key)) continue;
    if ((view.pointer_held && slots.part.wanted) || slots.part.job) return out;
    if (auto job = slots.start_develop(*session, i, false, *key)) {
      // The job's repaint brings the next frame; from then on a running job polls every 30 ms.
      slots.develop = std::move(*job);
      return out;
    }
    // Its photo is still being decoded: poll soon.
    out.wake = WAKE_DECODE_RUNS;
    return out;
  }

  // The full-size pass only when nothing else wants a wake-up.
  if (out.wake) return out;
  const Document& d = session->document;
  for (size_t i = 0; i < d.layers.size(); ++i) {
    const Layer& l = d.layers[i];
    if (!l.is_pixels() || !l.raw) continue;
    const auto key = current_key(l, d);
    if (!key || *key == l.raw->developed_key || !jobs.may_develop(d.layers, i, *key)) continue;
    if (!allow || held) out.wake = WAKE_AWAIT_QUIET;
    else if (slots.detached) out.wake = WAKE_JOB_RUNS;  // the cancelled job still finishes
    else if (auto job = slots.start_develop(*session, i, true, *key)) {
      slots.develop = std::move(*job);
    } else {
      out.wake = WAKE_DECODE_RUNS;
    }
    return out;
  }
  if (full_wanted) slots.full_size_for.reset();
  return out;
}
