// The built-in HTML user-agent stylesheet: the rendering rules of the HTML standard (section 15,
// Rendering) for the elements this document engine lays out, with form controls drawn by the
// painter's own widgets.
#include "brastel_dom/cressa/style_engine.h"
#include "kestrin_common/fatal.h"

namespace brastel_dom::cressa {

// Returns a view of a string literal, so the text lives as long as the program and nobody owns or
// frees it. Calls cost nothing, because no parsing happens here. shared_html_user_agent_stylesheet
// below parses the same text once and hands out the result, while a document may also take the raw
// text through add_user_agent_stylesheet.
std::string_view html_user_agent_stylesheet() {
  // The order of the rules matters, since of two rules with equal specificity the later one wins.
  // A textarea first gets the 2px inset border it shares with input, then its own 1px solid border
  // two lines on. Nested lists rely on specificity instead: the one-, two- and three-level
  // selectors weigh 1, 2 and 3 type selectors, so three nested ul elements show disc, circle and
  // square. Margins in em use the element's own font size: an h1 in a 16px body has 32px text and
  // margins of 0.67 * 32 = 21.44px.
  return R"css(
/* 15.3.1 Hidden elements */
area, base, basefont, datalist, head, link, meta, noembed, noframes, param, rp, script, style, template, title {
  display: none;
}
[hidden] { display: none; }
embed[hidden] { display: inline; height: 0; width: 0; }
input[type=hidden i] { display: none !important; }

/* 15.3.2 The page */
html, body { display: block; }
html { color: black; font-family: sans-serif; font-size: 16px; line-height: normal; }
body { margin: 8px; }

/* 15.3.3 Flow content */
address, blockquote, center, dialog, div, figure, figcaption, footer, form, header, hr, legend, listing, main,
p, plaintext, pre, search, xmp { display: block; }
blockquote, figure, listing, p, plaintext, pre, xmp { margin-top: 1em; margin-bottom: 1em; }
blockquote, figure { margin-left: 40px; margin-right: 40px; }
address { font-style: italic; }
listing, plaintext, pre, xmp { font-family: monospace; white-space: pre; }
dialog:not([open]) { display: none; }
dialog { position: absolute; left: 0; right: 0; width: fit-content; height: fit-content; margin: auto;
  border: solid; padding: 1em; background-color: white; color: black; }
center { text-align: -moz-center; }

/* 15.3.4 Phrasing content */
cite, dfn, em, i, var { font-style: italic; }
b, strong { font-weight: bolder; }
code, kbd, samp, tt { font-family: monospace; }
big { font-size: larger; }
small { font-size: smaller; }
sub { vertical-align: sub; }
sup { vertical-align: super; }
/* sub and sup keep the line height they inherit, as Chromium lays them out. */
sub, sup { font-size: smaller; }
:link { color: #0000ee; }
:visited { color: #551a8b; }
:link:active, :visited:active { color: #ff0000; }
:link, :visited { text-decoration: underline; cursor: pointer; }
:focus-visible { outline: auto; }
mark { background: yellow; color: black; }
abbr[title], acronym[title] { text-decoration: dotted underline; }
ins, u { text-decoration: underline; }
del, s, strike { text-decoration: line-through; }
q::before { content: open-quote; }
q::after { content: close-quote; }
nobr { white-space: nowrap; }

/* 15.3.6 Sections and headings */
article, aside, h1, h2, h3, h4, h5, h6, hgroup, nav, section { display: block; }
h1 { margin-top: 0.67em; margin-bottom: 0.67em; font-size: 2.00em; font-weight: bold; }
h2 { margin-top: 0.83em; margin-bottom: 0.83em; font-size: 1.50em; font-weight: bold; }
h3 { margin-top: 1.00em; margin-bottom: 1.00em; font-size: 1.17em; font-weight: bold; }
h4 { margin-top: 1.33em; margin-bottom: 1.33em; font-size: 1.00em; font-weight: bold; }
h5 { margin-top: 1.67em; margin-bottom: 1.67em; font-size: 0.83em; font-weight: bold; }
h6 { margin-top: 2.33em; margin-bottom: 2.33em; font-size: 0.67em; font-weight: bold; }

/* 15.3.7 Lists */
dir, dd, dl, dt, menu, ol, ul { display: block; }
li { display: list-item; text-align: match-parent; }
dir, dl, menu, ol, ul { margin-top: 1em; margin-bottom: 1em; }
:is(dir, dl, menu, ol, ul) :is(dir, dl, menu, ol, ul) { margin-top: 0; margin-bottom: 0; }
dd { margin-left: 40px; }
dir, menu, ol, ul { padding-left: 40px; }
ol { list-style-type: decimal; }
dir, menu, ul { list-style-type: disc; }
:is(dir, menu, ol, ul) :is(dir, menu, ul) { list-style-type: circle; }
:is(dir, menu, ol, ul) :is(dir, menu, ol, ul) :is(dir, menu, ul) { list-style-type: square; }

/* 15.3.8 Tables */
table { display: table; box-sizing: border-box; border-spacing: 2px; border-collapse: separate; text-indent: initial; }
caption { display: table-caption; text-align: center; }
colgroup, colgroup[hidden] { display: table-column-group; }
col, col[hidden] { display: table-column; }
thead, thead[hidden] { display: table-header-group; }
tbody, tbody[hidden] { display: table-row-group; }
tfoot, tfoot[hidden] { display: table-footer-group; }
tr, tr[hidden] { display: table-row; }
td, th { display: table-cell; padding: 1px; }
th { font-weight: bold; text-align: -moz-center; }
thead, tbody, tfoot, table > tr { vertical-align: middle; }
tr, td, th { vertical-align: inherit; }
table, td, th { border-color: gray; }
thead, tbody, tfoot, tr { border-color: inherit; }

/* 15.3.10 Form controls */
input, select, button, textarea { letter-spacing: initial; word-spacing: initial; line-height: initial;
  text-transform: initial; text-indent: initial; appearance: auto; }
input, select, textarea { text-align: initial; }
input:is([type=reset i], [type=button i], [type=submit i]), button { text-align: center; }
input, button { display: inline-block; }
input[type=hidden i], input[type=file i], input[type=image i] { appearance: none; }
input:is([type=radio i], [type=checkbox i], [type=reset i], [type=button i], [type=submit i],
  [type=color i], [type=search i]), select, button { box-sizing: border-box; }
textarea { white-space: pre-wrap; display: inline-block; }
input, textarea, select, button { font: 13.333px sans-serif; color: black; }
input, textarea { background-color: white; border: 2px inset #767676; padding: 1px 2px; cursor: text; }
textarea { border: 1px solid #767676; padding: 2px; }
input::placeholder, textarea::placeholder { color: #757575; }
input:is([type=checkbox i], [type=radio i]) { width: 13px; height: 13px; margin: 3px 3px 3px 4px; padding: 0;
  border: none; background-color: transparent; cursor: default; }
input[type=range i] { width: 129px; height: 21px; border: none; padding: 0; background-color: transparent;
  cursor: default; }
button, input:is([type=reset i], [type=button i], [type=submit i]) { padding: 1px 6px;
  border: 2px outset #767676; background-color: #efefef; cursor: default; }
select { display: inline-block; border: 1px solid #767676; background-color: white; }
fieldset { display: block; margin-left: 2px; margin-right: 2px; border: groove 2px gray;
  padding: 0.35em 0.75em 0.625em; min-width: min-content; }
legend { padding-left: 2px; padding-right: 2px; }
label { cursor: default; }
:disabled { cursor: default; }

/* 15.3.11 The hr element */
hr { color: gray; border-style: inset; border-width: 1px; margin: 0.5em auto; overflow: hidden; }

/* 15.4 Replaced elements */
iframe { border: 2px inset; }
video { object-fit: contain; }
img, svg, canvas, video, iframe, embed, object { display: inline-block; }
svg:not(:root) { overflow: hidden; }

/* 15.3.12 The details and summary elements */
details, summary { display: block; }
details > summary:first-of-type { display: list-item; list-style: disclosure-closed inside; }
details[open] > summary:first-of-type { list-style-type: disclosure-open; }
)css";
}

// Hands every caller the one parsed copy of the built-in sheet, so documents that use it don't
// each parse the text again. The first call pays for the parse. A change to the text above reaches
// both this sheet and the callers that take the raw string.
SharedStylesheet shared_html_user_agent_stylesheet() {
  // A function-local static is initialised exactly once, even when several threads make the first
  // call together: the others wait until the lambda has returned. The lambda keeps the URL and its
  // check inside that one initialisation.
  static const SharedStylesheet sheet = [] {
    // The parser wants a base URL to resolve relative references against. The sheet has no url()
    // and no @import, so a neutral address does.
    auto url = brastel_traits::url::Url::parse("about:blank");
    // The URL is dereferenced in the next statement, so a failed parse has to stop here. The input
    // is a constant, which means a failure points to a broken URL parser and not to bad data.
    if (!url) kestrin_common::fatal("about:blank does not parse as a URL");
    // The origin decides how the rules cascade. Ordinary author declarations beat user-agent ones
    // whatever their specificity, but an important user-agent declaration beats even an important
    // author one, which keeps input[type=hidden] out of the page. The sheet gets a new lock of its
    // own because it belongs to no single document.
    return parse_stylesheet(html_user_agent_stylesheet(), *url, Origin::UserAgent,
                            std::make_shared<SharedRwLock>(), nullptr);
  }();
  return sheet;
}

}  // namespace brastel_dom::cressa
