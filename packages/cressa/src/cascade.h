#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "cressa/computed_style.h"
#include "cressa/element.h"
#include "cressa/stylist.h"

namespace cressa {

// A matched rule block with its cascade position.
struct MatchedBlock {
  const DeclarationBlock* block;
  Origin origin;
  std::uint32_t specificity;
  std::uint32_t order;
};

// The rules an element (or one of its pseudo-elements) matched, in ascending cascade order.
struct MatchedRules {
  std::uint64_t generation = 0;  // the cascade data they came from
  std::vector<MatchedBlock> blocks;
};

// Extra declarations of the animation and transition origins, applied over the cascade.
struct AnimatedValues {
  std::vector<std::pair<PropertyId, Value>> animations;   // below important declarations
  std::vector<std::pair<PropertyId, Value>> transitions;  // above everything
};

// Selector matching and the cascade for single elements (CSS Cascade 5, 6).
class StyleResolver {
 public:
  StyleResolver(const StyleSet& styles, const ElementTree& tree, std::uint64_t generation)
      : styles_(styles), tree_(tree), generation_(generation) {}

  [[nodiscard]] std::shared_ptr<const MatchedRules> match(NodeId element, PseudoElement pseudo) const;

  // Computes a style from matched rules. For primary styles (`pseudo` None) the element's
  // presentational hints and style attribute take part; `is_root` marks the root element.
  [[nodiscard]] StylePtr cascade(NodeId element, PseudoElement pseudo, const MatchedRules& rules,
                                 const ComputedStyle* parent, bool is_root,
                                 const AnimatedValues* animated = nullptr) const;

  void set_root_font_size(float px) { root_font_size_ = px; }

  // Primary styles of elements that matched the same rules under the same parent and have no
  // hints, style attribute or animations of their own are the same style: share it.
  [[nodiscard]] StylePtr cascade_shared(NodeId element, const MatchedRules& rules, const StylePtr& parent,
                                        bool is_root);

 private:
  struct SharingKey {
    const ComputedStyle* parent;
    bool is_root;
    std::vector<const DeclarationBlock*> blocks;
    friend bool operator==(const SharingKey&, const SharingKey&) = default;
  };
  struct SharingHash {
    std::size_t operator()(const SharingKey& k) const;
  };
  struct SharedEntry {
    StylePtr style;
    StylePtr parent;  // pins the parent, so its address cannot be reused while the entry lives
  };
  std::unordered_map<SharingKey, SharedEntry, SharingHash> sharing_;
  const StyleSet& styles_;
  const ElementTree& tree_;
  std::uint64_t generation_;
  float root_font_size_ = 16;
};

// A style computed from one declaration block alone (no selectors), inheriting from `parent`.
[[nodiscard]] StylePtr style_from_declarations(const DeclarationBlock& block, const ComputedStyle* parent);

// The declared value of one longhand, applied and computed (used by keyframes as well).
[[nodiscard]] std::optional<Value> specified_from_declaration(const PropertyDeclaration& d,
                                                              const CustomProperties& custom);

}  // namespace cressa
