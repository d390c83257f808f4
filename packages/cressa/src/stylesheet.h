#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "cressa/declaration.h"
#include "cressa/lock.h"
#include "cressa/media.h"
#include "cressa/selector.h"

namespace cressa {

enum class Origin : std::uint8_t { UserAgent, Author };

struct Rule;
class Stylesheet;

struct StyleRule {
  std::vector<ComplexSelector> selectors;
  DeclarationBlock block;
  std::uint32_t line = 1, column = 1;
};

struct MediaRule {
  MediaList media;
  std::vector<Rule> rules;
};

struct SupportsRule {
  bool condition = false;  // evaluated when parsed
  std::vector<Rule> rules;
};

// @import: the imported sheet arrives later through the document's loader.
class ImportRule {
 public:
  ImportRule(std::string url, MediaList media, std::optional<bool> supports = std::nullopt)
      : url_(std::move(url)), media_(std::move(media)), supports_(supports) {}
  [[nodiscard]] const std::string& url() const { return url_; }
  [[nodiscard]] const MediaList& media() const { return media_; }
  // The import's supports() condition, evaluated when parsed; none when it has none.
  [[nodiscard]] std::optional<bool> supports() const { return supports_; }
  // Whether the import applies as far as its supports() condition goes: one that does not hold
  // is neither fetched nor cascaded.
  [[nodiscard]] bool supports_holds() const { return supports_.value_or(true); }
  [[nodiscard]] std::shared_ptr<const Stylesheet> sheet() const;
  void set_sheet(std::shared_ptr<const Stylesheet> sheet);

 private:
  std::string url_;
  MediaList media_;
  std::optional<bool> supports_;
  mutable std::mutex mutex_;
  std::shared_ptr<const Stylesheet> sheet_;
};

struct FontFaceSource {
  bool is_local = false;
  std::string url_or_name;
  std::string format;  // format() hint, lower-case, or empty
};

struct FontFaceRule {
  std::string family;
  std::vector<FontFaceSource> sources;
  std::string weight = "normal";  // descriptor text as written
  std::string style = "normal";
  std::string display = "auto";
};

struct Keyframe {
  std::vector<float> offsets;  // 0..1
  DeclarationBlock block;
};

struct KeyframesRule {
  Atom name;
  std::vector<Keyframe> keyframes;
};

struct Rule {
  std::variant<StyleRule, MediaRule, SupportsRule, std::shared_ptr<ImportRule>, FontFaceRule, KeyframesRule> value;
};

// Where a sheet's @import rules are fetched from; the document implements it.
class StylesheetLoader {
 public:
  virtual ~StylesheetLoader() = default;
  virtual void request_import(const std::shared_ptr<ImportRule>& rule) = 0;
};

// A parsed stylesheet: immutable after parsing (except for imported sheets arriving). Parsing is
// document-free and may run on any thread.
class Stylesheet {
 public:
  [[nodiscard]] static std::shared_ptr<const Stylesheet> parse(std::string_view css, Origin origin,
                                                               std::string base_url = {},
                                                               StylesheetLoader* loader = nullptr,
                                                               SharedRwLock lock = {});
  [[nodiscard]] Origin origin() const { return origin_; }
  [[nodiscard]] const std::string& base_url() const { return base_url_; }
  [[nodiscard]] const std::vector<Rule>& rules() const { return rules_; }
  [[nodiscard]] const SharedRwLock& lock() const { return lock_; }
  // Whether any rule depends on the device (@media, or @import with media).
  [[nodiscard]] bool has_media_rules() const { return has_media_rules_; }
  // Every @font-face rule of the sheet (not of its imports), in order.
  [[nodiscard]] std::vector<const FontFaceRule*> font_faces() const;

 private:
  Origin origin_ = Origin::Author;
  std::string base_url_;
  std::vector<Rule> rules_;
  SharedRwLock lock_;
  bool has_media_rules_ = false;
  friend class SheetParser;
};

// Evaluates an @supports condition (CSS Conditional 3, 6).
[[nodiscard]] bool supports_condition(TokenStream& s);

}  // namespace cressa
