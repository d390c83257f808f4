/*
 * Turns parsed name and value ranges into longhand declarations and edits blocks of them. Parsing
 * a block, from text or from tokens, sends each raw declaration through parse_declaration, which
 * appends its results to the block's list. Editing by name takes the same path into a temporary
 * list and then replaces entries one by one. Order in the list matters, since the last of equal
 * importance wins.
 */
#include "cressa/declaration.h"

#include "cressa/property_parse.h"

namespace cressa {

// The scan is flat over the token vector, so a var() nested in another function is found too. The
// end is also clamped to the vector's size.
bool contains_var(const std::vector<Token>& tokens, std::uint32_t begin, std::uint32_t end) {
  for (std::uint32_t i = begin; i < end && i < tokens.size(); ++i) {
    if (tokens[i].is_function("var")) return true;
  }
  return false;
}

namespace {

// The keyword must be the whole value: inherit matches, inherit 1px does not. The stream is taken
// by value, so the caller can still parse from the start afterwards.
std::optional<PropertyDeclaration::Kind> css_wide(TokenStream s) {
  const Token& t = s.next_skip_ws();
  if (t.type != TokenType::Ident || !s.only_ws_left()) return std::nullopt;
  if (t.is_ident("inherit")) return PropertyDeclaration::Kind::Inherit;
  if (t.is_ident("initial")) return PropertyDeclaration::Kind::Initial;
  if (t.is_ident("unset")) return PropertyDeclaration::Kind::Unset;
  if (t.is_ident("revert") || t.is_ident("revert-layer")) return PropertyDeclaration::Kind::Revert;
  return std::nullopt;
}

}  // namespace

// The order of tests matters: custom names first, then CSS-wide keywords, then var(), and only
// then the property's own grammar. Every path that returns false does so before appending, so out
// is unchanged on failure.
bool parse_declaration(const std::vector<Token>& tokens, const RawDeclaration& raw,
                       std::vector<PropertyDeclaration>& out) {
  TokenStream value(tokens, raw.value_begin, raw.value_end);
  if (raw.name.size() > 2 && raw.name[0] == '-' && raw.name[1] == '-') {
    // Custom properties keep their tokens (CSS Variables 1, 2); the name is case-sensitive.
    PropertyDeclaration d;
    d.custom_name = Atom(raw.name);
    d.important = raw.important;
    if (auto wide = css_wide(value)) {
      d.kind = *wide;
    } else {
      d.kind = PropertyDeclaration::Kind::Unparsed;
      std::string text = serialize_tokens(tokens.data() + raw.value_begin, tokens.data() + raw.value_end);
      d.unparsed = std::make_shared<const UnparsedValue>(UnparsedValue{PropertyId::Count, std::move(text)});
    }
    out.push_back(std::move(d));
    return true;
  }
  auto id = property_from_name(raw.name);
  // An empty value is refused only for known properties; custom properties have already returned
  // above and may hold empty text.
  if (!id || raw.value_begin >= raw.value_end) return false;
  auto longhands = longhands_of(*id);
  // Gives every longhand the same kind and importance. For a value with var(), all of them share
  // one UnparsedValue that names the property as written, so a shorthand's text is stored once and
  // not split before substitution.
  auto push_all = [&](PropertyDeclaration::Kind kind, std::shared_ptr<const UnparsedValue> unparsed) {
    for (PropertyId l : longhands) {
      PropertyDeclaration d;
      d.id = l;
      d.kind = kind;
      d.important = raw.important;
      d.unparsed = unparsed;
      out.push_back(std::move(d));
    }
  };
  if (auto wide = css_wide(value)) {
    push_all(*wide, nullptr);
    return true;
  }
  // A single var() defers the whole value: margin: 1px var(--m) cannot be divided among its sides
  // until the reference is replaced.
  if (contains_var(tokens, raw.value_begin, raw.value_end)) {
    std::string text = serialize_tokens(tokens.data() + raw.value_begin, tokens.data() + raw.value_end);
    push_all(PropertyDeclaration::Kind::Unparsed,
             std::make_shared<const UnparsedValue>(UnparsedValue{*id, std::move(text)}));
    return true;
  }
  if (is_longhand(*id)) {
    auto v = parse_longhand(*id, value);
    if (!v) return false;
    PropertyDeclaration d;
    d.id = *id;
    d.important = raw.important;
    d.value = std::move(*v);
    out.push_back(std::move(d));
    return true;
  }
  LonghandValues values;
  if (!parse_shorthand(*id, value, values)) return false;
  for (auto& [l, v] : values) {
    PropertyDeclaration d;
    d.id = l;
    d.important = raw.important;
    d.value = std::move(v);
    out.push_back(std::move(d));
  }
  return true;
}

DeclarationBlock DeclarationBlock::parse(TokenStream body) {
  DeclarationBlock block;
  // A declaration that fails to parse is dropped alone; those before and after it are kept.
  for (const auto& raw : parse_declaration_list(body)) {
    (void)parse_declaration(body.tokens(), raw, block.decls_);
  }
  return block;
}

DeclarationBlock DeclarationBlock::parse(std::string_view css) {
  // The tokens must outlive the parse, because the stream refers to them. Deferred values are
  // copied out as strings.
  auto tokens = tokenize(css);
  return parse(TokenStream(tokens));
}

DeclarationBlock DeclarationBlock::single(PropertyId longhand, Value value) {
  DeclarationBlock block;
  PropertyDeclaration d;
  d.id = longhand;
  d.value = std::move(value);
  block.decls_.push_back(std::move(d));
  return block;
}

bool DeclarationBlock::replace(PropertyDeclaration d) {
  // Custom properties all share the id Count, so they are told apart by name. Entries are erased
  // whatever their importance, and the new one goes last.
  std::erase_if(decls_, [&](const PropertyDeclaration& e) {
    return d.is_custom() ? e.is_custom() && e.custom_name == d.custom_name : e.id == d.id;
  });
  decls_.push_back(std::move(d));
  return true;
}

bool DeclarationBlock::remove(PropertyId id) {
  std::size_t before = decls_.size();
  for (PropertyId l : longhands_of(id)) {
    std::erase_if(decls_, [&](const PropertyDeclaration& e) { return !e.is_custom() && e.id == l; });
  }
  return decls_.size() != before;
}

bool DeclarationBlock::remove_custom(const Atom& name) {
  return std::erase_if(decls_, [&](const PropertyDeclaration& e) { return e.is_custom() && e.custom_name == name; }) > 0;
}

bool DeclarationBlock::set_property(std::string_view name, std::string_view value) {
  std::string text = std::string(name) + ":" + std::string(value);
  auto tokens = tokenize(text);
  auto raws = parse_declaration_list(TokenStream(tokens));
  // Parsing name and value as one text means a value such as red; color: blue gives two
  // declarations and is refused, as is one marked important.
  if (raws.size() != 1 || raws[0].important) return false;
  std::vector<PropertyDeclaration> parsed;
  if (!parse_declaration(tokens, raws[0], parsed)) return false;
  // The block is touched only once the whole value has parsed. A shorthand replaces each of its
  // longhands separately.
  for (auto& d : parsed) replace(std::move(d));
  return true;
}

bool DeclarationBlock::remove_property(std::string_view name) {
  if (name.size() > 2 && name[0] == '-' && name[1] == '-') return remove_custom(Atom(name));
  auto id = property_from_name(name);
  if (!id) return false;
  return remove(*id);
}

}  // namespace cressa
