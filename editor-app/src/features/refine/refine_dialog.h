#pragma once
// Refine Edge: a floating window over the photo that works the selection's edge out again from the picture,
// the canvas showing the refined selection live and taking the strokes painted over the edge. It lives on its
// tab while open; Apply is one undo step.
namespace feature {
class Registry;
}

void install_refine_dialog(feature::Registry& registry);
