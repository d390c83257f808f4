#pragma once

#include <cstdint>

#include "cressa/animation.h"
#include "cressa/cascade.h"
#include "cressa/element.h"
#include "cressa/invalidation.h"
#include "cressa/stylist.h"

namespace cressa {

// What an element's restyle asks of its children.
struct ChildRestyle {
  bool rematch = false;    // every descendant matches selectors again
  bool recascade = false;  // inherited values changed: the children cascade again
  bool skip = false;       // the element is display: none: its subtree gets no style
};

// The shared state of one style pass: the style set, the document, the animation clock and set.
class StyleContext {
 public:
  StyleContext(const StyleSet& styles, ElementTree& tree, double now, DocumentAnimations* animations);

  // The engine's per-element restyle: selector matching or a recascade as the hint and the
  // parent ask, the cascade of the primary style and the eager pseudo-elements, animation
  // updates, and damage through the document's hook. Called by the document's traversal step.
  void restyle_element(NodeId element);

  [[nodiscard]] ElementTree& tree() { return tree_; }
  [[nodiscard]] double now() const { return now_; }
  [[nodiscard]] std::size_t restyled_count() const { return restyled_; }

  // Set by the traversal around each step.
  ChildRestyle from_parent;
  ChildRestyle for_children;

 private:
  const StyleSet& styles_;
  ElementTree& tree_;
  double now_;
  DocumentAnimations* animations_;
  StyleResolver resolver_;
  std::uint64_t generation_;
  std::size_t restyled_ = 0;
  bool root_font_size_known_ = false;
  // The root element's font size changed in this pass: rem lengths anywhere below change too.
  bool root_font_size_changed_ = false;
};

// The document's side of the traversal: the step run for every node the traversal visits.
class TraversalHook {
 public:
  virtual ~TraversalHook() = default;
  virtual void process_preorder(StyleContext& context, NodeId node) = 0;
};

// Whether anything below (and including) `root` needs styling.
[[nodiscard]] bool needs_traversal(const ElementTree& tree, NodeId root);

// Pre-order traversal from `root` over the DOM children, visiting the nodes that need it.
void traverse(StyleContext& context, TraversalHook& hook, NodeId root);

// A hook that styles every element, for documents without a step of their own.
class DefaultTraversalHook : public TraversalHook {
 public:
  void process_preorder(StyleContext& context, NodeId node) override;
};

}  // namespace cressa
