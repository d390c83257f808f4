#include <gtest/gtest.h>

#include <string_view>

#include "cressa/parser.h"
#include "cressa/tokenizer.h"

namespace cressa {
namespace {

TEST(Tokenizer, TypesValuesAndPositions) {
  auto t = tokenize("a{\n  width: -1.5e2px;\tcolor:#0f0 }\n@media url( x.png ) 50% 'str\\'s' U+");
  std::vector<TokenType> types;
  for (const auto& tok : t) types.push_back(tok.type);
  ASSERT_GE(t.size(), 10u);
  EXPECT_EQ(t[0].type, TokenType::Ident);
  EXPECT_EQ(t[1].type, TokenType::LeftBrace);
  EXPECT_EQ(t[1].block_end, 13u);  // matching }
  EXPECT_EQ(t[3].value, "width");
  EXPECT_EQ(t[3].line, 2u);
  EXPECT_EQ(t[3].column, 3u);
  EXPECT_EQ(t[6].type, TokenType::Dimension);
  EXPECT_DOUBLE_EQ(t[6].number, -150);
  EXPECT_EQ(t[6].value, "px");
  EXPECT_FALSE(t[6].is_integer);
  EXPECT_EQ(t[11].type, TokenType::Hash);
  EXPECT_EQ(t[11].value, "0f0");
  EXPECT_EQ(t[15].type, TokenType::AtKeyword);
  EXPECT_EQ(t[17].type, TokenType::Url);
  EXPECT_EQ(t[17].value, "x.png");
  EXPECT_EQ(t[19].type, TokenType::Percentage);
  EXPECT_EQ(t[21].type, TokenType::String);
  EXPECT_EQ(t[21].value, "str's");
  EXPECT_EQ(t.back().type, TokenType::Eof);
}

TEST(Tokenizer, MalformedInputNeverStops) {
  // The last case holds a NUL; a std::string_view keeps it (and owns no temporary).
  const std::string_view cases[] = {"\"unterminated\nnext", "url(a b)", "url(\"x", "/* open comment", "\\", "{[(",
                                    "\xff\xfe bad utf8", "1e999px", std::string_view("a\0b", 3)};
  for (const std::string_view css : cases) {
    auto t = tokenize(css);
    EXPECT_EQ(t.back().type, TokenType::Eof) << css;
  }
  auto bad = tokenize("\"abc\ndef");
  EXPECT_EQ(bad[0].type, TokenType::BadString);
  EXPECT_EQ(tokenize("url(a b)")[0].type, TokenType::BadUrl);
}

TEST(Tokenizer, SerialisationRoundTrips) {
  const char* cases[] = {"a b", "1px solid red", "calc(1px + 2%)", "\"q\\\"\"", "-moz-center", "#abc", "1e3x"};
  for (const char* css : cases) {
    auto t1 = tokenize(css);
    auto text = serialize_tokens(t1.data(), t1.data() + t1.size() - 1);
    auto t2 = tokenize(text);
    ASSERT_EQ(t1.size(), t2.size()) << css << " -> " << text;
    for (std::size_t i = 0; i < t1.size(); ++i) {
      EXPECT_EQ(t1[i].type, t2[i].type) << css;
      EXPECT_EQ(t1[i].value, t2[i].value) << css;
    }
  }
}

TEST(Parser, RulesAndDeclarations) {
  auto t = tokenize("@import 'a.css'; p { color: red !important; ; bogus; x: y } h1 {} dangling");
  auto rules = parse_rule_list(TokenStream(t), true);
  ASSERT_EQ(rules.size(), 3u);  // the qualified rule without a block is dropped
  EXPECT_TRUE(rules[0].is_at_rule);
  EXPECT_EQ(rules[0].at_name, "import");
  auto decls = parse_declaration_list(TokenStream(t, rules[1].block_begin, rules[1].block_end));
  ASSERT_EQ(decls.size(), 2u);
  EXPECT_EQ(decls[0].name, "color");
  EXPECT_TRUE(decls[0].important);
  EXPECT_EQ(decls[1].name, "x");
}

}  // namespace
}  // namespace cressa
