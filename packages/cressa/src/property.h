/*
 * Defines the CSS properties once, as two macro lists, and derives from them the PropertyId enum
 * and the registry behind the lookup functions. A name becomes an id through property_from_name,
 * longhands_of expands a shorthand, and property_info and initial_value describe each longhand.
 * Longhands take the lowest ids, so one comparison tells them from shorthands and the id value
 * indexes per-longhand arrays. Group and slot form a second address for a longhand, which
 * group_member turns back into an id.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "cressa/value.h"

namespace cressa {

// Groups of longhands that computed styles share as one struct: an element whose declarations
// touch none of a group's properties shares the group with its parent (inherited groups) or with
// the initial style (reset groups).
enum class Group : std::uint8_t {
  // The first three groups hold the inherited longhands; group_inherited lists them by name, so a
  // new inherited group has to be added there too. Membership comes from the list's group column,
  // not from the property's name: line-height is in InheritedText, top and left in Size, row-gap
  // in Flex, column-count in Grid. Longhands of one shorthand can therefore fall in different
  // groups, as those of font do in Font and InheritedText. Count sizes the group array and must
  // stay last.
  Font, InheritedText, InheritedBox, Box, Size, Margin, Padding, Border, Outline, Background,
  Flex, Grid, Effects, TextDecoration, Animation, Count
};

// How a property's value is read and computed; each grammar is implemented by one value family.
enum class Grammar : std::uint8_t {
  // A row's keyword list and flags complete its grammar: Size serves width with no listed
  // keywords, max-width with "none" and flex-basis with "content". A grammar may also read words
  // of its own. The list of width is empty, yet its initial text "auto" has to parse, so Size must
  // take auto itself. A change to one grammar reaches every row that names it; LengthKeywords, for
  // example, covers margins, offsets, letter-spacing and gaps.
  Keywords, LengthPercentage, LengthKeywords, Number, NumberOrPercentage, Integer,
  IntegerOrAuto, Color, ColorOrAuto, LineHeight, FontSize, FontWeight, FontStyle, FontStretch,
  FontFamily, FontVariations, Display, BorderWidth, CornerRadius, ImageList, ImageOrNone,
  PositionXList, PositionYList, BackgroundSizeList, BackgroundRepeatList, KeywordList,
  ShadowList, Transform, Translate, Rotate, Scale, TransformOrigin, Position, TrackList,
  TrackSizes, GridAreas, GridLine, GridAutoFlow, AspectRatio, Content, ListStyleType, Cursor,
  TextIndent, TextDecorationLine, Alignment, BorderSpacing, TimeList, TimingList,
  IterationList, AnimationNameList, TransitionPropertyList, Size,
};

// Flags of a grammar at one property.
enum GrammarFlag : std::uint8_t {
  // The values are separate bits, so a row can combine them: column-width has kNonNegative |
  // kNoPercent, which is 1 + 2 = 3. Rows where negative values are valid, such as margins and top,
  // leave this bit out. The flags are kept in 8 bits, so a new one takes the next free power of
  // two, up to 128.
  kNonNegative = 1,  // negative values are invalid; math functions clamp at 0
  kNoPercent = 2,    // lengths only
  // Clamping at computation and not at parsing keeps an out-of-range number a valid declaration:
  // opacity 1.5 is accepted and computes to 1.
  kClampUnit = 4,    // numbers are clamped to [0, 1] when computed (opacity)
};

// Whether and how a property animates (CSS Transitions and Animations).
enum class Animation : std::uint8_t { None, Discrete, Interpolable };

// Columns are id, name, group, inherited, grammar, flags, keywords, initial text and animation
// kind. Row order is id order, so inserting or moving a row renumbers ids, and slots within its
// group. Each word in a keyword list must be known to keyword_from_name, or building the registry
// is fatal; each initial text must parse under its row's grammar, or the first initial_value call
// is. Names must be lower-case, since lookups lower the name they are given. The inherited column
// must be the same for all rows of a group.
#define CRESSA_LONGHANDS(X)                                                                              \
  X(FontFamily, "font-family", Font, true, FontFamily, 0, "", "sans-serif", Discrete)                    \
  X(FontSize, "font-size", Font, true, FontSize, 0, "", "medium", Interpolable)                          \
  X(FontWeight, "font-weight", Font, true, FontWeight, 0, "", "normal", Interpolable)                    \
  X(FontStyle, "font-style", Font, true, FontStyle, 0, "", "normal", Discrete)                           \
  X(FontStretch, "font-stretch", Font, true, FontStretch, 0, "", "normal", Interpolable)                 \
  X(FontVariantCaps, "font-variant-caps", Font, true, Keywords, 0,                                       \
    "normal small-caps all-small-caps petite-caps all-petite-caps unicase titling-caps", "normal", Discrete) \
  X(FontVariationSettings, "font-variation-settings", Font, true, FontVariations, 0, "", "normal", Discrete) \
  X(Color, "color", InheritedText, true, Color, 0, "", "black", Interpolable)                            \
  X(LineHeight, "line-height", InheritedText, true, LineHeight, 0, "", "normal", Interpolable)           \
  X(LetterSpacing, "letter-spacing", InheritedText, true, LengthKeywords, 0, "normal", "normal", Interpolable) \
  X(WordSpacing, "word-spacing", InheritedText, true, LengthKeywords, 0, "normal", "normal", Interpolable) \
  X(TextAlign, "text-align", InheritedText, true, Keywords, 0,                                           \
    "start end left right center justify match-parent -moz-center -moz-left -moz-right", "start", Discrete) \
  X(TextIndent, "text-indent", InheritedText, true, TextIndent, 0, "", "0", Interpolable)                \
  X(TextTransform, "text-transform", InheritedText, true, Keywords, 0,                                   \
    "none capitalize uppercase lowercase full-width", "none", Discrete)                                  \
  X(WhiteSpaceCollapse, "white-space-collapse", InheritedText, true, Keywords, 0,                        \
    "collapse preserve preserve-breaks preserve-spaces break-spaces", "collapse", Discrete)              \
  X(TextWrapMode, "text-wrap-mode", InheritedText, true, Keywords, 0, "wrap nowrap", "wrap", Discrete)   \
  X(WordBreak, "word-break", InheritedText, true, Keywords, 0, "normal break-all keep-all break-word", "normal", Discrete) \
  X(OverflowWrap, "overflow-wrap", InheritedText, true, Keywords, 0, "normal break-word anywhere", "normal", Discrete) \
  X(TextRendering, "text-rendering", InheritedText, true, Keywords, 0,                                   \
    "auto optimizespeed optimizelegibility geometricprecision", "auto", Discrete)                       \
  X(Visibility, "visibility", InheritedBox, true, Keywords, 0, "visible hidden collapse", "visible", Discrete) \
  X(Direction, "direction", InheritedBox, true, Keywords, 0, "ltr rtl", "ltr", None)                     \
  X(Cursor, "cursor", InheritedBox, true, Cursor, 0, "", "auto", Discrete)                               \
  X(PointerEvents, "pointer-events", InheritedBox, true, Keywords, 0,                                    \
    "auto none visiblepainted visiblefill visiblestroke visible painted fill stroke all", "auto", Discrete) \
  X(ImageRendering, "image-rendering", InheritedBox, true, Keywords, 0,                                  \
    "auto smooth high-quality crisp-edges pixelated optimizespeed optimizequality", "auto", Discrete)    \
  X(CaretColor, "caret-color", InheritedBox, true, ColorOrAuto, 0, "auto", "auto", Interpolable)         \
  X(ListStyleType, "list-style-type", InheritedBox, true, ListStyleType, 0, "", "disc", Discrete)        \
  X(ListStylePosition, "list-style-position", InheritedBox, true, Keywords, 0, "outside inside", "outside", Discrete) \
  X(ListStyleImage, "list-style-image", InheritedBox, true, ImageOrNone, 0, "", "none", Discrete)        \
  X(BorderCollapse, "border-collapse", InheritedBox, true, Keywords, 0, "separate collapse", "separate", Discrete) \
  X(BorderSpacing, "border-spacing", InheritedBox, true, BorderSpacing, 0, "", "0", Interpolable)        \
  X(CaptionSide, "caption-side", InheritedBox, true, Keywords, 0, "top bottom", "top", Discrete)        \
  X(Display, "display", Box, false, Display, 0, "", "inline", Discrete)                                  \
  X(Position, "position", Box, false, Keywords, 0, "static relative absolute fixed sticky", "static", Discrete) \
  X(Float, "float", Box, false, Keywords, 0, "none left right", "none", Discrete)                        \
  X(Clear, "clear", Box, false, Keywords, 0, "none left right both", "none", Discrete)                   \
  X(ZIndex, "z-index", Box, false, IntegerOrAuto, 0, "auto", "auto", Interpolable)                       \
  X(OverflowX, "overflow-x", Box, false, Keywords, 0, "visible hidden clip scroll auto", "visible", Discrete) \
  X(OverflowY, "overflow-y", Box, false, Keywords, 0, "visible hidden clip scroll auto", "visible", Discrete) \
  X(BoxSizing, "box-sizing", Box, false, Keywords, 0, "content-box border-box", "content-box", Discrete) \
  X(VerticalAlign, "vertical-align", Box, false, LengthKeywords, 0,                                      \
    "baseline sub super text-top text-bottom middle top bottom", "baseline", Interpolable)               \
  X(UnicodeBidi, "unicode-bidi", Box, false, Keywords, 0,                                                \
    "normal embed isolate bidi-override isolate-override plaintext", "normal", None)                     \
  X(Appearance, "appearance", Box, false, Keywords, 0,                                                   \
    "none auto menulist textfield button checkbox radio searchfield", "auto", Discrete)                  \
  X(UserSelect, "user-select", Box, false, Keywords, 0, "auto text none contain all", "auto", Discrete)  \
  X(Resize, "resize", Box, false, Keywords, 0, "none both horizontal vertical", "none", Discrete)        \
  X(TableLayout, "table-layout", Box, false, Keywords, 0, "auto fixed", "auto", Discrete)                \
  X(TextOverflow, "text-overflow", Box, false, Keywords, 0, "clip ellipsis", "clip", Discrete)           \
  X(Content, "content", Box, false, Content, 0, "", "normal", Discrete)                                  \
  X(Width, "width", Size, false, Size, kNonNegative, "", "auto", Interpolable)                           \
  X(Height, "height", Size, false, Size, kNonNegative, "", "auto", Interpolable)                         \
  X(MinWidth, "min-width", Size, false, Size, kNonNegative, "", "auto", Interpolable)                    \
  X(MinHeight, "min-height", Size, false, Size, kNonNegative, "", "auto", Interpolable)                  \
  X(MaxWidth, "max-width", Size, false, Size, kNonNegative, "none", "none", Interpolable)                \
  X(MaxHeight, "max-height", Size, false, Size, kNonNegative, "none", "none", Interpolable)              \
  X(AspectRatio, "aspect-ratio", Size, false, AspectRatio, 0, "", "auto", Discrete)                      \
  X(Top, "top", Size, false, LengthKeywords, 0, "auto", "auto", Interpolable)                            \
  X(Right, "right", Size, false, LengthKeywords, 0, "auto", "auto", Interpolable)                        \
  X(Bottom, "bottom", Size, false, LengthKeywords, 0, "auto", "auto", Interpolable)                      \
  X(Left, "left", Size, false, LengthKeywords, 0, "auto", "auto", Interpolable)                          \
  X(MarginTop, "margin-top", Margin, false, LengthKeywords, 0, "auto", "0", Interpolable)                \
  X(MarginRight, "margin-right", Margin, false, LengthKeywords, 0, "auto", "0", Interpolable)            \
  X(MarginBottom, "margin-bottom", Margin, false, LengthKeywords, 0, "auto", "0", Interpolable)          \
  X(MarginLeft, "margin-left", Margin, false, LengthKeywords, 0, "auto", "0", Interpolable)              \
  X(PaddingTop, "padding-top", Padding, false, LengthPercentage, kNonNegative, "", "0", Interpolable)    \
  X(PaddingRight, "padding-right", Padding, false, LengthPercentage, kNonNegative, "", "0", Interpolable) \
  X(PaddingBottom, "padding-bottom", Padding, false, LengthPercentage, kNonNegative, "", "0", Interpolable) \
  X(PaddingLeft, "padding-left", Padding, false, LengthPercentage, kNonNegative, "", "0", Interpolable)  \
  X(BorderTopWidth, "border-top-width", Border, false, BorderWidth, 0, "", "medium", Interpolable)       \
  X(BorderRightWidth, "border-right-width", Border, false, BorderWidth, 0, "", "medium", Interpolable)   \
  X(BorderBottomWidth, "border-bottom-width", Border, false, BorderWidth, 0, "", "medium", Interpolable) \
  X(BorderLeftWidth, "border-left-width", Border, false, BorderWidth, 0, "", "medium", Interpolable)     \
  X(BorderTopStyle, "border-top-style", Border, false, Keywords, 0, kBorderStyles, "none", Discrete)     \
  X(BorderRightStyle, "border-right-style", Border, false, Keywords, 0, kBorderStyles, "none", Discrete) \
  X(BorderBottomStyle, "border-bottom-style", Border, false, Keywords, 0, kBorderStyles, "none", Discrete) \
  X(BorderLeftStyle, "border-left-style", Border, false, Keywords, 0, kBorderStyles, "none", Discrete)   \
  X(BorderTopColor, "border-top-color", Border, false, Color, 0, "", "currentcolor", Interpolable)       \
  X(BorderRightColor, "border-right-color", Border, false, Color, 0, "", "currentcolor", Interpolable)   \
  X(BorderBottomColor, "border-bottom-color", Border, false, Color, 0, "", "currentcolor", Interpolable) \
  X(BorderLeftColor, "border-left-color", Border, false, Color, 0, "", "currentcolor", Interpolable)     \
  X(BorderTopLeftRadius, "border-top-left-radius", Border, false, CornerRadius, kNonNegative, "", "0", Interpolable) \
  X(BorderTopRightRadius, "border-top-right-radius", Border, false, CornerRadius, kNonNegative, "", "0", Interpolable) \
  X(BorderBottomRightRadius, "border-bottom-right-radius", Border, false, CornerRadius, kNonNegative, "", "0", Interpolable) \
  X(BorderBottomLeftRadius, "border-bottom-left-radius", Border, false, CornerRadius, kNonNegative, "", "0", Interpolable) \
  X(OutlineWidth, "outline-width", Outline, false, BorderWidth, 0, "", "medium", Interpolable)           \
  X(OutlineStyle, "outline-style", Outline, false, Keywords, 0, "auto none hidden dotted dashed solid double groove ridge inset outset", "none", Discrete) \
  X(OutlineColor, "outline-color", Outline, false, Color, 0, "", "currentcolor", Interpolable)           \
  X(OutlineOffset, "outline-offset", Outline, false, LengthPercentage, kNoPercent, "", "0", Interpolable) \
  X(BackgroundColor, "background-color", Background, false, Color, 0, "", "transparent", Interpolable)   \
  X(BackgroundImage, "background-image", Background, false, ImageList, 0, "", "none", Discrete)          \
  X(BackgroundPositionX, "background-position-x", Background, false, PositionXList, 0, "", "0%", Interpolable) \
  X(BackgroundPositionY, "background-position-y", Background, false, PositionYList, 0, "", "0%", Interpolable) \
  X(BackgroundSize, "background-size", Background, false, BackgroundSizeList, 0, "", "auto", Interpolable) \
  X(BackgroundRepeat, "background-repeat", Background, false, BackgroundRepeatList, 0, "", "repeat", Discrete) \
  X(BackgroundClip, "background-clip", Background, false, KeywordList, 0, "border-box padding-box content-box text", "border-box", Discrete) \
  X(BackgroundOrigin, "background-origin", Background, false, KeywordList, 0, "padding-box border-box content-box", "padding-box", Discrete) \
  X(BackgroundAttachment, "background-attachment", Background, false, KeywordList, 0, "scroll fixed local", "scroll", Discrete) \
  X(FlexDirection, "flex-direction", Flex, false, Keywords, 0, "row row-reverse column column-reverse", "row", Discrete) \
  X(FlexWrap, "flex-wrap", Flex, false, Keywords, 0, "nowrap wrap wrap-reverse", "nowrap", Discrete)     \
  X(FlexGrow, "flex-grow", Flex, false, Number, kNonNegative, "", "0", Interpolable)                     \
  X(FlexShrink, "flex-shrink", Flex, false, Number, kNonNegative, "", "1", Interpolable)                 \
  X(FlexBasis, "flex-basis", Flex, false, Size, kNonNegative, "content", "auto", Interpolable)           \
  X(Order, "order", Flex, false, Integer, 0, "", "0", Interpolable)                                      \
  X(AlignItems, "align-items", Flex, false, Alignment, 0,                                                \
    "normal stretch baseline center start end self-start self-end flex-start flex-end left right", "normal", Discrete) \
  X(AlignSelf, "align-self", Flex, false, Alignment, 0,                                                  \
    "auto normal stretch baseline center start end self-start self-end flex-start flex-end left right", "auto", Discrete) \
  X(AlignContent, "align-content", Flex, false, Alignment, 0, kContentAlign, "normal", Discrete)         \
  X(JustifyItems, "justify-items", Flex, false, Alignment, 0,                                            \
    "legacy normal stretch baseline center start end self-start self-end flex-start flex-end left right", "legacy", Discrete) \
  X(JustifySelf, "justify-self", Flex, false, Alignment, 0,                                              \
    "auto normal stretch baseline center start end self-start self-end flex-start flex-end left right", "auto", Discrete) \
  X(JustifyContent, "justify-content", Flex, false, Alignment, 0, kContentAlign, "normal", Discrete)     \
  X(RowGap, "row-gap", Flex, false, LengthKeywords, kNonNegative, "normal", "normal", Interpolable)      \
  X(ColumnGap, "column-gap", Flex, false, LengthKeywords, kNonNegative, "normal", "normal", Interpolable) \
  X(GridTemplateRows, "grid-template-rows", Grid, false, TrackList, 0, "", "none", Discrete)             \
  X(GridTemplateColumns, "grid-template-columns", Grid, false, TrackList, 0, "", "none", Discrete)       \
  X(GridTemplateAreas, "grid-template-areas", Grid, false, GridAreas, 0, "", "none", Discrete)           \
  X(GridAutoRows, "grid-auto-rows", Grid, false, TrackSizes, 0, "", "auto", Discrete)                    \
  X(GridAutoColumns, "grid-auto-columns", Grid, false, TrackSizes, 0, "", "auto", Discrete)              \
  X(GridAutoFlow, "grid-auto-flow", Grid, false, GridAutoFlow, 0, "", "row", Discrete)                   \
  X(GridRowStart, "grid-row-start", Grid, false, GridLine, 0, "", "auto", Discrete)                      \
  X(GridRowEnd, "grid-row-end", Grid, false, GridLine, 0, "", "auto", Discrete)                          \
  X(GridColumnStart, "grid-column-start", Grid, false, GridLine, 0, "", "auto", Discrete)                \
  X(GridColumnEnd, "grid-column-end", Grid, false, GridLine, 0, "", "auto", Discrete)                    \
  X(ColumnCount, "column-count", Grid, false, IntegerOrAuto, kNonNegative, "auto", "auto", Interpolable) \
  X(ColumnWidth, "column-width", Grid, false, LengthKeywords, kNonNegative | kNoPercent, "auto", "auto", Interpolable) \
  X(ColumnSpan, "column-span", Grid, false, Keywords, 0, "none all", "none", Discrete)                   \
  X(Opacity, "opacity", Effects, false, NumberOrPercentage, kClampUnit, "", "1", Interpolable)           \
  X(BoxShadow, "box-shadow", Effects, false, ShadowList, 0, "", "none", Interpolable)                    \
  X(Transform, "transform", Effects, false, Transform, 0, "", "none", Discrete)                          \
  X(Translate, "translate", Effects, false, Translate, 0, "", "none", Interpolable)                      \
  X(Rotate, "rotate", Effects, false, Rotate, 0, "", "none", Discrete)                                   \
  X(Scale, "scale", Effects, false, Scale, 0, "", "none", Interpolable)                                  \
  X(TransformOrigin, "transform-origin", Effects, false, TransformOrigin, 0, "", "50% 50%", Interpolable) \
  X(ObjectFit, "object-fit", Effects, false, Keywords, 0, "fill contain cover none scale-down", "fill", Discrete) \
  X(ObjectPosition, "object-position", Effects, false, Position, 0, "", "50% 50%", Interpolable)         \
  X(TextDecorationLine, "text-decoration-line", TextDecoration, false, TextDecorationLine, 0, "", "none", Discrete) \
  X(TextDecorationStyle, "text-decoration-style", TextDecoration, false, Keywords, 0, "solid double dotted dashed wavy", "solid", Discrete) \
  X(TextDecorationColor, "text-decoration-color", TextDecoration, false, Color, 0, "", "currentcolor", Interpolable) \
  X(AnimationName, "animation-name", Animation, false, AnimationNameList, 0, "", "none", None)           \
  X(AnimationDuration, "animation-duration", Animation, false, TimeList, kNonNegative, "", "0s", None)   \
  X(AnimationTimingFunction, "animation-timing-function", Animation, false, TimingList, 0, "", "ease", None) \
  X(AnimationIterationCount, "animation-iteration-count", Animation, false, IterationList, 0, "", "1", None) \
  X(AnimationDirection, "animation-direction", Animation, false, KeywordList, 0, "normal reverse alternate alternate-reverse", "normal", None) \
  X(AnimationFillMode, "animation-fill-mode", Animation, false, KeywordList, 0, "none forwards backwards both", "none", None) \
  X(AnimationDelay, "animation-delay", Animation, false, TimeList, 0, "", "0s", None)                    \
  X(AnimationPlayState, "animation-play-state", Animation, false, KeywordList, 0, "running paused", "running", None) \
  X(TransitionProperty, "transition-property", Animation, false, TransitionPropertyList, 0, "", "all", None) \
  X(TransitionDuration, "transition-duration", Animation, false, TimeList, kNonNegative, "", "0s", None) \
  X(TransitionTimingFunction, "transition-timing-function", Animation, false, TimingList, 0, "", "ease", None) \
  X(TransitionDelay, "transition-delay", Animation, false, TimeList, 0, "", "0s", None)

// Columns are the id without its Shorthand suffix, and the name. A row adds only an id and a name;
// the longhands come from shorthand_table, which needs a matching row. Shorthands overlap, so a
// longhand has no single owner: text-wrap-mode belongs to both white-space and text-wrap. Legacy
// aliases such as grid-gap are not listed, because they give the id of an existing property
// instead of one of their own.
#define CRESSA_SHORTHANDS(X)                                                          \
  X(Margin, "margin") X(Padding, "padding") X(Inset, "inset")                         \
  X(BorderWidth, "border-width") X(BorderStyle, "border-style")                       \
  X(BorderColor, "border-color") X(BorderTop, "border-top") X(BorderRight, "border-right") \
  X(BorderBottom, "border-bottom") X(BorderLeft, "border-left") X(Border, "border")   \
  X(BorderRadius, "border-radius") X(Outline, "outline") X(Background, "background")  \
  X(BackgroundPosition, "background-position") X(Font, "font") X(FontVariant, "font-variant") \
  X(Flex, "flex") X(FlexFlow, "flex-flow") X(Gap, "gap") X(GridRow, "grid-row") X(GridColumn, "grid-column") \
  X(GridArea, "grid-area") X(GridTemplate, "grid-template") X(Overflow, "overflow")   \
  X(PlaceItems, "place-items") X(PlaceContent, "place-content") X(PlaceSelf, "place-self") \
  X(Transition, "transition") X(Animation, "animation") X(ListStyle, "list-style")   \
  X(TextDecoration, "text-decoration") X(WhiteSpace, "white-space") X(TextWrap, "text-wrap") \
  X(Columns, "columns")

// Stands after the list that uses it, which works because the preprocessor looks the name up when
// the list is expanded, not when it is defined. It must remain defined wherever PropertyInfo rows
// are built. outline-style spells its list out, since it takes these ten words and auto as well.
#define kBorderStyles "none hidden dotted dashed solid double groove ridge inset outset"
// Shared by align-content and justify-content, which distribute space and so take the three space-
// words. The items and self properties have lists of their own, with self-start and self-end
// instead. Only membership is tested by accepts_keyword, so the order of the words has no effect
// there.
#define kContentAlign \
  "normal baseline space-between space-around space-evenly stretch center start end flex-start flex-end left right"

// Values run without gaps: font-family is 0, font-size 1, and so on up to LonghandCount, which
// takes a value of its own. The first shorthand, margin, is therefore LonghandCount + 1, and Count
// is one past the last shorthand. The two markers are not properties: property_name gives an empty
// view for both and longhands_of an empty span. Values change when rows are added or moved, so
// they are no stable form for saved data.
enum class PropertyId : std::uint16_t {
// Keeps the first column and lets the variadic part swallow the other eight, so a new column in
// the list needs no change here, unlike in build().
#define CRESSA_LONGHAND_ID(id, ...) id,
  CRESSA_LONGHANDS(CRESSA_LONGHAND_ID)
#undef CRESSA_LONGHAND_ID
      LonghandCount,
#define CRESSA_SHORTHAND_ID(id, name) id##Shorthand,
  // Must come after the longhands: is_longhand and the arrays sized by kLonghandCount depend on
  // that order.
  CRESSA_SHORTHANDS(CRESSA_SHORTHAND_ID)
#undef CRESSA_SHORTHAND_ID
      Count
};

// Follows the list by itself, so arrays sized by it grow with a new row. Valid longhand indexes
// are 0 to kLonghandCount - 1.
inline constexpr std::size_t kLonghandCount = static_cast<std::size_t>(PropertyId::LonghandCount);

// One comparison is enough because longhands come first in the enum: font-family, with value 0,
// gives true, while LonghandCount, every shorthand and Count give false.
[[nodiscard]] constexpr bool is_longhand(PropertyId id) { return id < PropertyId::LonghandCount; }
// Makes no check. A longhand's index fits arrays of kLonghandCount entries; a shorthand's lies
// above that and needs an array sized by Count, such as the registry's names.
[[nodiscard]] constexpr std::size_t index_of(PropertyId id) { return static_cast<std::size_t>(id); }

// One row of CRESSA_LONGHANDS plus the derived slot. It is filled by position in build(), so a
// field added or moved here needs the same change in that macro. The string views refer to string
// literals, so copies of the struct stay valid as long as the program runs.
struct PropertyInfo {
  // Equal to the row's index in the registry. Given a longhand, longhands_of returns a one-element
  // span over this very field.
  PropertyId id;
  std::string_view name;
  Group group;
  // Equals group_inherited(group) for every row. Structs are shared per group, so a group that
  // mixed inherited and reset longhands would have no single source to share from.
  bool inherited;
  Grammar grammar;
  std::uint8_t flags;
  // Split once into the registry's keyword vectors, which accepts_keyword searches. Empty means no
  // listed keywords, not that the grammar takes none.
  std::string_view keywords;  // the keywords the grammar accepts, space-separated
  // Kept as text until the first initial_value call parses and computes the texts of all
  // longhands. A text that does not parse is thus found there and not when the registry is built.
  std::string_view initial_text;
  // None is used for direction, unicode-bidi and the animation- and transition- longhands, which
  // CSS excludes from animation.
  Animation animation;
  // Counted in list order while the registry is built: in InheritedText, color is 0 and
  // line-height 1. group_member(group, slot) gives the id back.
  std::uint8_t slot;  // index inside its group
};

// For longhands only: a shorthand, LonghandCount or Count is a fatal error. Callers holding a
// shorthand go through longhands_of first.
[[nodiscard]] const PropertyInfo& property_info(PropertyId id);
// Works for longhands and shorthands alike; a value that is no property gives an empty view
// instead of an error. An alias is never returned, so grid-gap read by property_from_name comes
// back as gap.
[[nodiscard]] std::string_view property_name(PropertyId id);
// Looks a property up by name (ASCII case-insensitive), including the legacy aliases.
[[nodiscard]] std::optional<PropertyId> property_from_name(std::string_view name);
// Longhands of a shorthand, in canonical order; a longhand gives itself.
[[nodiscard]] std::span<const PropertyId> longhands_of(PropertyId id);
// The initial value of a longhand, computed.
[[nodiscard]] const Value& initial_value(PropertyId id);
// Number of longhands of a group, and the longhand at a slot of a group.
[[nodiscard]] std::size_t group_size(Group g);
// The slot must be below group_size(g). Counting it from 0 to group_size(g) - 1 visits each
// longhand of the group once, in list order; Font starts with font-family and has
// font-variation-settings at slot 6.
[[nodiscard]] PropertyId group_member(Group g, std::size_t slot);
// Tells which of the two sharing rules applies: true for a group shared with the parent, false for
// one shared with the initial style.
[[nodiscard]] bool group_inherited(Group g);
// Whether a keyword is in the keyword list of a property.
[[nodiscard]] bool accepts_keyword(PropertyId id, Keyword k);

}  // namespace cressa
