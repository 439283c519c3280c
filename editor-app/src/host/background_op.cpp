/*
 * Runs one long edit at a time on a worker thread and brings its outcome back to the interface
 * thread. Starting an operation moves the sending end of a one-shot channel into the thread and
 * keeps the receiving end in the slot; the frame's poll then finds a result callback, a closed
 * channel or nothing yet. The worker shares only the Job with the slot, for progress and the
 * cancel flag, and document changes wait for callbacks run by the poll or by a stop. The overlay
 * blocks the pointer meanwhile and feeds its button and Escape into the same stop.
 */
#include "host/background_op.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <chrono>
#include <cmath>
#include <exception>

#include "host/feature.h"
#include "kit/i18n.h"
#include "shell/job_thread.h"
#include "shell/lazy.h"
#include "shell/logfile.h"
#include "platform/threads.h"

namespace bgop {

bool runs_in_background(uint64_t width, uint64_t height) {
  // Sides beyond 32 bits would wrap the product: such a document is large by any measure.
  if (width > UINT32_MAX || height > UINT32_MAX) return true;
  // Both factors fit in 32 bits here, so the 64-bit product cannot wrap. The limit itself stays
  // inline: 2000 x 2000 is exactly 4,000,000 and gives false, 2001 x 2000 gives true.
  return width * height > INLINE_PIXELS;
}

}  // namespace bgop

void operation_thread_body(OpChannel::Sender sender, std::shared_ptr<Job> job, const OpWork& work,
                           const std::string& timing_name) {
  ResultCallback result;
  try {
    if (profiling_enabled()) {
      const auto t0 = std::chrono::steady_clock::now();
      result = job::run(job, false, work);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      if (ms >= 50.0) logfile::log(timing_name + ": " + std::to_string(std::llround(ms)) + " ms");
    } else {
      result = job::run(job, false, work);
    }
  } catch (const std::exception& e) {
    platform::report_thread_panic(e.what());
    return;  // the sender goes with this frame: the poll sees a closed channel
  } catch (...) {
    // An exception leaving a thread's body would end the whole program, so those not derived from
    // std::exception are caught too.
    platform::report_thread_panic("unknown error");
    return;
  }
  // A stopped operation's result is never applied.
  if (job->cancelled.load(std::memory_order_relaxed)) return;
  // A stop that lands after the check above does not get this callback applied either: stop() has
  // the slot drop its receiver, so no poll reads it.
  sender.send(std::move(result));
}

void BackgroundOp::start(std::string translated_label, OpWork work, FailureCallback failure,
                         const ThreadSpawner& spawn) {
  auto [tx, rx] = OpChannel::make();
  auto new_job = Job::create();
  std::string timing_name = "operation \xc2\xab" + translated_label + "\xc2\xbb";
  // std::function wants a copyable callable: the sender moves through a shared cell.
  auto cell = std::make_shared<std::optional<OpChannel::Sender>>(std::move(tx));
  std::function<void()> body = [cell, new_job, work = std::move(work), timing_name]() mutable {
    // Taken onto the thread's stack so that the sender dies when the body ends, whatever copies of
    // the closure remain. The body can run only once, as the cell is empty afterwards.
    OpChannel::Sender sender = std::move(**cell);
    cell->reset();
    operation_thread_body(std::move(sender), new_job, work, timing_name);
  };
  if (spawn)
    spawn("operation", std::move(body));
  else
    spawn_named_job_thread("operation", std::move(body));
  // Whatever the slot held is dropped; its failure callback is not run.
  state = 0;
  // The worker may have answered already; the result waits in the channel until the next poll.
  receiver.emplace(std::move(rx));
  label = std::move(translated_label);
  job = std::move(new_job);
  on_failure = std::move(failure);
  // Comes last because the listener may read the label and the job, as bgop::task does.
  if (on_start) on_start(*this);
}

// Leaves on_start in place: it belongs to the slot and serves each later start.
void BackgroundOp::clear() {
  state = -1;
  receiver.reset();
  label.clear();
  job.reset();
  on_failure = nullptr;
}

void BackgroundOp::poll(OpHost& host, double now) {
  if (state == -1) return;
  if (state == 0) {
    state = 1;
    // The panel's delay counts from the first poll, not from start(): first polled at 10.0, the
    // panel shows once the time is past 10.25.
    started_at = now;
  }
  if (std::optional<ResultCallback> result = receiver->try_recv()) {
    // Emptied before the callback runs, so that a callback starting another operation does not
    // have its new slot wiped.
    clear();
    if (*result) (*result)(host);
    // The list is moved out first, so a toast added while these are shown cannot disturb the loop.
    auto toasts = std::move(host.pending_toasts());
    host.pending_toasts().clear();
    for (auto& [text, error] : toasts) host.show_toast(std::move(text), error);
    return;
  }
  if (receiver->closed()) {
    // Moved out before clear(), which would null it.
    FailureCallback failure = std::move(on_failure);
    clear();
    if (failure) failure(host);
    host.show_toast(std::string(i18n::tr(host.language(), "op.failed")), true);
    return;
  }
  // Without input the window might not draw again, and the answer would go unnoticed.
  host.request_repaint_after(bgop::POLL_REPAINT);
}

bool BackgroundOp::panel_shown(double now) const { return state == 1 && now - started_at > bgop::PANEL_DELAY; }

// Escape pressed before the panel shows is ignored, not remembered.
bool BackgroundOp::panel_step(OpHost& host, double now, bool stop_clicked, bool escape_pressed) {
  if (state == -1) return false;
  if (!panel_shown(now)) {
    host.request_repaint_after(bgop::HIDDEN_PANEL_REPAINT);
    return false;
  }
  if (!stop_clicked && !escape_pressed) return false;
  stop(host);
  return true;
}

bool BackgroundOp::refuse_quit(OpHost& host) const {
  if (state == -1) return false;
  host.show_toast(std::string(i18n::tr(host.language(), "op.quit.wait")), false);
  return true;
}

void BackgroundOp::stop(OpHost& host) {
  if (state == -1) return;
  // Cancelling only sets a flag; the thread is not waited for and may still be working on its copy
  // when the failure callback runs.
  if (job) job->cancel();
  FailureCallback failure = std::move(on_failure);
  clear();
  if (failure) failure(host);
}

namespace bgop {

tasks::Task task(std::shared_ptr<BackgroundOp> slot, std::function<void()> stop) {
  // Label and job are read once, here, so the slot must already be filled.
  tasks::Task t{.id = std::string(TASK), .label = slot->label, .progress = tasks::job_progress(slot->job),
                .quit = tasks::QuitWait::Refused, .shown = false};
  t.stop = [stop = std::move(stop)] {
    stop();
    return true;
  };
  t.poll = [slot](feature::Context& cx) {
    if (!slot->filled()) cx.tasks().finish(TASK);
  };
  // Moved last, since the lines above still read or copy the pointer.
  t.record = std::move(slot);
  return t;
}

}  // namespace bgop

FailureCallback discard_op_undo_step(uint64_t session_id) {
  return [session_id](OpHost& host) {
    if (Session* s = host.find_session(session_id)) s->history.discard_last();
  };
}

FailureCallback restore_op_snapshot(uint64_t session_id, Snapshot snapshot) {
  // Copies of the callback share this one snapshot instead of duplicating it.
  auto shared = std::make_shared<Snapshot>(std::move(snapshot));
  return [session_id, shared](OpHost& host) {
    if (Session* s = host.find_session(session_id)) s->restore(*shared);
  };
}

void operation_overlay(BackgroundOp& op, OpHost& host, double now, bool escape_pressed) {
  if (!op.filled()) return;
  const bool shown = op.panel_shown(now);
  const ImGuiViewport* vp = ImGui::GetMainViewport();
  ImGui::SetNextWindowPos(vp->Pos);
  ImGui::SetNextWindowSize(vp->Size);
  ImGui::SetNextWindowBgAlpha(0.0f);
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoNav |
                                 ImGuiWindowFlags_NoFocusOnAppearing;
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  bool stop_clicked = false;
  // The backdrop takes the pointer at once, so nothing under it reacts while an operation runs.
  if (ImGui::Begin("##operation-backdrop", nullptr, flags)) {
    ImGui::BringWindowToDisplayFront(ImGui::GetCurrentWindow());
    if (shown) {
      ImDrawList* dl = ImGui::GetWindowDrawList();
      dl->AddRectFilled(vp->Pos, ImVec2(vp->Pos.x + vp->Size.x, vp->Pos.y + vp->Size.y), IM_COL32(0, 0, 0, 60));
      // Framed like the theme's windows, with an inner margin of 12 and a corner radius of 20.
      const float width = 340.0f, margin = 12.0f, radius = 20.0f;
      // Centres the content, then steps out by the margin: in a viewport 1000 wide starting at 0,
      // the frame begins at 318 and the content at 330.
      const ImVec2 panel_min(vp->Pos.x + (vp->Size.x - width) * 0.5f - margin, vp->Pos.y + vp->Size.y * 0.4f);
      ImGui::SetCursorScreenPos(ImVec2(panel_min.x + margin, panel_min.y + margin));
      // The content goes to the upper channel; the panel's frame is drawn below it once its size is known.
      dl->ChannelsSplit(2);
      dl->ChannelsSetCurrent(1);
      ImGui::BeginGroup();
      // Title row: a spinner in the accent colour and the label.
      const ImVec2 p = ImGui::GetCursorScreenPos();
      const float r = 7.0f, a0 = static_cast<float>(std::fmod(now * 6.0, 2.0 * M_PI));
      dl->PathArcTo(ImVec2(p.x + 8.0f, p.y + 8.0f), r, a0, a0 + 4.5f, 24);
      dl->PathStroke(IM_COL32(240, 166, 58, 255), 0, 2.0f);
      ImGui::Dummy(ImVec2(16.0f, 16.0f));
      ImGui::SameLine();
      ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(230, 230, 230, 255));
      ImGui::TextUnformatted(op.label.c_str());
      ImGui::PopStyleColor();
      ImGui::Dummy(ImVec2(width, 10.0f));
      const uint32_t progress = op.job ? op.job->progress.load(std::memory_order_relaxed) : job::NO_PROGRESS;
      if (progress != job::NO_PROGRESS) {
        // Progress is in thousandths: 250 fills 85 of the 340 units, and anything above 1000 is
        // held at full width.
        const float f = std::fmin(1.0f, std::fmax(0.0f, static_cast<float>(progress) / 1000.0f));
        const ImVec2 b = ImGui::GetCursorScreenPos();
        dl->AddRectFilled(b, ImVec2(b.x + width, b.y + 6.0f), IM_COL32(60, 60, 60, 255), 3.0f);
        dl->AddRectFilled(b, ImVec2(b.x + width * f, b.y + 6.0f), IM_COL32(240, 166, 58, 255), 3.0f);
        ImGui::Dummy(ImVec2(width, 6.0f));
      } else {
        ImGui::PushStyleColor(ImGuiCol_Text, IM_COL32(156, 156, 156, 255));
        ImGui::TextUnformatted(i18n::tr(host.language(), "op.working").data());
        ImGui::PopStyleColor();
      }
      ImGui::Dummy(ImVec2(width, 12.0f));
      stop_clicked = ImGui::Button(i18n::tr(host.language(), "cancel").data());
      ImGui::EndGroup();
      const ImVec2 group_max = ImGui::GetItemRectMax();
      const ImVec2 pmax(group_max.x + margin, group_max.y + margin);
      dl->ChannelsSetCurrent(0);
      dl->AddRectFilled(panel_min, pmax, ImGui::GetColorU32(ImGuiCol_PopupBg), radius);
      dl->AddRect(panel_min, pmax, IM_COL32(66, 66, 66, 255), radius);
      dl->ChannelsMerge();
    }
  }
  // ImGui needs End() even when Begin() returned false.
  ImGui::End();
  ImGui::PopStyleVar(2);
  // Called after the drawing is finished, because a stop clears the label and job used above and
  // runs the failure callback.
  op.panel_step(host, now, stop_clicked, escape_pressed);
}
