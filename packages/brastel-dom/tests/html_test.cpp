/*
 * Checks that text and attribute values are escaped into markup, and that character references in
 * either place are decoded back. Decoding takes each input twice, because a reference without its
 * semicolon can mean one thing in text and another in an attribute value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "brastel_dom/html/escape.h"

namespace {

using namespace brastel_dom::html;

TEST(HtmlEscaping, AttributeValuesAndText) {
  std::string out;
  escape_attribute_value_into(out, "a&b\"c'd<e>f");
  EXPECT_EQ(out, "a&amp;b&quot;c&#x27;d&lt;e&gt;f");
  out.clear();
  escape_text_into(out, "x < y && \"z\" > 'w'");
  EXPECT_EQ(out, "x &lt; y &amp;&amp; \"z\" &gt; 'w'");
}

TEST(CharacterReferences, DecodeByTheHtmlTokenizerRules) {
  struct Case {
    std::string input;
    std::string text;       // decoded as character data
    std::string attribute;  // decoded in an attribute value
  };
  const std::vector<Case> cases = {
      {"a &amp; b", "a & b", "a & b"},
      {"&lt;&gt;&quot;&apos;", "<>\"'", "<>\"'"},
      {"&AElig;&zwnj;", "\xC3\x86\xE2\x80\x8C", "\xC3\x86\xE2\x80\x8C"},  // first and last names in the table
      {"&notit;", "\xC2\xACit;", "&notit;"},                              // longest match without semicolon
      {"&amp=1", "&=1", "&amp=1"},
      {"&ampx", "&x", "&ampx"},
      {"&amp", "&", "&"},
      {"&nosuch; & &;", "&nosuch; & &;", "&nosuch; & &;"},
      {"&#65;&#x42;&#X43", "ABC", "ABC"},
      {"&#128;&#x9F;", "\xE2\x82\xAC\xC5\xB8", "\xE2\x82\xAC\xC5\xB8"},  // the C1 replacements
      {"&#0;&#xD800;&#x110000;&#99999999999;", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD",
       "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
      {"&#; &#x; &#xg", "&#; &#x; &#xg", "&#; &#x; &#xg"},
      {"&NotNestedGreaterGreater;", "\xE2\xAA\xA2\xCC\xB8", "\xE2\xAA\xA2\xCC\xB8"},  // two code points
  };
  for (const auto& c : cases) {
    EXPECT_EQ(decode_character_references(c.input), c.text) << c.input;
    // The second argument picks the attribute rules, under which a named reference without a
    // semicolon stays as written if a letter, digit or equals sign follows. So "&amp=1" keeps all
    // its characters here but becomes "&=1" as text, while "&amp" at the end of the input is
    // decoded both ways.
    EXPECT_EQ(decode_character_references(c.input, true), c.attribute) << c.input;
  }
}

}  // namespace
