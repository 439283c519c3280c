// New, duplicate, group, clip, mask, move, film scan and flatten of layers.
#include "commands/layer_commands.h"

#include "commands/command_state.h"
#include "commands/scan_developing.h"
#include "host/services/documents/document_ops.h"
#include "host/services/tools/tools_service.h"
#include "host/services/commands/commands_service.h"

using commands::refuse_while_scan_developing;
using commands::session;
using feature::Context;
using C = Command;

namespace {

// Null when the document has no active layer, so callers test it. It needs an open document, as
// session() does.
const Layer* active_layer(const Context& cx) { return session(cx).document.active_layer(); }

// Flatten has something to do: two or more layers, or one that a mask, hiding or opacity changes.
bool flatten_changes(const Document& d) {
  // A single visible layer at opacity 1 without a mask gives false, and the same layer at opacity
  // 0.5 gives true. A mask counts even when it is switched off, because only its presence is
  // tested. A document without layers gives false.
  if (d.layers.size() >= 2) return true;
  if (d.layers.size() == 1) {
    const Layer& l = d.layers[0];
    return l.mask.has_value() || !l.visible || l.opacity < 1.0f;
  }
  return false;
}

}  // namespace

// Rows that edit the document themselves keep one order: push the history step, change the layers,
// then call layer_edited. Rows that hand the whole job to one call of ops, such as duplicate and
// delete, push no step here.
void install_layer_commands(feature::Registry& r) {
  r.add_command({.command = C::LayerNewAdjustment, .needs_document = true, .run = [](Context& cx) {
                   cx.commands().push_history("layer.new.adjustment");
                   session(cx).document.add_adjustment_layer(cx.ops().layer_name("layer.adjust.name"));
                   cx.ops().layer_edited();
                 }});
  r.add_command({.command = C::LayerNew, .needs_document = true, .run = [](Context& cx) {
                   cx.commands().push_history("layer.new");
                   Session& s = session(cx);
                   Document& d = s.document;
                   // The new layer gets a raster of the document's full size, whatever the size of
                   // the active layer.
                   d.add_layer(cx.ops().layer_name("layer.new.name"), RasterRgba16::filled_rgba16(d.width, d.height, Rgba16{}));
                   cx.ops().layer_edited();
                   // Painting goes to the pixels of the new layer; a target of 1 left from the
                   // layer before would mean its mask.
                   s.paint_target = 0;
                 }});
  r.add_command(
      {.command = C::LayerDuplicate, .needs_document = true, .run = [](Context& cx) { cx.ops().duplicate_layers(); }});
  r.add_command({.command = C::LayerDupNewDocCmd,
                 .needs_document = true,
                 .run = [](Context& cx) { cx.ops().duplicate_layers_to_new_document(); }});
  r.add_command({.command = C::Group, .needs_document = true, .run = [](Context& cx) {
                   cx.commands().push_history("cmd.group");
                   cx.ops().group_targeted_layers();
                   // The list of selected layers is emptied once the grouping is done, so no
                   // selection from the old arrangement stays behind. Ungroup and the new empty
                   // group do the same.
                   session(cx).selected_layers.clear();
                   cx.ops().layer_edited();
                 }});
  r.add_command({.command = C::Ungroup,
                 .needs_document = true,
                 .available =
                     [](const Context& cx) {
                       const Layer* a = active_layer(cx);
                       return a && a->is_group();
                     },
                 .run = [](Context& cx) {
                   cx.commands().push_history("cmd.ungroup");
                   cx.ops().ungroup_active_layer();
                   session(cx).selected_layers.clear();
                   cx.ops().layer_edited();
                 }});
  r.add_command({.command = C::Clip,
                 .needs_document = true,
                 .available = [](const Context& cx) { return session(cx).document.can_clip_active_layer(); },
                 .run = [](Context& cx) {
                   cx.commands().push_history("cmd.clip");
                   // One row both clips and releases: it flips the flag, and the command's label
                   // changes to the unclip text while the layer is clipped.
                   if (Layer* a = session(cx).document.active_layer()) a->clipped = !a->clipped;
                   cx.ops().layer_edited();
                 }});
  r.add_command({.command = C::GroupNew, .needs_document = true, .run = [](Context& cx) {
                   cx.commands().push_history("cmd.group.new");
                   Session& s = session(cx);
                   s.document.add_layer(cx.ops().group_name(), Group{true, false});
                   s.selected_layers.clear();
                   cx.ops().layer_edited();
                 }});
  // The last layer cannot be deleted: with one layer left the test is false.
  r.add_command({.command = C::LayerDelete,
                 .needs_document = true,
                 .available = [](const Context& cx) { return session(cx).document.layers.size() > 1; },
                 .run = [](Context& cx) { cx.ops().delete_targeted_layers(); }});
  r.add_command({.command = C::LayerAddMask,
                 .needs_document = true,
                 .available =
                     [](const Context& cx) {
                       const Layer* a = active_layer(cx);
                       return a && !a->mask;
                     },
                 .run = [](Context& cx) {
                   cx.commands().push_history("layer.add.mask");
                   Session& s = session(cx);
                   // The mask is tested again at the time of the run, so a mask that already
                   // exists is never overwritten by a blank one.
                   if (Layer* a = s.document.active_layer(); a && !a->mask) {
                     // The mask covers the whole document and starts at 65535, the top of the
                     // 16-bit range, so adding it hides nothing.
                     a->mask = RasterU16::new_constant_plane(s.document.width, s.document.height, 65535);
                     a->mask_enabled = true;
                   }
                   cx.ops().layer_edited();
                   // The mask becomes the paint target, so the next strokes go to it and not to
                   // the layer's pixels.
                   s.paint_target = 1;
                 }});
  r.add_command({.command = C::LayerToggleMask,
                 .needs_document = true,
                 .available =
                     [](const Context& cx) {
                       const Layer* a = active_layer(cx);
                       return a && a->mask.has_value();
                     },
                 .run = [](Context& cx) {
                   cx.commands().push_history("layer.toggle.mask");
                   // Only the flag changes; the mask's samples stay, and a second run brings the
                   // mask back into use.
                   if (Layer* a = session(cx).document.active_layer()) a->mask_enabled = !a->mask_enabled;
                   cx.ops().layer_edited();
                 }});
  // Both directions share one row body; the test and the run compare c with LayerUp to get the
  // direction, and the command's label key also names the history step.
  for (const C c : {C::LayerUp, C::LayerDown})
    r.add_command({.command = c,
                   .needs_document = true,
                   .available = [c](const Context& cx) { return session(cx).document.can_move_layer(c == C::LayerUp); },
                   .run = [c](Context& cx) {
                     cx.commands().push_history(command::label_key(c));
                     Document& d = session(cx).document;
                     // The step holds the place next to which the layer goes and how it is placed
                     // there; without one, nothing moves.
                     if (auto step = d.move_target(c == C::LayerUp); step && d.active_layer()) {
                       // move_layers takes a span of ids, so the single id is kept in a local that
                       // lives through the call.
                       const uint64_t id = d.active_layer()->id;
                       d.move_layers(std::span<const uint64_t>(&id, 1), step->placement, step->target);
                     }
                     cx.ops().layer_edited();
                   }});

  // Shared by the two scan rows below. It captures nothing, so each row can hold its own copy.
  const auto has_scan = [](const Context& cx) {
    const Layer* a = active_layer(cx);
    return a && a->scan.has_value();
  };
  r.add_command({.command = C::ScanBake, .needs_document = true, .available = has_scan, .run = [](Context& cx) {
                   cx.commands().commit_pending_edits();
                   // The check comes before push_history, so a refused bake leaves no history
                   // step. The pending edits have already been committed by then.
                   if (refuse_while_scan_developing(cx)) return;
                   cx.commands().push_history("cmd.scan.bake");
                   Document& d = session(cx).document;
                   // Baking needs the document's mode and colour space, which the layer is handed
                   // here.
                   if (Layer* a = d.active_layer()) a->bake_scan(d.mode, d.space);
                   cx.ops().layer_edited();
                   cx.tools().scan_panel_open() = false;  // nothing is left for the film panel to show
                 }});
  r.add_command({.command = C::ScanRemove, .needs_document = true, .available = has_scan, .run = [](Context& cx) {
                   cx.commands().push_history("cmd.scan.remove");
                   if (Layer* a = session(cx).document.active_layer()) {
                     // Removing drops the scan settings without baking them. The shown flag goes
                     // back to true, and the RAW data, present only on some layers, has its scan
                     // mode set to 0.
                     a->scan.reset();
                     a->scan_shown = true;
                     if (a->raw) a->raw->scan_mode = 0;
                   }
                   cx.ops().layer_edited();
                   cx.tools().scan_panel_open() = false;
                 }});
  r.add_command({.command = C::Flatten,
                 .needs_document = true,
                 .available = [](const Context& cx) { return flatten_changes(session(cx).document); },
                 .run = [](Context& cx) {
                   // Pending edits are committed first, so that the layers are merged with those
                   // edits already settled.
                   cx.commands().commit_pending_edits();
                   cx.ops().flatten();
                 }});
}
