/*
 * Replaces var() references by walking the tokens of a CSS text. The walk recurses into nested
 * blocks and fallbacks, and every level appends to one shared output string. A failure at any
 * depth ends the whole walk, and the partial output is then discarded.
 */
#include "cressa/custom_properties.h"

#include "cressa/parser.h"

namespace cressa {
namespace {

constexpr int kMaxDepth = 32;
constexpr std::size_t kMaxLength = 1 << 18;  // substitution results are bounded (no exponential blow-up)

bool substitute_range(TokenStream s, const CustomProperties& custom, std::string& out, int depth) {
  if (depth > kMaxDepth) return false;
  // Tokens from run_start to the current position are not yet written. Each branch that handles a
  // block flushes them first, then moves run_start past the block; otherwise text would be lost or
  // copied twice.
  std::uint32_t run_start = s.position();
  auto flush_run = [&](std::uint32_t end) {
    out += serialize_tokens(s.tokens().data() + run_start, s.tokens().data() + end);
  };
  while (!s.at_end()) {
    const Token& t = s.peek();
    bool block = t.type == TokenType::Function || t.type == TokenType::LeftParen ||
                 t.type == TokenType::LeftSquare || t.type == TokenType::LeftBrace;
    if (t.is_function("var")) {
      flush_run(s.position());
      TokenStream args = s.enter(t);
      s.next();
      run_start = s.position();
      const Token& name = args.next_skip_ws();
      if (name.type != TokenType::Ident || name.value.size() < 3 || name.value[0] != '-' || name.value[1] != '-') {
        return false;
      }
      const std::string* value = custom.find(Atom(name.value));
      if (value) {
        // The spaces keep neighbouring tokens apart: with --n set to 10, var(--n)px becomes 10 px,
        // not the single dimension 10px. The value goes in as stored, so references inside it are
        // not resolved here.
        out += ' ';
        out += *value;
        out += ' ';
      } else {
        // Without a value, a fallback after the first comma is required. Later commas belong to
        // it, so var(--a, b, c) yields b, c; an empty fallback is accepted.
        if (args.peek_skip_ws().type != TokenType::Comma) return false;
        args.next();
        out += ' ';
        if (!substitute_range(TokenStream(args.tokens(), args.position(), args.end()), custom, out, depth + 1)) {
          return false;
        }
        out += ' ';
      }
      if (out.size() > kMaxLength) return false;
      continue;
    }
    if (block && t.type == TokenType::Function) {
      // var() may sit inside other functions: copy the function name and substitute inside.
      flush_run(s.position());
      TokenStream inner = s.enter(t);
      out += serialize_tokens(&t, &t + 1);
      if (!substitute_range(inner, custom, out, depth + 1)) return false;
      out += ')';
      s.next();
      run_start = s.position();
      continue;
    }
    if (block) {
      flush_run(s.position());
      TokenStream inner = s.enter(t);
      out += serialize_tokens(&t, &t + 1);
      if (!substitute_range(inner, custom, out, depth + 1)) return false;
      out += t.type == TokenType::LeftParen ? ")" : t.type == TokenType::LeftSquare ? "]" : "}";
      s.next();
      run_start = s.position();
      continue;
    }
    s.next();
  }
  flush_run(s.position());
  return true;
}

}  // namespace

// Compares raw characters, so myvar( or a quoted var( also answers true.
bool has_var_reference(std::string_view css) {
  // Cheap pre-test: only texts with "var(" in any case need tokenizing.
  for (std::size_t i = 0; i + 3 < css.size(); ++i) {
    if ((css[i] | 0x20) == 'v' && (css[i + 1] | 0x20) == 'a' && (css[i + 2] | 0x20) == 'r' && css[i + 3] == '(') {
      return true;
    }
  }
  return false;
}

std::optional<std::string> substitute_var(std::string_view css, const CustomProperties& custom) {
  auto tokens = tokenize(css);
  std::string out;
  if (!substitute_range(TokenStream(tokens), custom, out, 0)) return std::nullopt;
  return out;
}

}  // namespace cressa
