// Services of neighbouring features that the frame calls while those features are not part of the program:
// the development jobs of raw layers and the tools' gesture actions.
#include <filesystem>

#include "app.h"

namespace fs = std::filesystem;

void App::flush_pending_develop(uint64_t) {}
bool App::development_may_run(const OpenDocument&, size_t) const { return develop_jobs != nullptr; }
void App::run_gesture_action(WindowContext&, uint8_t) {}
