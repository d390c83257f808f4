/*
 * Checks that the parser accepts the CSS used by the chrome and developer tools sheets, without
 * building a tree or running a cascade. One test tokenizes a long declaration list, splits it into
 * raw declarations and parses them one by one, naming those that fail. The other parses a whole
 * sheet and counts its top-level rules by kind, so a rejected rule shows up as a wrong count.
 */
#include <gtest/gtest.h>

#include <set>

#include "cressa/declaration.h"
#include "cressa/parser.h"
#include "cressa/stylesheet.h"

namespace cressa {
namespace {

// Every kind of declaration the browser chrome's and the developer tools' sheets are written
// with; none of them may be dropped.
constexpr const char* kDeclarations = R"css(
  box-sizing: border-box; width: 100%; height: 100%; margin: 0; overflow: hidden;
  color: #241c39; background: transparent; font-family: Arial, Helvetica, sans-serif; letter-spacing: 0;
  font-family: inherit; cursor: pointer; position: relative; display: flex; flex-direction: column;
  z-index: 1000; flex: 0 0 78px; border-bottom: 1px solid rgba(255, 255, 255, 0.18);
  box-shadow: 0 5px 18px rgba(31, 23, 50, 0.18); align-items: center; gap: 7px; padding: 7px 10px;
  padding-top: 6px; padding-bottom: 8px; width: 0; display: none; display: block; flex-basis: 68px;
  justify-content: center; padding: 0; border: 0; border-radius: 7px; object-fit: contain;
  font-size: 17px; font-weight: 800; background: rgba(195, 181, 221, 0.20); cursor: default;
  opacity: 0.28; position: absolute; left: 25%; width: 50%; top: 0; left: 100%; margin-left: 7px;
  min-width: 0; padding: 0 9px; flex-direction: row; border: 1px solid rgba(255, 255, 255, 0.50);
  box-shadow: 0 2px 8px rgba(31, 23, 50, 0.10); background: #ffffff; flex: 0 0 16px; font-size: 8px;
  outline: none; outline: 0; font: inherit; font-weight: 700; bottom: 0; height: 2px; pointer-events: none;
  transition: width 160ms ease-out; background: #705989; top: 35px; max-height: 330px; overflow-y: auto;
  text-align: left; min-height: 46px; object-fit: cover; flex: 1; font: 11px/15px Arial; line-height: 15px;
  white-space: nowrap; text-overflow: ellipsis; flex: 0 0 auto; display: -webkit-box;
  align-items: flex-end; padding: 2px 8px 0 10px; overflow-x: auto; overflow-y: hidden;
  flex: 0 1 188px; min-width: 112px; max-width: 188px; border-radius: 7px 7px 0 0;
  padding: 0 6px 0 8px; margin-right: 3px; opacity: 0; pointer-events: auto;
  transition: opacity 120ms ease-out, background 120ms ease-out; margin: 0 2px 2px 5px;
  background: linear-gradient(145deg, #362b55 0%, #786c96 48%, #c3b5dd 100%); max-width: 1080px;
  min-height: 100%; margin: 0 auto; padding: 40px 36px 42px; gap: 16px;
  background-image: url("kestrin://assets/tuvik-wave.png"); background-repeat: no-repeat;
  background-position: 0 0; background-size: 3816px 67px;
  animation: tuvik-wave 2.65s steps(52, end) 1 both; margin: 3px 0 0; justify-content: space-between;
  grid-column: 1 / -1; padding: 34px 18px; display: grid; grid-template-columns: repeat(3, minmax(0, 1fr));
  grid-auto-rows: 126px; grid-template-columns: repeat(2, minmax(0, 1fr)); grid-template-columns: 1fr;
  box-shadow: 0 16px 34px rgba(45, 34, 70, 0.22); flex: 0 0 38%; width: 58%; height: 58%;
  overflow-wrap: anywhere; word-break: break-word; margin-left: -180px; left: 50%; position: static;
  width: auto; max-width: none; appearance: none; -webkit-appearance: none; position: fixed; right: 12px;
  line-height: 38px; border: 1px solid rgba(195, 181, 221, 0.48); box-shadow: 0 18px 50px rgba(24, 17, 38, 0.42);
  border-left: 1px solid rgba(195, 181, 221, 0.28); grid-template-columns: 1fr 130px; align-items: baseline;
  grid-template-columns: minmax(0, 1fr) 112px; border-bottom: none; display: inline-block; max-width: 100%;
  border-left: 2px solid #c3b5dd; flex-shrink: 0; margin-left: auto; border-radius: 50%;
  box-shadow: 0 0 0 2px rgba(195, 181, 221, 0.16); content: ""; inset: auto 9px 0; content: none;
  white-space: normal; overflow-wrap: break-word; word-wrap: break-word; -webkit-line-clamp: 2;
  vertical-align: middle; text-decoration: none; user-select: none; transform: translateX(-50%);
  grid-gap: 1px; background-color: rgba(195, 181, 221, 0.22); overflow: visible; white-space: pre-wrap;
)css";

// The steps share one token vector. The raw declarations hold positions in it, value_begin and
// value_end, and parse_declaration takes the same vector again to read the value, so it must stay
// alive and unchanged through the loop. A property may occur many times with different values, and
// each occurrence is tested on its own.
TEST(ChromeSheets, EveryDeclarationParses) {
  auto tokens = tokenize(kDeclarations);
  auto raws = parse_declaration_list(TokenStream(tokens));
  // Guards the loop below, which would pass without testing anything if the list came out empty,
  // and would test too little if it broke off early. The bound is a minimum, so adding
  // declarations needs no change here.
  ASSERT_GT(raws.size(), 150u);
  // Vendor-prefixed box clamping is not part of the engine; the sheets do not rely on it.
  const std::set<std::string> unsupported = {"-webkit-line-clamp"};
  for (const auto& raw : raws) {
    // A fresh vector for each declaration, so nothing parsed from one can carry over into the
    // next.
    std::vector<PropertyDeclaration> out;
    // Rebuilds the value's text from its token range, both to tell one display value from another
    // and to label a failure.
    std::string text = serialize_tokens(tokens.data() + raw.value_begin, tokens.data() + raw.value_end);
    bool ok = parse_declaration(tokens, raw, out);
    // Skips by name, whatever the value and whether or not it parsed, so the test would still pass
    // if support were added.
    if (unsupported.count(raw.name)) continue;
    // display cannot go in the set above, because its other values, such as flex and grid, have to
    // parse. Only this value is picked out, and it must be rejected: accepting it fails the test.
    if (raw.name == "display" && text == "-webkit-box") {
      EXPECT_FALSE(ok);
      continue;
    }
    // EXPECT lets the loop go on after a failure, so one run lists the failing declarations with
    // their names and values.
    EXPECT_TRUE(ok) << raw.name << ": " << text;
  }
}

// CSS drops a whole rule when its selector cannot be parsed, so the count covers the
// pseudo-classes, pseudo-elements and combinators used here. A comma-separated list counts as one
// rule, and a single bad selector in it would lose that rule entirely.
TEST(ChromeSheets, PseudoClassesAndMediaOfTheSheetsParse) {
  auto sheet = Stylesheet::parse(
      ".browser-root button:not(:disabled) { cursor: pointer }"
      ".nav-button:hover:not(:disabled) { background: rgba(195,181,221,0.20) }"
      ".nav-button:disabled img { opacity: 0.28 }"
      ".browser-tab:hover .tab-close, .tab-close:focus { opacity: 1; pointer-events: auto }"
      ".address-input::placeholder { color: #786b8c; font-weight: 500 }"
      ".new-tab:active, .nav-button:active, .favourite:active, .address-suggestion:active { opacity: 0.76 }"
      ".macos .native-window-controls-space { display: block }"
      ".address-navigation > .nav-button { position: absolute }"
      ".devtools-metric-row:last-child { border-bottom: none }"
      ".devtools-tab.active::after { content: ''; position: absolute; left: 9px; right: 9px; bottom: 0 }"
      "#main { width: 100% }"
      "@media (max-width: 780px) { .tabs .browser-tab { flex-basis: 144px } }"
      "@media (max-width: 520px) { .tab-strip { padding-left: 5px } }"
      "@keyframes tuvik-wave { from { background-position: 0 0 } to { background-position: -3744px 0 } }",
      Origin::UserAgent);
  std::size_t style_rules = 0, media = 0, keyframes = 0;
  for (const auto& r : sheet->rules()) {
    // Each test yields a bool that is added as 0 or 1, so one pass fills all three counts. Only
    // the top level is walked: the flex-basis and padding-left rules inside the @media blocks are
    // not among the 11.
    style_rules += std::holds_alternative<StyleRule>(r.value);
    media += std::holds_alternative<MediaRule>(r.value);
    keyframes += std::holds_alternative<KeyframesRule>(r.value);
  }
  EXPECT_EQ(style_rules, 11u);
  EXPECT_EQ(media, 2u);
  EXPECT_EQ(keyframes, 1u);
}

}  // namespace
}  // namespace cressa
