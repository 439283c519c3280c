#pragma once
// The Image Size and Canvas Size dialogs: a new pixel size for the whole document, resampled (with the print
// resolution) or by growing or cutting the canvas around an anchor with the new area on a layer of its own.
// OK runs one step, inline or as the background operation; Cancel, the backdrop or Escape change nothing.
#include <cstdint>
#include <memory>

#include "features/size/size_grids.h"
#include "host/dialogs.h"
#include "host/feature.h"

class Document;

class SizeDialog final : public feature::Dialog {
 public:
  enum class Kind : uint8_t { Image, Canvas };
  // The dialogs as their commands open them on the document: its size, its resolution, proportions kept, the
  // anchor in the middle.
  static std::unique_ptr<SizeDialog> image(const Document& d);
  static std::unique_ptr<SizeDialog> canvas(const Document& d);

  int order() const override { return feature::dialog_order::window + 4; }
  std::string_view modal_id() const override { return kind == Kind::Image ? "##image-size" : "##canvas-size"; }
  bool draw(feature::Context& cx) override;
  // What OK does to the active document with the values as they are.
  void confirm(feature::Context& cx) const;

  Kind kind = Kind::Image;
  io::ImageSizeCells image_cells;  // Image Size: size, resolution, keep proportions
  size_ui::CanvasSizeCells canvas_cells;  // Canvas Size: the size
  uint8_t anchor_column = 1, anchor_row = 1;
};

// "cmd.image.size" and "cmd.canvas.size" open the dialogs.
void install_size_dialogs(feature::Registry& registry);
