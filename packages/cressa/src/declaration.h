#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cressa/lock.h"
#include "cressa/parser.h"
#include "cressa/property.h"

namespace cressa {

// A value holding var() references, kept as text until computed-value time (CSS Variables 1,
// 3): `property` is the property as written, a longhand or a shorthand.
struct UnparsedValue {
  PropertyId property;
  std::string css;
};

struct PropertyDeclaration {
  enum class Kind : std::uint8_t { Value, Inherit, Initial, Unset, Revert, Unparsed };
  PropertyId id = PropertyId::Count;  // a longhand; Count for a custom property
  Atom custom_name;                   // "--name" of a custom property
  Kind kind = Kind::Value;
  bool important = false;
  Value value;
  std::shared_ptr<const UnparsedValue> unparsed;  // Unparsed kind; the text of a custom property

  [[nodiscard]] bool is_custom() const { return id == PropertyId::Count; }
};

// The declarations of a rule or a style attribute, in the order written. A longhand may appear
// more than once; the cascade takes the last of equal importance.
class DeclarationBlock {
 public:
  [[nodiscard]] const std::vector<PropertyDeclaration>& declarations() const { return decls_; }
  [[nodiscard]] bool empty() const { return decls_.empty(); }
  void push(PropertyDeclaration d) { decls_.push_back(std::move(d)); }
  // Replaces every declaration of the same longhand (or custom name) with `d`, placing it last;
  // returns whether the block changed.
  bool replace(PropertyDeclaration d);
  // Removes the declarations of a property (every longhand of a shorthand); returns whether any
  // was there.
  bool remove(PropertyId id);
  bool remove_custom(const Atom& name);

  // The declaration list of a style attribute or a rule body.
  [[nodiscard]] static DeclarationBlock parse(std::string_view css);
  [[nodiscard]] static DeclarationBlock parse(TokenStream body);
  // A block of one declaration at normal importance (presentational hints).
  [[nodiscard]] static DeclarationBlock single(PropertyId longhand, Value value);

  // The style-attribute editing operations: parse `value` as the value of `name` and put its
  // longhands in the block at normal importance; false (and no change) when the name is no
  // property or the value does not parse.
  bool set_property(std::string_view name, std::string_view value);
  bool remove_property(std::string_view name);

 private:
  std::vector<PropertyDeclaration> decls_;
};

// A style attribute's block, shared between the element and the style engine and guarded by
// the document's lock: writers take lock.write(); the engine reads while the document holds
// lock.read() for the whole style pass.
struct LockedDeclarationBlock {
  SharedRwLock lock;
  DeclarationBlock block;
};

// Parses one declaration into longhand declarations (shorthands expanded). Returns false when
// the declaration is invalid and must be dropped.
bool parse_declaration(const std::vector<Token>& tokens, const RawDeclaration& raw, std::vector<PropertyDeclaration>& out);
// True when the tokens hold a var() function anywhere.
[[nodiscard]] bool contains_var(const std::vector<Token>& tokens, std::uint32_t begin, std::uint32_t end);

}  // namespace cressa
