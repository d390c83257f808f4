/*
 * Builds the lookup tables used for selector matching and keeps them in step with the document's
 * sheets and device. StyleSet edits only mark an origin dirty; flush then clears CascadeData and
 * walks the sheets again, filtering by media, supports and import conditions. Each selector is
 * filed in one bucket, and its features are recorded by where they stand so that a change can be
 * traced to the elements it may affect. The tables hold raw pointers into the sheets, so after a
 * sheet is removed, flush must run before they are used again.
 */
#include "cressa/stylist.h"

#include <algorithm>

namespace cressa {

// Assigning a fresh object also resets the order counter, the feature masks and the rule count, so
// a rebuild numbers its rules from 0.
void CascadeData::clear() { *this = CascadeData(); }

// Null means no selector is filed under this id. The pointer refers into the map and must not be
// kept across clear().
const std::vector<RuleEntry>* CascadeData::id_rules(const Atom& id) const {
  auto it = by_id_.find(id);
  return it == by_id_.end() ? nullptr : &it->second;
}
const std::vector<RuleEntry>* CascadeData::class_rules(const Atom& c) const {
  auto it = by_class_.find(c);
  return it == by_class_.end() ? nullptr : &it->second;
}
const std::vector<RuleEntry>* CascadeData::type_rules(const Atom& t) const {
  auto it = by_type_.find(t);
  return it == by_type_.end() ? nullptr : &it->second;
}
const std::vector<RuleEntry>* CascadeData::attribute_rules(const Atom& name) const {
  auto it = by_attr_.find(name);
  return it == by_attr_.end() ? nullptr : &it->second;
}
const KeyframesRule* CascadeData::keyframes(const Atom& name) const {
  auto it = keyframes_.find(name);
  return it == keyframes_.end() ? nullptr : it->second;
}

namespace {

// A missing name gives 0, meaning no selector mentions it, and the map is left without a new
// entry.
std::uint8_t lookup(const std::unordered_map<Atom, std::uint8_t>& m, const Atom& a) {
  auto it = m.find(a);
  return it == m.end() ? 0 : it->second;
}

// Records one result for each @media and @import met, in walk order. It enters blocks that do not
// match too, so the lists for two devices line up entry by entry. The depth limit counts blocks
// and imports together and also ends import cycles.
void collect_media_results(const std::vector<Rule>& rules, const Device& d, std::vector<bool>& out, int depth) {
  if (depth > 32) return;
  for (const Rule& r : rules) {
    if (const auto* m = std::get_if<MediaRule>(&r.value)) {
      out.push_back(m->media.matches(d));
      collect_media_results(m->rules, d, out, depth + 1);
    } else if (const auto* s = std::get_if<SupportsRule>(&r.value)) {
      collect_media_results(s->rules, d, out, depth + 1);
    } else if (const auto* i = std::get_if<std::shared_ptr<ImportRule>>(&r.value)) {
      out.push_back((*i)->media().matches(d));
      if (auto sheet = (*i)->sheet()) collect_media_results(sheet->rules(), d, out, depth + 1);
    }
  }
}

}  // namespace

std::uint8_t CascadeData::id_place(const Atom& a) const { return lookup(id_places_, a); }
std::uint8_t CascadeData::class_place(const Atom& a) const { return lookup(class_places_, a); }
std::uint8_t CascadeData::attr_place(const Atom& a) const { return lookup(attr_places_, a); }

// Takes a mask of several states at once and returns the union of the places where at least one of
// them appears.
std::uint8_t CascadeData::state_place(std::uint64_t bits) const {
  std::uint8_t p = 0;
  if (bits & state_subject_) p |= kInSubject;
  if (bits & state_ancestor_) p |= kInAncestor;
  if (bits & state_sibling_) p |= kInSibling;
  return p;
}

// Compound 0 is the subject, and combinators[i - 1] joins compound i to the one on its right. For
// ".a > .b + .c", c gets kInSubject, b gets kInSibling, and a gets kInSibling | kInAncestor
// because reach accumulates leftwards. A base of 0 marks a top-level selector; nested ones pass in
// the place of the compound that holds them.
void CascadeData::note_features(const ComplexSelector& sel, std::uint8_t base) {
  std::uint8_t outer = base ? base : std::uint8_t{kInSubject};
  std::uint8_t reach = 0;  // what the combinators to the right of compound i add
  for (std::size_t i = 0; i < sel.compounds.size(); ++i) {
    if (i > 0) {
      Combinator c = sel.combinators[i - 1];
      reach |= static_cast<std::uint8_t>((c == Combinator::NextSibling || c == Combinator::LaterSibling) ? kInSibling : kInAncestor);
    }
    std::uint8_t place = i == 0 ? outer : static_cast<std::uint8_t>((outer & ~kInSubject) | reach);
    for (const auto& s : sel.compounds[i].simples) {
      switch (s.kind) {
        case SimpleSelector::Kind::Id: id_places_[s.name] |= place; break;
        case SimpleSelector::Kind::Class: class_places_[s.name] |= place; break;
        case SimpleSelector::Kind::Attribute: attr_places_[s.name] |= place; break;
        case SimpleSelector::Kind::PseudoClass: {
          // States are kept as bits in three masks, one for each place, instead of in a map by
          // name.
          std::uint64_t bit = state_bit_of(s.pseudo_class);
          if (place & kInSubject) state_subject_ |= bit;
          if (place & kInAncestor) state_ancestor_ |= bit;
          if (place & kInSibling) state_sibling_ |= bit;
          break;
        }
        case SimpleSelector::Kind::Not:
        case SimpleSelector::Kind::Is:
        case SimpleSelector::Kind::Where:
        case SimpleSelector::Kind::Nth:
          // Features of nested selectors count where the nested selector stands; when the nested
          // selector has combinators of its own, its left parts also reach the subtree.
          for (const auto& inner : s.list) {
            std::uint8_t p = place;
            // For ".x:is(.p .q)" the place is 1 and becomes 7, so q is recorded with 7 and p,
            // which cannot be the subject, with 6.
            if (inner.compounds.size() > 1) p |= kInAncestor | kInSibling;
            note_features(inner, p);
          }
          break;
        default: break;
      }
    }
  }
}

// Each selector of a rule gets its own entry and order number, so "h1, h2" counts as two. The
// selector must have at least one compound, and it and the block must stay in place while the
// entry exists.
void CascadeData::add_selector(const ComplexSelector& sel, const DeclarationBlock& block, Origin origin) {
  RuleEntry e{&sel, &block, sel.specificity, order_++, origin};
  ++rule_count_;
  note_features(sel, 0);
  if (sel.pseudo != PseudoElement::None) pseudo_rules_ |= 1u << static_cast<int>(sel.pseudo);
  const Compound& subject = sel.compounds[0];
  const SimpleSelector* id = nullptr;
  const SimpleSelector* cls = nullptr;
  const SimpleSelector* type = nullptr;
  const SimpleSelector* attr = nullptr;
  for (const auto& s : subject.simples) {
    // Selectors on the id, class or style attribute are not filed by attribute name; with nothing
    // better to go by, [class] ends up in universal_.
    if (s.kind == SimpleSelector::Kind::Attribute && !attr && s.name.view() != "id" && s.name.view() != "class" &&
        s.name.view() != "style") {
      attr = &s;
    }
    if (s.kind == SimpleSelector::Kind::Id && !id) id = &s;
    if (s.kind == SimpleSelector::Kind::Class && !cls) cls = &s;
    if (s.kind == SimpleSelector::Kind::Type && !type) type = &s;
  }
  // The first key present wins, in the order id, class, type, attribute. "a.nav" is filed only
  // under class nav, so gathering an element's candidates from several buckets does not yield the
  // same entry twice.
  if (id) by_id_[id->name].push_back(e);
  else if (cls) by_class_[cls->name].push_back(e);
  else if (type) by_type_[type->name].push_back(e);
  else if (attr) by_attr_[attr->name].push_back(e);
  else universal_.push_back(e);
}

// Conditions are resolved here against the given device, so the result holds for that device only.
// Rules are numbered in walk order, which decides ties between equal specificities.
void CascadeData::add_rules(const std::vector<Rule>& rules, Origin origin, const Device& device, int depth) {
  if (depth > 32) return;
  for (const Rule& r : rules) {
    if (const auto* s = std::get_if<StyleRule>(&r.value)) {
      for (const auto& sel : s->selectors) add_selector(sel, s->block, origin);
    } else if (const auto* m = std::get_if<MediaRule>(&r.value)) {
      if (m->media.matches(device)) add_rules(m->rules, origin, device, depth + 1);
    } else if (const auto* su = std::get_if<SupportsRule>(&r.value)) {
      if (su->condition) add_rules(su->rules, origin, device, depth + 1);
    } else if (const auto* i = std::get_if<std::shared_ptr<ImportRule>>(&r.value)) {
      auto sheet = (*i)->sheet();
      // Imported rules are added at the position of the @import, ahead of the rules that follow
      // it, and take the importing sheet's origin. An import whose sheet has not arrived adds
      // nothing until a later rebuild.
      if (sheet && (*i)->supports_holds() && (*i)->media().matches(device)) add_rules(sheet->rules(), origin, device, depth + 1);
    } else if (const auto* k = std::get_if<KeyframesRule>(&r.value)) {
      keyframes_[k->name] = k;  // the last @keyframes of a name wins
    }
  }
}

void CascadeData::add_sheet(const Stylesheet& sheet, const Device& device) {
  add_rules(sheet.rules(), sheet.origin(), device, 0);
}

void StyleSet::append_sheet(std::shared_ptr<const Stylesheet> sheet) {
  auto& list = sheet->origin() == Origin::UserAgent ? ua_ : author_;
  // The origin serves as the index into dirty_, with UserAgent 0 and Author 1. It is read before
  // the pointer is moved into the list.
  dirty_[static_cast<int>(sheet->origin())] = true;
  list.push_back(std::move(sheet));
}

void StyleSet::insert_sheet_before(std::shared_ptr<const Stylesheet> sheet, const Stylesheet* before) {
  auto& list = sheet->origin() == Origin::UserAgent ? ua_ : author_;
  dirty_[static_cast<int>(sheet->origin())] = true;
  // Only the list of the new sheet's own origin is searched. When nothing matches, the iterator is
  // end() and the insert becomes an append.
  auto it = std::find_if(list.begin(), list.end(), [&](const auto& s) { return s.get() == before; });
  list.insert(it, std::move(sheet));
}

void StyleSet::remove_sheet(const Stylesheet* sheet) {
  for (int o = 0; o < 2; ++o) {
    auto& list = o == 0 ? ua_ : author_;
    auto n = std::erase_if(list, [&](const auto& s) { return s.get() == sheet; });
    // An origin is marked only if something was erased, so removing an unknown sheet causes no
    // rebuild.
    if (n) dirty_[o] = true;
  }
}

std::size_t StyleSet::sheet_count(Origin origin) const {
  return origin == Origin::UserAgent ? ua_.size() : author_.size();
}

// Compares media results under the old and new device for each origin. If only an author query
// flips, the result is 2.
std::uint8_t StyleSet::set_device(Device device) {
  std::uint8_t changed = 0;
  for (int o = 0; o < 2; ++o) {
    const auto& list = o == 0 ? ua_ : author_;
    std::vector<bool> before, after;
    for (const auto& s : list) {
      if (!s->has_media_rules()) continue;
      collect_media_results(s->rules(), device_, before, 0);
      collect_media_results(s->rules(), device, after, 0);
    }
    if (before != after) {
      changed |= static_cast<std::uint8_t>(1u << o);
      dirty_[o] = true;
    }
  }
  // Viewport units change with the viewport, and border widths snap to the device's pixels, even
  // where no media result does: everything restyles on the next flush.
  if (device.viewport_width != device_.viewport_width || device.viewport_height != device_.viewport_height ||
      device.device_pixel_ratio != device_.device_pixel_ratio) {
    // This dirties both origins without touching the return value: a resize that flips no query
    // returns 0, yet the next flush still rebuilds.
    dirty_[0] = dirty_[1] = true;
  }
  // Installed last, because the comparisons above need the old device.
  device_ = std::move(device);
  return changed;
}

// Does nothing unless an origin is dirty. Both start out dirty, so the first call builds the
// tables even with no sheets.
bool StyleSet::flush() {
  if (!dirty_[0] && !dirty_[1]) return false;
  // Both origins share one bucket set; rebuilding is cheap next to restyling everything.
  data_.clear();
  // User-agent sheets go first and so get the lower order numbers, and an author @keyframes
  // replaces a user-agent one of the same name.
  for (const auto& s : ua_) data_.add_sheet(*s, device_);
  for (const auto& s : author_) data_.add_sheet(*s, device_);
  dirty_[0] = dirty_[1] = false;
  ++generation_;
  return true;
}

}  // namespace cressa
