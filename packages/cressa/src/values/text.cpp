/*
 * Parses and writes back values for text: indents, generated content, decoration lines, list
 * markers and cursors. The parsers walk the token stream and return nullopt when the value does
 * not fit, without putting the stream back themselves. Indents and content lists are stored in a
 * Value as shared const objects, while decoration lines are a plain set of bits. Several parsers
 * still read a token reference after next(), so those references must stay valid when the stream
 * advances.
 */
#include "cressa/values/text.h"

#include "cressa/parser.h"
#include "cressa/values/numeric.h"

namespace cressa {

std::optional<Value> parse_text_indent(TokenStream& s) {
  TextIndent ti;
  bool have_length = false;
  // Three rounds cover the two flags and the length in any order. A flag that is already set no
  // longer matches as a flag, so repeating it stops the loop.
  for (int i = 0; i < 3; ++i) {
    const Token& t = s.peek_skip_ws();
    if (!ti.hanging && t.is_ident("hanging")) {
      s.next();
      ti.hanging = true;
    } else if (!ti.each_line && t.is_ident("each-line")) {
      s.next();
      ti.each_line = true;
    } else if (!have_length) {
      auto lp = parse_length_percentage(s, {});
      if (!lp) break;
      ti.length = *lp;
      have_length = true;
    } else {
      break;
    }
  }
  // The flags need a length beside them; hanging alone is not a value.
  if (!have_length) return std::nullopt;
  return Value(std::make_shared<const TextIndent>(ti));
}

std::optional<Value> parse_content(TokenStream& s) {
  const Token& first = s.peek_skip_ws();
  // These two keywords stand alone, so the function returns at once and leaves whatever follows to
  // the caller.
  if (first.is_ident("normal") || first.is_ident("none")) {
    s.next();
    return Value(first.is_ident("normal") ? Keyword::Normal : Keyword::None);
  }
  ContentList list;
  // Runs to the end of the stream, so one unknown token rejects the whole list instead of ending
  // it early.
  while (!s.only_ws_left()) {
    const Token& t = s.peek_skip_ws();
    ContentItem item;
    if (t.type == TokenType::String) {
      item.text = t.value;
    } else if (t.type == TokenType::Url) {
      item.kind = ContentItem::Kind::Url;
      item.text = t.value;
    } else if (t.is_ident("open-quote")) {
      item.kind = ContentItem::Kind::OpenQuote;
    } else if (t.is_ident("close-quote")) {
      item.kind = ContentItem::Kind::CloseQuote;
    } else if (t.is_ident("no-open-quote")) {
      item.kind = ContentItem::Kind::NoOpenQuote;
    } else if (t.is_ident("no-close-quote")) {
      item.kind = ContentItem::Kind::NoCloseQuote;
    } else if (t.is_function("attr")) {
      // The arguments are read through their own stream. s still stands on the function token
      // until the next() that all item kinds share at the end of the loop.
      TokenStream args = s.enter(t);
      const Token& name = args.next_skip_ws();
      if (name.type != TokenType::Ident) return std::nullopt;
      item.kind = ContentItem::Kind::Attr;
      item.text = name.value;
    } else if (t.is_function("counter") || t.is_function("counters")) {
      // counter(<name>, <counter-style>?) and counters(<name>, <string>, <counter-style>?)
      // (CSS Lists 3, 4.2).
      TokenStream args = s.enter(t);
      const Token& name = args.next_skip_ws();
      if (name.type != TokenType::Ident) return std::nullopt;
      item.kind = t.is_function("counter") ? ContentItem::Kind::Counter : ContentItem::Kind::Counters;
      item.text = name.value;
      // counters() must have a separator string before its optional style, so counters(item) fails
      // where counter(item) is accepted.
      if (item.kind == ContentItem::Kind::Counters) {
        if (args.next_skip_ws().type != TokenType::Comma) return std::nullopt;
        const Token& separator = args.next_skip_ws();
        if (separator.type != TokenType::String) return std::nullopt;
        item.separator = separator.value;
      }
      if (args.peek_skip_ws().type == TokenType::Comma) {
        args.next();
        const Token& style = args.next_skip_ws();
        if (style.type != TokenType::Ident) return std::nullopt;
        // decimal is the default and is stored as an empty style, so counter(a, decimal) compares
        // equal to counter(a) and is written back the same way.
        if (!style.is_ident("decimal")) item.counter_style = style.value;
      }
      if (!args.only_ws_left()) return std::nullopt;
    } else {
      return std::nullopt;
    }
    s.next();
    list.items.push_back(std::move(item));
  }
  // An empty value is invalid, unlike none, which was handled above.
  if (list.items.empty()) return std::nullopt;
  return Value(std::make_shared<const ContentList>(std::move(list)));
}

// A result of 0 means none, while nullopt means that no line keyword was found. underline overline
// gives 1 | 2 = 3.
std::optional<std::int32_t> parse_text_decoration_line(TokenStream& s) {
  if (s.peek_skip_ws().is_ident("none")) {
    s.next();
    return 0;
  }
  std::int32_t flags = 0;
  for (;;) {
    const Token& t = s.peek_skip_ws();
    std::int32_t bit = t.is_ident("underline") ? kUnderline
                       : t.is_ident("overline") ? kOverline
                       : t.is_ident("line-through") ? kLineThrough
                       : t.is_ident("blink") ? kBlink : 0;
    // A repeated keyword ends the loop just as an unknown token does, and it stays in the stream
    // for the caller to deal with.
    if (!bit || (flags & bit)) break;
    s.next();
    flags |= bit;
  }
  if (!flags) return std::nullopt;
  return flags;
}

std::optional<Value> parse_list_style_type(TokenStream& s) {
  const Token& t = s.peek_skip_ws();
  if (t.type == TokenType::String) {
    s.next();
    return Value(std::make_shared<const StringValue>(StringValue{t.value}));
  }
  if (t.is_function("symbols")) {
    s.next();
    return Value(Keyword::Disc);  // symbols() counter styles draw as a disc here
  }
  // CSS-wide keywords are refused before the name lookup, because otherwise a word such as inherit
  // would be taken for a counter style.
  if (t.type != TokenType::Ident || is_css_wide_keyword(t.value)) return std::nullopt;
  s.next();
  if (auto kw = keyword_from_name(t.value)) return Value(*kw);
  // Any other counter style name is kept by name.
  return Value(Atom(ascii_lower(t.value)));
}

std::optional<Value> parse_cursor(TokenStream& s) {
  for (;;) {
    const Token& t = s.peek_skip_ws();
    // An unquoted url() is a single Url token, while a quoted one is a function token, so both
    // forms are tested.
    if (t.type == TokenType::Url || t.is_function("url")) {
      s.next();
      (void)parse_number(s);  // the hotspot, not kept
      (void)parse_number(s);
      // The comma is required after each image, which forces the value to end in a keyword: url(a)
      // 4 4, pointer gives pointer, and url(a) on its own fails.
      if (s.next_skip_ws().type != TokenType::Comma) return std::nullopt;
      continue;
    }
    break;
  }
  const Token& t = s.next_skip_ws();
  if (t.type != TokenType::Ident) return std::nullopt;
  static constexpr Keyword kCursors[] = {
      Keyword::Auto, Keyword::Default, Keyword::None, Keyword::ContextMenu, Keyword::Help,
      Keyword::Pointer, Keyword::Progress, Keyword::Wait, Keyword::Cell, Keyword::Crosshair,
      Keyword::Text, Keyword::VerticalText, Keyword::Alias, Keyword::Copy, Keyword::Move,
      Keyword::NoDrop, Keyword::NotAllowed, Keyword::Grab, Keyword::Grabbing, Keyword::EResize,
      Keyword::NResize, Keyword::NeResize, Keyword::NwResize, Keyword::SResize, Keyword::SeResize,
      Keyword::SwResize, Keyword::WResize, Keyword::EwResize, Keyword::NsResize,
      Keyword::NeswResize, Keyword::NwseResize, Keyword::ColResize, Keyword::RowResize,
      Keyword::AllScroll, Keyword::ZoomIn, Keyword::ZoomOut};
  // The lookup also knows keywords that are not cursors, hence the check against the list. An
  // unknown name gives an empty optional, which is equal to no k.
  auto kw = keyword_from_name(t.value);
  for (Keyword k : kCursors) {
    if (kw == k) return Value(k);
  }
  return std::nullopt;
}

// The order is fixed whatever the input order was: hanging 10px each-line is written as 10px
// each-line hanging.
void serialize(std::string& out, const TextIndent& indent) {
  serialize(out, indent.length);
  if (indent.each_line) out += " each-line";
  if (indent.hanging) out += " hanging";
}

void serialize(std::string& out, const ContentList& list) {
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    if (i) out += ' ';
    const ContentItem& item = list.items[i];
    switch (item.kind) {
      case ContentItem::Kind::String: serialize_string(out, item.text); break;
      // The address is always written as a quoted string, even if it was read from an unquoted
      // url().
      case ContentItem::Kind::Url: out += "url("; serialize_string(out, item.text); out += ')'; break;
      case ContentItem::Kind::Counter:
      case ContentItem::Kind::Counters:
        out += item.kind == ContentItem::Kind::Counter ? "counter(" : "counters(";
        out += item.text;
        if (item.kind == ContentItem::Kind::Counters) {
          out += ", ";
          serialize_string(out, item.separator);
        }
        // An empty style stands for decimal and is left out.
        if (!item.counter_style.empty()) out += ", " + item.counter_style;
        out += ')';
        break;
      case ContentItem::Kind::Attr: out += "attr(" + item.text + ')'; break;
      case ContentItem::Kind::OpenQuote: out += "open-quote"; break;
      case ContentItem::Kind::CloseQuote: out += "close-quote"; break;
      case ContentItem::Kind::NoOpenQuote: out += "no-open-quote"; break;
      case ContentItem::Kind::NoCloseQuote: out += "no-close-quote"; break;
    }
  }
}

void serialize_text_decoration_line(std::string& out, std::int32_t lines) {
  if (lines == 0) {
    out += "none";
    return;
  }
  // out may already hold other text, so the space depends on whether it has grown since this
  // point, not on whether it is empty. Flags of 5 give underline line-through.
  const std::size_t start = out.size();
  for (const auto& [flag, name] : {std::pair{kUnderline, "underline"}, std::pair{kOverline, "overline"},
                                   std::pair{kLineThrough, "line-through"}, std::pair{kBlink, "blink"}}) {
    if (!(lines & flag)) continue;
    if (out.size() > start) out += ' ';
    out += name;
  }
}

}  // namespace cressa
