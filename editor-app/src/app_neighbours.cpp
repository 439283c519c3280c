// Services of neighbouring features that the frame calls while those features are not part of the program:
// the development of raw layers and the tools' gesture actions.
#include <filesystem>

#include "app.h"

namespace fs = std::filesystem;

// Nothing develops a layer's pixels yet (the GPU development and its scheduler, which keeps the failed keys, come
// later): a development that cannot run must not hold back recovery copies or the memory trim.
bool App::development_may_run(const OpenDocument&, size_t) const { return false; }
void App::run_gesture_action(WindowContext&, uint8_t) {}
