#pragma once
// The background work service: the application's one slot for a long image-wide operation (with its Stop, a task
// of the busy line), what starts the named worker threads (the save, the operation, the features' previews), the
// interface's GPU device kept for the image processing that shares it, and whether the user is free to start
// something. The App owns it in its store; the App and tests reach it through app.background, features through
// Context::background() (background_service.h).
#include <functional>
#include <memory>
#include <string>

#include "host/services/background/background_service.h"

class App;
class WindowContext;
struct BackgroundOp;
struct VulkanDevice;
namespace feature {
class Dialogs;
class Registry;
}  // namespace feature

class Background final : public feature::BackgroundService {
 public:
  // The dialogs and the features' rows tell whether the user is held by something besides the operation.
  Background(App& app, const feature::Dialogs& dialogs, const feature::Registry& registry)
      : app_(app), dialogs_(dialogs), registry_(registry) {}
  Background(const Background&) = delete;
  Background& operator=(const Background&) = delete;

  using Spawner = std::function<bool(const std::string& name, std::function<void()> body)>;

  // ---- What it keeps.
  // The operation slot; absent when no operation runs nor waits for its results.
  std::shared_ptr<BackgroundOp> operation;
  // Starts named worker threads; the program's own when empty (tests install theirs).
  Spawner spawner;
  // The interface's device, set when the image processing shares it.
  std::shared_ptr<VulkanDevice> interface_device;

  // ---- The operation slot.
  // The slot, made when absent; emptied again by the caller when nothing runs.
  BackgroundOp& operation_slot();
  void drop_empty_operation();
  // The frame's poll of the operation: its progress and, once it ended, its results.
  void poll_operation(WindowContext& window);
  // Runs a body as a named thread through the spawner.
  bool spawn_thread(const std::string& name, std::function<void()> body);

  bool is_busy() const { return !is_free(); }

  // ---- What the features ask (feature::BackgroundService).
  bool is_free() const override;
  bool operation_running() const override;
  bool start_operation(std::string label, std::function<std::function<void(OpHost&)>()> work,
                       std::function<void(OpHost&)> on_failure) override;
  const Spawner& thread_spawner() const override { return spawner; }

 private:
  App& app_;
  const feature::Dialogs& dialogs_;
  const feature::Registry& registry_;
};
