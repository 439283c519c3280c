#pragma once
// The layer walk shared by the CPU and GPU composites: how every layer reaches the composite (plainly, clipped
// to a base, inside a clip group, inside a group with its own composite, through a group passing through, as
// an adjustment). The engine does the pixel work; both engines run this one walk so that they cannot drift.
#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

#include "document/document.h"

namespace document {

// Layers a..b as a tree, bottom to top at every level.
struct LayerEntry {
  size_t index = 0;
  bool group = false;
  std::vector<LayerEntry> children;  // group entries only
};
std::vector<LayerEntry> layer_entries(const Document& document, size_t a, size_t b);

// What a layer takes from the base it is clipped to: the base's composite (a group's own), or the pixel image
// of the base layer, for its alpha; and the base's mask. Absent when not clipped.
template <class Img>
struct ClipBase {
  bool present = false;
  const Img* image = nullptr;
  std::optional<size_t> image_layer;
  std::optional<size_t> mask_layer;
};

// A source image: a layer's own image or an image the walk made.
template <class Img>
struct Source {
  std::optional<size_t> layer;
  const Img* image = nullptr;
};

inline bool takes_part(const Layer& l) { return l.visible && l.opacity > 0.0f; }
inline bool mask_on(const Layer& l) { return l.mask.has_value() && l.mask_enabled; }

// Engine requirements (E::Img movable; E::Plane movable):
//   bool has_image(size_t layer); std::optional<Img> derived_source(size_t layer);
//   Img clear(); Img copy(const Img&);
//   std::pair<Img, Plane> clip(Source<Img>, std::optional<size_t> mask_layer);
//   Img over(std::optional<Img> backdrop, Source<Img>, const Plane* alpha, std::optional<size_t> own_mask,
//            const ClipBase<Img>&, float opacity, bool pass_through, uint8_t mode);
//   std::optional<Img> adjust(std::optional<Img> backdrop, size_t layer, const ClipBase<Img>&);
//   void give_back(Img); void give_back(Plane);
template <class E>
class CompositeWalk {
 public:
  using Img = typename E::Img;
  using C = std::optional<Img>;
  using Base = ClipBase<Img>;

  CompositeWalk(E& engine, const Document& document) : e_(engine), d_(document) {}

  C walk(C image, const std::vector<LayerEntry>& entries) {
    std::vector<std::pair<size_t, std::optional<size_t>>> pending;
    std::optional<size_t> base;
    size_t i = 0;
    while (i < entries.size()) {
      const LayerEntry& en = entries[i];
      if (!en.group) {
        const Layer& l = layer(en.index);
        if (l.clipped) {
          if (takes_part(l) && (!base || layer(*base).visible)) pending.emplace_back(en.index, base);
          if (!base) base = en.index;
          ++i;
          continue;
        }
        std::vector<size_t> run = clipped_run(entries, i);
        if (l.is_pixels() && !run.empty()) {
          image = flush(std::move(image), pending);
          image = clip_group(std::move(image), en.index, nullptr, run);
          base.reset();
          i += 1 + run.size();
          continue;
        }
        base = en.index;  // even when it does not take part: its clipped layers go with it
        if (takes_part(l)) pending.emplace_back(en.index, std::nullopt);
        ++i;
        continue;
      }
      image = flush(std::move(image), pending);
      std::vector<size_t> run = clipped_run(entries, i);
      const Layer& g = layer(en.index);
      const bool pass = g.group() && g.group()->pass_through;
      if (pass && !run.empty()) {
        image = group(std::move(image), en);
        if (takes_part(g)) {
          Img own = e_.owned(walk(std::nullopt, en.children));
          Base cb;
          cb.present = true;
          cb.image = &own;
          cb.mask_layer = mask_of(en.index);
          for (size_t r : run)
            if (takes_part(layer(r))) image = one_layer(std::move(image), r, cb);
          e_.give_back(std::move(own));
        }
      } else if (!run.empty()) {
        image = clip_group(std::move(image), en.index, &en.children, run);
      } else {
        image = group(std::move(image), en);
      }
      base.reset();
      i += 1 + run.size();
    }
    return flush(std::move(image), pending);
  }

 private:
  const Layer& layer(size_t i) const { return d_.layers[i]; }
  std::optional<size_t> mask_of(size_t i) const {
    return mask_on(layer(i)) ? std::optional<size_t>(i) : std::nullopt;
  }

  std::vector<size_t> clipped_run(const std::vector<LayerEntry>& entries, size_t i) const {
    std::vector<size_t> run;
    for (size_t j = i + 1; j < entries.size(); ++j) {
      if (entries[j].group || !layer(entries[j].index).clipped) break;
      run.push_back(entries[j].index);
    }
    return run;
  }

  C flush(C image, std::vector<std::pair<size_t, std::optional<size_t>>>& pending) {
    for (auto [l, b] : pending) {
      Base cb;
      if (b) {
        cb.present = true;
        if (layer(*b).is_pixels() && e_.has_image(*b)) cb.image_layer = *b;
        cb.mask_layer = mask_of(*b);
      }
      image = one_layer(std::move(image), l, cb);
    }
    pending.clear();
    return image;
  }

  C one_layer(C image, size_t i, const Base& cb) {
    const Layer& l = layer(i);
    if (l.is_adjust()) return e_.adjust(std::move(image), i, cb);
    if (!e_.has_image(i)) return image;
    C derived = e_.derived_source(i);
    Source<Img> src;
    if (derived)
      src.image = &*derived;
    else
      src.layer = i;
    image = e_.over(std::move(image), src, nullptr, mask_of(i), cb, l.opacity, false, static_cast<uint8_t>(l.blend));
    if (derived) e_.give_back(std::move(*derived));
    return image;
  }

  C clip_group(C image, size_t b, const std::vector<LayerEntry>* children, const std::vector<size_t>& run) {
    const Layer& base = layer(b);
    if (!takes_part(base)) return image;
    C own;
    Source<Img> src;
    if (children) {
      own = e_.owned(walk(std::nullopt, *children));
      src.image = &*own;
    } else {
      if (!e_.has_image(b)) return image;
      own = e_.derived_source(b);
      if (own)
        src.image = &*own;
      else
        src.layer = b;
    }
    auto [buffer, alpha] = e_.clip(src, mask_of(b));
    if (own) e_.give_back(std::move(*own));
    C buf(std::move(buffer));
    for (size_t r : run)
      if (takes_part(layer(r))) buf = one_layer(std::move(buf), r, Base{});
    Img drawn = e_.owned(std::move(buf));
    Source<Img> s;
    s.image = &drawn;
    image = e_.over(std::move(image), s, &alpha, std::nullopt, Base{}, base.opacity, false,
                    static_cast<uint8_t>(base.blend));
    e_.give_back(std::move(drawn));
    e_.give_back(std::move(alpha));
    return image;
  }

  C group(C image, const LayerEntry& en) {
    const Layer& g = layer(en.index);
    if (!takes_part(g)) return image;
    const bool pass = g.group() && g.group()->pass_through;
    if (pass && g.opacity >= 1.0f && !mask_on(g)) return walk(std::move(image), en.children);
    C start;
    if (pass) start = image ? e_.copy(*image) : e_.clear();
    Img own = e_.owned(walk(std::move(start), en.children));
    Source<Img> s;
    s.image = &own;
    image = e_.over(std::move(image), s, nullptr, mask_of(en.index), Base{}, g.opacity, pass,
                    static_cast<uint8_t>(g.blend));
    e_.give_back(std::move(own));
    return image;
  }

  E& e_;
  const Document& d_;
};

}  // namespace document
