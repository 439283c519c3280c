#include "document/geometry_edits.h"

#include "document/crop_to.h"
#include "document/perspective_apply.h"
#include "perspective/homography.h"

namespace {

void map_knot_point(const Homography& m, float& x, float& y) {
  const auto p = perspective::map_point(m, static_cast<double>(x), static_cast<double>(y));
  if (!p) return;
  x = static_cast<float>(p->first);
  y = static_cast<float>(p->second);
}

}  // namespace

void transform_knots_homography(std::vector<Path>& paths, const Homography& m) {
  edits::map_path_points(paths, [&](float& x, float& y) { map_knot_point(m, x, y); });
}

namespace edits {

OpOutcome crop_frame(Session& session, const GeomOp::CropRect& frame, const std::shared_ptr<Job>& job) {
  const Document& doc = session.document;
  if (crop_is_whole_image(frame, doc.width, doc.height)) return {OpStatus::Nothing, std::nullopt};
  const GeomOp::CropRect f = effective_crop_frame(frame);
  const auto [w, h] = crop_output_size(f);
  // Paths follow the pixels: the inverse of the frame's sampling map.
  const float s = static_cast<float>(std::sin(static_cast<double>(f.angle)));
  const float c = static_cast<float>(std::cos(static_cast<double>(f.angle)));
  const float hw = static_cast<float>(w) * 0.5f, hh = static_cast<float>(h) * 0.5f;
  AfterOperation after{true, [=](float& x, float& y) {
                         const float dx = x - f.center_x, dy = y - f.center_y;
                         x = dx * c + dy * s + hw;
                         y = dy * c - dx * s + hh;
                       }};
  return run_document_operation(session, kCropLabel,
                                [&](Document& d) {
                                  d.crop_to(frame);
                                  return gpu::Status{};
                                },
                                job, after);
}

OpOutcome apply_perspective(Session& session, const PerspectiveSettings& settings,
                            const std::shared_ptr<Job>& job) {
  const Document& doc = session.document;
  if (!is_identity(settings.params) &&
      !perspective::invert(perspective_homography_px(settings.params, doc.width, doc.height)))
    return {OpStatus::Nothing, std::nullopt};
  auto moved = std::make_shared<Homography>(IDENTITY_HOMOGRAPHY);
  AfterOperation after{true, [moved](float& x, float& y) { map_knot_point(*moved, x, y); }};
  return run_document_operation(session, kPerspectiveLabel,
                                [&](Document& d) {
                                  if (auto m = ::apply_perspective(d, settings)) *moved = *m;
                                  return gpu::Status{};
                                },
                                job, after);
}

}  // namespace edits
