/*
 * Supplies a fixed page in two halves: a stylesheet constant, and a function that builds the
 * markup the stylesheet is written for. The class names are the only link between them, so a name
 * changed on one side alone leaves its boxes without their rules and alters the layout being
 * measured. The markup takes no input, so each call returns the same text. It is a fragment with
 * no html, body or style element; whoever uses it has to join the two halves.
 */
#pragma once

// The chrome-sized document of the benchmarks: the browser chrome's structure (a header with a tab
// strip of six tabs, navigation buttons and an address field, and a start page with a grid of nine
// tiles) and its stylesheet.

#include <string>

namespace kestrin_bench {

// The percentage heights form a chain: .browser-root gets a definite height only if each ancestor
// has one. The bar's 78px is the sum of its rows, 34px for the tab strip and 44px for the
// navigation bar, so these three numbers change together. The start page takes the rest, 722px in
// a viewport 800px high, and its min-height of 0 lets it shrink to that and scroll inside. The raw
// string ends at the first closing parenthesis followed directly by a double quote, so no rule may
// contain that pair.
inline const char* const chrome_css = R"(
* { box-sizing: border-box }
html, body, .browser-root { width: 100%; height: 100%; margin: 0; overflow: hidden }
body { color: #241c39; font-family: Arial, Helvetica, sans-serif; letter-spacing: 0 }
.browser-root { position: relative; display: flex; flex-direction: column }
.browser-chrome { position: relative; z-index: 1000; flex: 0 0 78px; color: #f8f5fc; background: #362b55 }
.navigation-bar { position: relative; height: 44px; display: flex; align-items: center; gap: 7px; padding: 6px 10px 8px }
.native-window-controls-space { display: block; flex: 0 0 68px }
.nav-button { flex: 0 0 30px; height: 30px; display: flex; align-items: center; justify-content: center;
  padding: 0; border: 0; border-radius: 7px; font-size: 17px; font-weight: 800 }
.address-navigation { position: absolute; left: 25%; width: 50% }
.address-navigation > .nav-button { position: absolute; top: 0; left: 100%; margin-left: 7px }
.address-cluster { position: relative; width: 100%; min-width: 0 }
.address-field { position: relative; width: 100%; height: 30px; padding: 0 9px; display: flex; align-items: center;
  gap: 9px; overflow: hidden; border-radius: 8px; border: 1px solid }
.address-security { flex: 0 0 16px; height: 16px; font-size: 8px; font-weight: 800 }
.address-input { width: 100%; min-width: 0; height: 26px; padding: 0; border: 0; font-size: 12px; font-weight: 700 }
.address-favourite { flex: 0 0 24px; height: 24px; padding: 0 }
.tab-strip { height: 34px; display: flex; align-items: flex-end; padding: 2px 8px 0 10px }
.tabs { min-width: 0; height: 32px; flex: 1; display: flex; align-items: flex-end; gap: 3px; overflow-x: auto }
.browser-tab { flex: 0 1 188px; min-width: 112px; height: 30px; display: flex; align-items: center; overflow: hidden }
.tab-select { min-width: 0; height: 30px; flex: 1; padding: 0 6px 0 8px; display: flex; align-items: center; gap: 7px;
  overflow: hidden; border: 0 }
.tab-favicon { flex: 0 0 16px; height: 16px; font-size: 8px; font-weight: 800 }
.tab-title { min-width: 0; white-space: nowrap; overflow: hidden; text-overflow: ellipsis; font-size: 11px; font-weight: 700 }
.tab-close { flex: 0 0 24px; height: 24px; padding: 0; margin-right: 3px; border: 0; opacity: 0 }
.new-tab { flex: 0 0 28px; height: 28px; margin: 0 2px 2px 5px }
.start-page { position: relative; width: 100%; min-height: 0; flex: 1; overflow-y: auto }
.start-content { width: 100%; max-width: 1080px; min-height: 100%; margin: 0 auto; padding: 40px 36px 42px }
.start-intro { display: flex; align-items: center; gap: 16px }
.tuvik-wave { flex: 0 0 72px; height: 67px }
.start-brand { font-size: 10px; line-height: 14px; font-weight: 800 }
.start-content h1 { margin: 3px 0 0; font-size: 42px; line-height: 50px; font-weight: 700 }
.start-subtitle { max-width: 620px; margin: 5px 0 0; font-size: 15px; line-height: 22px }
.favourites-heading { margin-top: 38px; display: flex; align-items: flex-end; justify-content: space-between }
.favourites-heading h2 { margin: 3px 0 0; font-size: 20px; line-height: 25px }
.library-sections { display: flex; align-items: center; gap: 2px; padding: 3px }
.library-section { height: 28px; padding: 0 10px; border: 0; font-size: 10px; font-weight: 700 }
.favourites-grid { margin-top: 16px; display: grid; grid-template-columns: repeat(3, minmax(0, 1fr));
  grid-auto-rows: 126px; gap: 14px }
.favourite { width: 100%; height: 126px; min-width: 0; padding: 0; display: flex; overflow: hidden; text-align: left;
  border: 1px solid; border-radius: 8px }
.favourite-visual { flex: 0 0 38%; height: 100%; display: flex; align-items: center; justify-content: center;
  font-size: 34px; line-height: 40px; font-weight: 700 }
.favourite-copy { min-width: 0; flex: 1; padding: 18px 14px; display: flex; flex-direction: column; justify-content: center }
.favourite-name { overflow: hidden; font-size: 14px; line-height: 18px; font-weight: 800 }
.favourite-kind { margin-top: 6px; overflow: hidden; font-size: 8px; line-height: 12px; font-weight: 700 }
)";

// Builds the repeated parts first, tabs and then tiles, and splices both into the page skeleton at
// the end. Attribute values stay unquoted unless they hold a space or other special characters, as
// the first tab's two class names do.
inline std::string chrome_body() {
  std::string tabs;
  for (int i = 0; i < 6; ++i) {
    tabs += "<div class='browser-tab" + std::string(i == 0 ? " active" : "") +
            "'><button class=tab-select><span class=tab-favicon>K</span><span class=tab-title>Experience tab number " +
            std::to_string(i + 1) + "</span></button><button class=tab-close>\u00d7</button></div>";
  }
  std::string tiles;
  // Nine names fill the grid's three columns exactly: three rows of 126px and two gaps of 14px
  // make 406px. A tenth would start a fourth row and add 140px.
  const char* const names[] = {"Star Harbour", "Rivet Run", "Glass Garden", "Tide Tables", "Orbit Chess", "Pixel Kiln",
                               "Marble Falls", "Lantern Maze", "Echo Drums"};
  // The tile's visual shows the first two bytes of the name, "St" for "Star Harbour", so a name
  // should begin with two ASCII characters. Names enter the markup unescaped and must not contain
  // < or &.
  for (const char* name : names) {
    tiles += "<button class=favourite><div class=favourite-visual>" + std::string(name).substr(0, 2) +
             "</div><div class=favourite-copy><div class=favourite-name>" + name +
             "</div><div class=favourite-kind>Interactive experience</div></div></button>";
  }
  // The wrapper's inline 100% height carries the height chain down to .browser-root. The last
  // button of the navigation bar sits beside .address-cluster, as a direct child of
  // .address-navigation; the child selector in the stylesheet depends on that to place it 7px
  // right of the address field. The closing tags after the tiles end the grid, the content, main,
  // .browser-root and the wrapper, in that order.
  return "<div id=main style='width:100%;height:100%'><div class='browser-root macos'>"
         "<header class=browser-chrome><div class=tab-strip><div class=tabs>" + tabs +
         "</div><button class='nav-button new-tab'>+</button></div>"
         "<div class=navigation-bar><div class=native-window-controls-space></div>"
         "<button class=nav-button>\u2039</button><button class=nav-button>\u203a</button>"
         "<div class=address-navigation><div class=address-cluster><div class=address-field>"
         "<span class=address-security>S</span><input class=address-input placeholder='Search or enter address' "
         "value='kestrin://start'><button class=address-favourite>\u2606</button></div></div>"
         "<button class=nav-button>\u21bb</button></div></div></header>"
         "<main class=start-page><div class=start-content><div class=start-intro><div class=tuvik-wave></div>"
         "<div class=start-copy><div class=start-brand>KESTRIN</div><h1>Welcome back</h1>"
         "<p class=start-subtitle>Pick up where you left off, or open something new from the library.</p></div></div>"
         "<div class=favourites-heading><div><span>LIBRARY</span><h2>Favourites</h2></div>"
         "<div class=library-sections><button class='library-section active'>Favourites</button>"
         "<button class=library-section>Recent</button><button class=library-section>All</button></div></div>"
         "<div class=favourites-grid>" + tiles + "</div></div></main></div></div>";
}

}  // namespace kestrin_bench
