/*
 * The constructor opens a padded group on the upper of two draw channels; the destructor measures
 * it, paints the fill on the lower channel and merges them, so the fill lies beneath controls that
 * were drawn before it.
 */
#include "features/develop/masks/filled_frame.h"

namespace maskui {

FilledFrame::FilledFrame(ImU32 fill, float padding)
    : start_(ImGui::GetCursorScreenPos()), width_(ImGui::GetContentRegionAvail().x), padding_(padding), fill_(fill) {
  splitter_.Split(ImGui::GetWindowDrawList(), 2);
  splitter_.SetCurrentChannel(ImGui::GetWindowDrawList(), 1);
  ImGui::SetCursorScreenPos(ImVec2(start_.x + padding_, start_.y + padding_));
  ImGui::BeginGroup();
  ImGui::PushItemWidth(width_ - 2 * padding_);
  // The height is not known yet, so the clip's far bottom edge leaves only the sides and top to
  // cut.
  ImGui::PushClipRect(start_, ImVec2(start_.x + width_, start_.y + 1e6f), true);
}

FilledFrame::~FilledFrame() {
  ImGui::PopClipRect();
  ImGui::PopItemWidth();
  ImGui::EndGroup();
  // Valid only right after EndGroup, when the group is the last item.
  const float bottom = ImGui::GetItemRectMax().y + padding_;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  splitter_.SetCurrentChannel(dl, 0);
  if (fill_ != 0) dl->AddRectFilled(start_, ImVec2(start_.x + width_, bottom), fill_, 5.0f);
  splitter_.Merge(dl);
  ImGui::SetCursorScreenPos(start_);
  ImGui::Dummy(ImVec2(width_, bottom - start_.y));
}

void same_line_right(float width) {
  ImGui::SameLine();
  const ImVec2 at = ImGui::GetCursorScreenPos();
  const float right = at.x + ImGui::GetContentRegionAvail().x;
  if (right - width > at.x) ImGui::SetCursorScreenPos(ImVec2(right - width, at.y));
}

}  // namespace maskui
