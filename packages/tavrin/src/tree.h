#pragma once

// The tree interface through which the layout algorithms see a tree they do not own. The owner (the
// document, or a test tree) implements it; every child layout is a call back into the owner, which
// decides how that child is laid out (usually through its cache and one of this engine's algorithms).

#include <cstddef>
#include <cstdint>

#include "tavrin/grid_info.h"
#include "tavrin/layout.h"
#include "tavrin/style.h"

namespace tavrin {

struct NodeId {
  std::uint64_t value = 0;
  friend bool operator==(const NodeId&, const NodeId&) = default;
};

// Resolves calc() expressions of the style records against a percentage basis.
class CalcResolver {
 public:
  virtual ~CalcResolver() = default;
  [[nodiscard]] virtual float resolve_calc_value(CalcRef calc, float basis) const = 0;
};

// Children and layout records, as the rounding pass and hidden layout need them.
class TraverseTree {
 public:
  virtual ~TraverseTree() = default;
  [[nodiscard]] virtual std::size_t child_count(NodeId node) const = 0;
  [[nodiscard]] virtual NodeId child_id(NodeId node, std::size_t index) const = 0;
};

class LayoutTree : public CalcResolver, public TraverseTree {
 public:
  [[nodiscard]] virtual const Style& style(NodeId node) const = 0;
  virtual void set_unrounded_layout(NodeId node, const Layout& layout) = 0;
  // Lays out or measures one child. Implementations normally go through the child's cache.
  virtual LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) = 0;
  // Receives the track details of a grid container after its layout. Trees that do not need them
  // ignore them.
  virtual void set_detailed_grid_info(NodeId node, DetailedGridInfo&& info);
};

class RoundTree : public TraverseTree {
 public:
  [[nodiscard]] virtual const Layout& unrounded_layout(NodeId node) const = 0;
  virtual void set_final_layout(NodeId node, const Layout& layout) = 0;
  // How far the node's content box lay from its rounded place: the unrounded origin less the
  // rounded one, within half a pixel on each axis. Trees that draw some content where layout put
  // it, as browsers draw text between pixels while boxes snap to them, keep it; others ignore it.
  virtual void set_content_rounding_offset(NodeId node, Point<float> offset);
};

}  // namespace tavrin
