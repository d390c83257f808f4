#pragma once

#include <memory>
#include <unordered_map>
#include <vector>

#include "cressa/media.h"
#include "cressa/stylesheet.h"

namespace cressa {

// One style rule's selector, ready for matching.
struct RuleEntry {
  const ComplexSelector* selector;
  const DeclarationBlock* block;
  std::uint32_t specificity;
  std::uint32_t order;  // source order across all sheets of the origin
  Origin origin;
};

// Where in selectors a feature (id, class, attribute, state) appears, for invalidation.
enum FeaturePlace : std::uint8_t {
  kInSubject = 1,      // the rightmost compound: a change restyles the element
  kInAncestor = 2,     // left of a descendant or child combinator: the subtree restyles
  kInSibling = 4,      // left of a sibling combinator: later siblings restyle
};

// The rules of every sheet in force, bucketed by the rightmost compound's id, class or type.
class CascadeData {
 public:
  void clear();
  void add_sheet(const Stylesheet& sheet, const Device& device);

  [[nodiscard]] const std::vector<RuleEntry>& universal_rules() const { return universal_; }
  [[nodiscard]] const std::vector<RuleEntry>* id_rules(const Atom& id) const;
  [[nodiscard]] const std::vector<RuleEntry>* class_rules(const Atom& c) const;
  [[nodiscard]] const std::vector<RuleEntry>* type_rules(const Atom& t) const;
  [[nodiscard]] const std::vector<RuleEntry>* attribute_rules(const Atom& name) const;
  [[nodiscard]] bool has_attribute_rules() const { return !by_attr_.empty(); }
  [[nodiscard]] const KeyframesRule* keyframes(const Atom& name) const;
  [[nodiscard]] bool has_pseudo_rules(PseudoElement p) const { return pseudo_rules_ & (1u << static_cast<int>(p)); }

  [[nodiscard]] std::uint8_t id_place(const Atom& a) const;
  [[nodiscard]] std::uint8_t class_place(const Atom& a) const;
  [[nodiscard]] std::uint8_t attr_place(const Atom& a) const;
  [[nodiscard]] std::uint8_t state_place(std::uint64_t changed_bits) const;
  [[nodiscard]] std::size_t rule_count() const { return rule_count_; }

 private:
  void add_rules(const std::vector<Rule>& rules, Origin origin, const Device& device, int depth);
  void add_selector(const ComplexSelector& sel, const DeclarationBlock& block, Origin origin);
  void note_features(const ComplexSelector& sel, std::uint8_t base_place);

  std::vector<RuleEntry> universal_;
  std::unordered_map<Atom, std::vector<RuleEntry>> by_id_, by_class_, by_type_, by_attr_;
  std::unordered_map<Atom, const KeyframesRule*> keyframes_;
  std::unordered_map<Atom, std::uint8_t> id_places_, class_places_, attr_places_;
  std::uint64_t state_subject_ = 0, state_ancestor_ = 0, state_sibling_ = 0;
  std::uint32_t pseudo_rules_ = 0;
  std::uint32_t order_ = 0;
  std::size_t rule_count_ = 0;
};

// The style set of a document: its device, its user-agent and author sheets in cascade order,
// and the cascade data built from them.
class StyleSet {
 public:
  explicit StyleSet(Device device = {}) : device_(std::move(device)) {}

  void append_sheet(std::shared_ptr<const Stylesheet> sheet);
  // Inserts before `before` (appends when `before` is not in the set).
  void insert_sheet_before(std::shared_ptr<const Stylesheet> sheet, const Stylesheet* before);
  void remove_sheet(const Stylesheet* sheet);
  [[nodiscard]] std::size_t sheet_count(Origin origin) const;
  // Marks an origin for a rebuild (an imported sheet arrived, for example).
  void force_dirty(Origin origin) { dirty_[static_cast<int>(origin)] = true; }

  [[nodiscard]] const Device& device() const { return device_; }
  // Installs a new device; returns the origins whose media-dependent rules changed (bit 0 user
  // agent, bit 1 author) and marks them dirty.
  std::uint8_t set_device(Device device);

  // Rebuilds the cascade data of dirty origins; true when anything was rebuilt (every element
  // must then be restyled).
  bool flush();
  [[nodiscard]] const CascadeData& cascade_data() const { return data_; }
  // Changes with every rebuild; rules matched under an older generation must be matched again.
  [[nodiscard]] std::uint64_t generation() const { return generation_; }

 private:
  Device device_;
  std::vector<std::shared_ptr<const Stylesheet>> ua_, author_;
  bool dirty_[2] = {true, true};
  CascadeData data_;
  std::uint64_t generation_ = 0;
};

}  // namespace cressa
