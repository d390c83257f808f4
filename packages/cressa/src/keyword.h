/*
 * Keeps one list of CSS keywords from which both the enum and the table of texts are generated, so
 * the two cannot drift apart. The list is a macro that takes another macro: a user defines one
 * with an id and a text parameter, passes it in, and undefines it afterwards. The enum below takes
 * the ids, and the name table in keyword.cpp takes the texts in the same order, which lets an
 * enumerator serve directly as an index into that table. A new keyword therefore needs just one
 * new entry in the list.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace cressa {

// Every CSS keyword a property of the engine accepts. The names are the CSS texts.
#define CRESSA_KEYWORDS(X)                                                                     \
  X(Auto, "auto") X(None, "none") X(Normal, "normal") X(Inherit, "inherit")                    \
  X(Initial, "initial") X(Unset, "unset") X(Revert, "revert") X(RevertLayer, "revert-layer")   \
  X(Block, "block") X(Inline, "inline") X(RunIn, "run-in") X(Flow, "flow")                     \
  X(FlowRoot, "flow-root") X(Flex, "flex") X(Grid, "grid") X(Table, "table")                   \
  X(ListItem, "list-item") X(Contents, "contents") X(InlineBlock, "inline-block")              \
  X(InlineFlex, "inline-flex") X(InlineGrid, "inline-grid") X(InlineTable, "inline-table")     \
  X(TableRowGroup, "table-row-group") X(TableHeaderGroup, "table-header-group")                \
  X(TableFooterGroup, "table-footer-group") X(TableRow, "table-row") X(TableCell, "table-cell")\
  X(TableColumnGroup, "table-column-group") X(TableColumn, "table-column")                     \
  X(TableCaption, "table-caption") X(Static, "static") X(Relative, "relative")                 \
  X(Absolute, "absolute") X(Fixed, "fixed") X(Sticky, "sticky") X(Left, "left")                \
  X(Right, "right") X(Top, "top") X(Bottom, "bottom") X(Center, "center") X(Both, "both")      \
  X(Visible, "visible") X(Hidden, "hidden") X(Collapse, "collapse") X(Clip, "clip")            \
  X(Scroll, "scroll") X(ContentBox, "content-box") X(BorderBox, "border-box")                  \
  X(PaddingBox, "padding-box") X(Solid, "solid") X(Dotted, "dotted") X(Dashed, "dashed")       \
  X(Double, "double") X(Groove, "groove") X(Ridge, "ridge") X(Inset, "inset")                  \
  X(Outset, "outset") X(Thin, "thin") X(Medium, "medium") X(Thick, "thick")                    \
  X(Row, "row") X(RowReverse, "row-reverse") X(Column, "column")                               \
  X(ColumnReverse, "column-reverse") X(Nowrap, "nowrap") X(Wrap, "wrap")                       \
  X(WrapReverse, "wrap-reverse") X(Start, "start") X(End, "end") X(FlexStart, "flex-start")    \
  X(FlexEnd, "flex-end") X(SelfStart, "self-start") X(SelfEnd, "self-end")                     \
  X(Baseline, "baseline") X(FirstBaseline, "first baseline") X(LastBaseline, "last baseline")  \
  X(Stretch, "stretch") X(SpaceBetween, "space-between") X(SpaceAround, "space-around")        \
  X(SpaceEvenly, "space-evenly") X(Safe, "safe") X(Unsafe, "unsafe") X(Legacy, "legacy")       \
  X(Justify, "justify") X(MatchParent, "match-parent") X(MozCenter, "-moz-center")             \
  X(MozLeft, "-moz-left") X(MozRight, "-moz-right") X(Ltr, "ltr") X(Rtl, "rtl")                \
  X(Embed, "embed") X(Isolate, "isolate") X(BidiOverride, "bidi-override")                     \
  X(IsolateOverride, "isolate-override") X(Plaintext, "plaintext")                             \
  X(MinContent, "min-content") X(MaxContent, "max-content") X(FitContent, "fit-content")       \
  X(WebkitFillAvailable, "-webkit-fill-available") X(Content, "content")                       \
  X(Dense, "dense") X(Span, "span") X(Italic, "italic") X(Oblique, "oblique") X(Bold, "bold")  \
  X(Bolder, "bolder") X(Lighter, "lighter") X(UltraCondensed, "ultra-condensed")               \
  X(ExtraCondensed, "extra-condensed") X(Condensed, "condensed")                               \
  X(SemiCondensed, "semi-condensed") X(SemiExpanded, "semi-expanded") X(Expanded, "expanded")  \
  X(ExtraExpanded, "extra-expanded") X(UltraExpanded, "ultra-expanded")                        \
  X(XxSmall, "xx-small") X(XSmall, "x-small") X(Small, "small") X(Large, "large")              \
  X(XLarge, "x-large") X(XxLarge, "xx-large") X(XxxLarge, "xxx-large") X(Larger, "larger")     \
  X(Smaller, "smaller") X(Serif, "serif") X(SansSerif, "sans-serif") X(Monospace, "monospace") \
  X(Cursive, "cursive") X(Fantasy, "fantasy") X(SystemUi, "system-ui") X(Math, "math")         \
  X(UiSerif, "ui-serif") X(UiSansSerif, "ui-sans-serif") X(UiMonospace, "ui-monospace")        \
  X(UiRounded, "ui-rounded") X(Preserve, "preserve") X(PreserveBreaks, "preserve-breaks")      \
  X(PreserveSpaces, "preserve-spaces") X(BreakSpaces, "break-spaces") X(Pre, "pre")            \
  X(PreWrap, "pre-wrap") X(PreLine, "pre-line") X(Capitalize, "capitalize")                    \
  X(Uppercase, "uppercase") X(Lowercase, "lowercase") X(FullWidth, "full-width")               \
  X(BreakAll, "break-all") X(KeepAll, "keep-all") X(BreakWord, "break-word")                   \
  X(Anywhere, "anywhere") X(OptimizeSpeed, "optimizespeed")                                    \
  X(OptimizeLegibility, "optimizelegibility") X(OptimizeQuality, "optimizequality") X(GeometricPrecision, "geometricprecision")      \
  X(Ellipsis, "ellipsis") X(Underline, "underline") X(Overline, "overline")                    \
  X(LineThrough, "line-through") X(Blink, "blink") X(Wavy, "wavy") X(FromFont, "from-font")    \
  X(Hanging, "hanging") X(EachLine, "each-line") X(Disc, "disc") X(Circle, "circle")           \
  X(Square, "square") X(Decimal, "decimal") X(DecimalLeadingZero, "decimal-leading-zero")      \
  X(LowerRoman, "lower-roman") X(UpperRoman, "upper-roman") X(LowerAlpha, "lower-alpha")       \
  X(UpperAlpha, "upper-alpha") X(LowerLatin, "lower-latin") X(UpperLatin, "upper-latin")       \
  X(LowerGreek, "lower-greek") X(DisclosureOpen, "disclosure-open")                            \
  X(DisclosureClosed, "disclosure-closed") X(Outside, "outside") X(Inside, "inside")           \
  X(Cover, "cover") X(Contain, "contain") X(Fill, "fill") X(ScaleDown, "scale-down")           \
  X(Repeat, "repeat") X(RepeatX, "repeat-x") X(RepeatY, "repeat-y") X(NoRepeat, "no-repeat")   \
  X(Space, "space") X(Round, "round") X(Local, "local") X(Text, "text") X(Pixelated, "pixelated")\
  X(CrispEdges, "crisp-edges") X(Smooth, "smooth") X(HighQuality, "high-quality")              \
  X(Default, "default") X(ContextMenu, "context-menu") X(Help, "help") X(Pointer, "pointer")   \
  X(Progress, "progress") X(Wait, "wait") X(Cell, "cell") X(Crosshair, "crosshair")            \
  X(VerticalText, "vertical-text") X(Alias, "alias") X(Copy, "copy") X(Move, "move")           \
  X(NoDrop, "no-drop") X(NotAllowed, "not-allowed") X(Grab, "grab") X(Grabbing, "grabbing")    \
  X(EResize, "e-resize") X(NResize, "n-resize") X(NeResize, "ne-resize")                       \
  X(NwResize, "nw-resize") X(SResize, "s-resize") X(SeResize, "se-resize")                     \
  X(SwResize, "sw-resize") X(WResize, "w-resize") X(EwResize, "ew-resize")                     \
  X(NsResize, "ns-resize") X(NeswResize, "nesw-resize") X(NwseResize, "nwse-resize")           \
  X(ColResize, "col-resize") X(RowResize, "row-resize") X(AllScroll, "all-scroll")             \
  X(ZoomIn, "zoom-in") X(ZoomOut, "zoom-out") X(All, "all") X(Infinite, "infinite")            \
  X(Reverse, "reverse") X(Alternate, "alternate") X(AlternateReverse, "alternate-reverse")     \
  X(SmallCaps, "small-caps") X(AllSmallCaps, "all-small-caps") X(PetiteCaps, "petite-caps")   \
  X(AllPetiteCaps, "all-petite-caps") X(Unicase, "unicase") X(TitlingCaps, "titling-caps")   \
  X(Forwards, "forwards") X(Backwards, "backwards") X(Running, "running") X(Paused, "paused")   \
  X(Linear, "linear") X(Ease, "ease") X(EaseIn, "ease-in") X(EaseOut, "ease-out")              \
  X(EaseInOut, "ease-in-out") X(StepStart, "step-start") X(StepEnd, "step-end")                \
  X(JumpStart, "jump-start") X(JumpEnd, "jump-end") X(JumpNone, "jump-none")                   \
  X(JumpBoth, "jump-both") X(Separate, "separate") X(Float, "float") X(Avoid, "avoid")         \
  X(Horizontal, "horizontal") X(Vertical, "vertical") X(Menulist, "menulist")                  \
  X(Textfield, "textfield") X(Button, "button") X(Checkbox, "checkbox") X(Radio, "radio")      \
  X(Searchfield, "searchfield") X(VisiblePainted, "visiblepainted")                            \
  X(VisibleFill, "visiblefill") X(VisibleStroke, "visiblestroke") X(Painted, "painted")        \
  X(Stroke, "stroke") X(Sub, "sub") X(Super, "super") X(TextTop, "text-top")                   \
  X(TextBottom, "text-bottom") X(Middle, "middle") X(Subgrid, "subgrid") X(Masonry, "masonry") \
  X(AutoFill, "auto-fill") X(AutoFit, "auto-fit") X(Manual, "manual") X(Light, "light")        \
  X(Dark, "dark") X(Only, "only") X(Balance, "balance") X(Pretty, "pretty")                    \
  X(Transparent, "transparent") X(CurrentColor, "currentcolor") X(Ratio, "ratio")              \
  X(OpenQuote, "open-quote") X(CloseQuote, "close-quote") X(NoOpenQuote, "no-open-quote")      \
  X(NoCloseQuote, "no-close-quote") X(Mixed, "mixed") X(Upright, "upright")                    \
  X(Sideways, "sideways") X(HorizontalTb, "horizontal-tb") X(VerticalRl, "vertical-rl")        \
  X(VerticalLr, "vertical-lr") X(Swap, "swap") X(Fallback, "fallback") X(Optional, "optional") \
  X(ClosestSide, "closest-side") X(FarthestSide, "farthest-side")                             \
  X(ClosestCorner, "closest-corner") X(FarthestCorner, "farthest-corner") X(Ellipse, "ellipse")

// Values start at 0 and follow the list: Auto is 0, None is 1, Normal is 2, and so on. The list
// has more than 256 entries, so an 8-bit underlying type would be too small. Count comes last and
// equals the number of keywords; it sizes the name table and is not a keyword itself, so it must
// stay behind the expansion. Inserting or moving an entry renumbers those after it, so a number is
// meaningful only together with the list it was built from, and code using the enum has to be
// rebuilt.
enum class Keyword : std::uint16_t {
// Keeps the identifier and drops the text, so X(RunIn, "run-in") becomes the enumerator RunIn. The
// comma belongs to the expansion, as the entries of the list are separated by spaces alone; the
// last one, after Ellipse, is what lets Count follow. Two entries with the same id fail to compile
// here. Two entries with the same text would compile, but the lookup map keeps the first it is
// given, so the second could never be found by name.
#define CRESSA_KEYWORD_ENUM(id, text) id,
  // Entries must spell their text in lower case, because the lookup lowers its input and then
  // compares exactly: "currentColor" is found through "currentcolor", and an entry written with a
  // capital would never be found. A text longer than 40 characters would be out of reach too, as
  // the lookup refuses such names. Within the list, each line but the last ends in a backslash
  // that joins it to the next, so a line comment placed there would swallow the entries that
  // follow it.
  CRESSA_KEYWORDS(CRESSA_KEYWORD_ENUM)
#undef CRESSA_KEYWORD_ENUM
      Count
};

// Gives the text exactly as the list spells it, so RevertLayer, which has the value 7, yields
// "revert-layer". The view refers to a string literal and stays valid for the whole run of the
// program, so callers need not copy it. Count, or a number cast to the enum from beyond the list,
// yields an empty view instead of reading past the table. For the single-word entries, passing the
// result to keyword_from_name leads back to the same keyword.
[[nodiscard]] std::string_view keyword_name(Keyword k);
// Looks a keyword up by name, ignoring ASCII case. Two-word keywords ("last baseline") are not
// found here; their parsers build them.
[[nodiscard]] std::optional<Keyword> keyword_from_name(std::string_view name);

}  // namespace cressa
