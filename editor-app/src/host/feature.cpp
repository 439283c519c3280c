// The registry's rows, the open dialogs and the frame context over the App.
#include "host/feature.h"

#include <algorithm>
#include <stdexcept>

#include "host/app.h"

namespace feature {

// ---- Context.

OpenDocument* Context::active_document() const { return app_.active_tab ? &*app_.active_tab : nullptr; }
OpenDocument* Context::find_document(uint64_t id) const { return app_.find_document(id); }
void Context::for_each_document(const std::function<void(OpenDocument&)>& f) const { app_.for_each_document(f); }
size_t Context::tab_count() const { return app_.tab_count(); }
Settings& Context::settings() const { return app_.settings; }
uint8_t Context::lang() const { return app_.lang(); }
void Context::toast(std::string text, bool error) const { app_.push_toast(window(), std::move(text), error); }
void Context::queue_command(Command c) const { app_.command_queue.push_back(c); }
Dialogs& Context::dialogs() const { return app_.dialogs; }
ToolId Context::tool() const { return static_cast<ToolId>(app_.tool); }
bool Context::operation_running() const { return app_.operation != nullptr; }

// ---- Dialogs.

Dialog& Dialogs::open(std::unique_ptr<Dialog> dialog) {
  open_.push_back(std::move(dialog));
  return *open_.back();
}

bool Dialogs::holds_user() const {
  return std::any_of(open_.begin(), open_.end(), [](const auto& d) { return d->holds_user(); });
}

bool Dialogs::allow(Command c) const {
  return std::all_of(open_.begin(), open_.end(), [c](const auto& d) { return d->allows(c); });
}

std::string_view Dialogs::topmost_id() const { return open_.empty() ? std::string_view() : open_.back()->modal_id(); }

void Dialogs::draw(Context& cx) {
  // A dialog may open another while it draws: walk by index over what was open when the frame began.
  const size_t count = open_.size();
  std::vector<Dialog*> closed;
  for (size_t i = 0; i < count && i < open_.size(); ++i)
    if (open_[i]->draw(cx)) closed.push_back(open_[i].get());
  std::erase_if(open_, [&](const auto& d) { return std::find(closed.begin(), closed.end(), d.get()) != closed.end(); });
}

// ---- Registry.

void Registry::add_command(CommandRow row) {
  if (command(row.command)) throw std::logic_error("a command is registered twice");
  commands_.push_back(std::move(row));
}

void Registry::add_tool(ToolRow row) {
  if (tool(row.id)) throw std::logic_error("a tool is registered twice");
  tools_.push_back(std::move(row));
}

void Registry::add_panel(PanelRow row) { panels_.push_back(std::move(row)); }

const CommandRow* Registry::command(Command c) const {
  for (const auto& r : commands_)
    if (r.command == c) return &r;
  return nullptr;
}

const ToolRow* Registry::tool(ToolId id) const {
  for (const auto& r : tools_)
    if (r.id == id) return &r;
  return nullptr;
}

}  // namespace feature
