#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cressa/atom.h"
#include "cressa/computed_style.h"

namespace cressa {

class DeclarationBlock;
struct LockedDeclarationBlock;
struct MatchedRules;

// A node of the document, by the document's own id.
using NodeId = std::size_t;

// Element-state bits the document keeps on each element and pseudo-classes read.
enum ElementState : std::uint64_t {
  kStateActive = 0x1,
  kStateFocus = 0x2,
  kStateHover = 0x4,
  kStateEnabled = 0x8,
  kStateDisabled = 0x10,
  kStateFocusRing = 0x40000000,
};

// Pseudo-classes whose answer comes from the document (everything but the tree-structural and
// logical ones, which the engine evaluates itself).
enum class PseudoClass : std::uint8_t {
  Active, Focus, Hover, Enabled, Disabled, Checked, Link, AnyLink, Visited, FocusWithin,
  FocusVisible, Target, Invalid, Valid, Required, Optional, ReadOnly, ReadWrite,
  PlaceholderShown, Open, Default, Indeterminate, Defined, Autofill, Modal, Fullscreen,
};

// The state bit a pseudo-class follows, for invalidation (0 when it follows none).
[[nodiscard]] std::uint64_t state_bit_of(PseudoClass pc);

enum class AttrOp : std::uint8_t { Exists, Equal, Includes, DashMatch, Prefix, Substring, Suffix };
enum class CaseSensitivity : std::uint8_t { CaseSensitive, AsciiCaseInsensitive };

// What restyling an element needs (bits of its restyle hint).
enum RestyleHint : std::uint16_t {
  kRestyleSelf = 0x1,            // match selectors again for the element
  kRestyleSelfIfPseudo = 0x2,
  kRestyleLaterSiblings = 0x4,   // the following siblings (and their subtrees) match again
  kRestyleDescendants = 0x8,     // every descendant matches again
  kRecascadeSelf = 0x10,         // cascade again with the rules matched last time
  kRecascadeDescendants = 0x20,
  kRestyleTransitions = 0x40,
  kRestyleAnimations = 0x80,
  kRestyleStyleAttribute = 0x200,  // the style attribute changed
};

// Damage bits (what layout must redo); the document's hook decides them.
inline constexpr std::uint16_t kDamageAll = 0x7F;

// The engine's data on one element: its styles and restyle state.
struct ElementStyleData {
  StylePtr primary;
  std::array<StylePtr, 3> pseudos;  // ::before, ::after, ::placeholder (eager pseudo-elements)
  std::uint16_t damage = kDamageAll;
  std::uint16_t restyle_hint = 0;
  std::uint32_t flags = 0;
  std::shared_ptr<const MatchedRules> matched;  // the rules matched last time, for recascades

  [[nodiscard]] const StylePtr& pseudo(PseudoElement p) const;
  void clear();
};

// The engine's view of a document: answered by the document from its nodes. The engine calls
// it only for element ids unless said otherwise.
class ElementTree {
 public:
  virtual ~ElementTree() = default;

  // Tree shape (any node kind).
  [[nodiscard]] virtual bool is_element(NodeId n) const = 0;
  [[nodiscard]] virtual std::optional<NodeId> parent_node(NodeId n) const = 0;
  [[nodiscard]] virtual std::size_t child_count(NodeId n) const = 0;
  [[nodiscard]] virtual NodeId child_at(NodeId n, std::size_t index) const = 0;

  // Selector matching.
  [[nodiscard]] virtual std::optional<NodeId> parent_element(NodeId n) const = 0;
  [[nodiscard]] virtual std::optional<NodeId> prev_sibling_element(NodeId n) const = 0;
  [[nodiscard]] virtual std::optional<NodeId> next_sibling_element(NodeId n) const = 0;
  [[nodiscard]] virtual std::optional<NodeId> first_element_child(NodeId n) const = 0;
  [[nodiscard]] virtual bool is_root(NodeId n) const = 0;
  [[nodiscard]] virtual bool is_empty(NodeId n) const = 0;
  [[nodiscard]] virtual Atom local_name(NodeId n) const = 0;
  [[nodiscard]] virtual Atom namespace_url(NodeId n) const = 0;
  [[nodiscard]] virtual std::optional<Atom> id(NodeId n) const = 0;
  [[nodiscard]] virtual bool has_class(NodeId n, const Atom& name, CaseSensitivity cs) const = 0;
  virtual void each_class(NodeId n, const std::function<void(const Atom&)>& fn) const = 0;
  // Calls back with the local name of every attribute except id, class and style.
  virtual void each_attr_name(NodeId n, const std::function<void(const Atom&)>& fn) const = 0;
  [[nodiscard]] virtual bool attr_matches(NodeId n, const Atom& local_name, AttrOp op, std::string_view value,
                                          CaseSensitivity cs) const = 0;
  [[nodiscard]] virtual std::optional<std::string> get_attr(NodeId n, const Atom& local_name) const = 0;
  [[nodiscard]] virtual bool match_non_ts_pseudo_class(NodeId n, PseudoClass pc) const = 0;
  [[nodiscard]] virtual std::uint64_t element_state(NodeId n) const = 0;
  [[nodiscard]] virtual bool is_html_document_body_element(NodeId n) const = 0;

  // Style sources of the element itself. The document holds its style lock for reading while a
  // style pass runs, so the engine reads the style attribute's block without locking.
  [[nodiscard]] virtual const DeclarationBlock* style_attribute(NodeId n) const = 0;
  virtual void synthesize_presentational_hints(NodeId n, std::vector<DeclarationBlock>& hints) const = 0;

  // Style data and restyle flags.
  [[nodiscard]] virtual ElementStyleData* style_data(NodeId n) = 0;
  // The element's style data, created empty (all damage bits set) when it has none.
  virtual ElementStyleData& ensure_style_data(NodeId n) = 0;
  [[nodiscard]] virtual const ElementStyleData* style_data(NodeId n) const = 0;
  [[nodiscard]] virtual bool dirty_descendants(NodeId n) const = 0;
  virtual void set_dirty_descendants(NodeId n, bool dirty) = 0;

  // The damage hook: what layout must redo when an element's style changes from old to new.
  [[nodiscard]] virtual std::uint16_t compute_layout_damage(const ComputedStyle& old_style,
                                                            const ComputedStyle& new_style) const {
    (void)old_style;
    (void)new_style;
    return kDamageAll;
  }
};

// Marks every ancestor of `n` as having dirty descendants, stopping at the first that already
// was (so the traversal reaches `n`).
void mark_ancestors_dirty(ElementTree& tree, NodeId n);

}  // namespace cressa
