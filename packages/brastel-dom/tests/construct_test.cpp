// Layout-tree construction through resolve: inline roots and their embedded boxes, anonymous
// blocks, pseudo-elements, list markers, form-control state, the text of inline layouts and the
// inline-SVG serialisation.

#include <gtest/gtest.h>

#include <mutex>

#include "brastel_dom/layout/construct.h"
#include "brastel_dom/layout/inline_svg.h"
#include "brastel_dom/layout/list.h"
#include "brastel_dom/net/svg_parse.h"
#include "brastel_dom/util/atoms.h"
#include "kestrin_common/utf8.h"
#include "laid_out.h"

namespace brastel_dom {
namespace {

using namespace brastel_dom::testing;
using node::NodeFlags;

// Returns a copy, and an empty list both for a node with no list set and for one whose list is
// empty. A test that must tell these apart reads `layout_children` itself.
std::vector<NodeId> layout_children(const Laid& laid, NodeId id) {
  return laid.doc->node(id).layout_children.get().value_or(std::vector<NodeId>{});
}

// Null for a node that is not an element and for an element without an inline layout. The element
// owns the layout, so ask again after a resolve instead of keeping the pointer.
const text::TextLayout* text_layout(const Laid& laid, NodeId id) {
  const node::ElementData* element = laid.doc->node(id).element_data();
  return element ? element->inline_layout_data.get() : nullptr;
}

// "kind:text" for each layout child: anonymous blocks with the text they wrap, elements by id.
std::string describe_children(const Laid& laid, NodeId id) {
  std::string out;
  for (const NodeId child : layout_children(laid, id)) {
    const node::Node& node = laid.doc->node(child);
    if (!out.empty()) out += ' ';
    if (node.flags.contains(NodeFlags::IS_ANONYMOUS)) {
      out += "anon(" + node.text_content() + ")";
      // Elements wrapped by an anonymous block are appended by id, which shows that they are its
      // children and not layout children of the container. Their text is already part of the
      // parentheses.
      for (const NodeId wrapped : node.children) {
        if (laid.doc->node(wrapped).is_element()) out += "+" + std::string(laid.doc->node(wrapped).attr(atoms::id).value_or("?"));
      }
    } else {
      out += std::string(node.attr(atoms::id).value_or("?"));
    }
  }
  return out;
}

// Checks the two things construction decides for a container: whether it is an inline root, and
// which boxes become its layout children. Each case looks at the element with id `d`.
TEST(LayoutConstruction, LayoutChildrenFollowTheContent) {
  struct Case {
    const char* html;
    bool inline_root;
    // In the notation of describe_children. For an inline root an empty string means text only;
    // text of its own never shows up here as a child.
    const char* children;
  };
  // As an example, `a <span id=s>s</span><p id=p>y</p>` has a block beside inline content, so the
  // text and the span share one anonymous block: `anon(a s)` for the text, `+s` for the wrapped
  // span, then `p`.
  const Case cases[] = {
      // All inline: an inline root whose layout children are only its atomic boxes.
      {"<div id=d>  <span>s</span>x</div>", true, ""},
      {"<div id=d>  <span>s<img id=i></span>x</div>", true, "i"},
      {"<div id=d>a <input id=h type=hidden> <input id=t> <br> <b style='display:inline-block' id=ib>b</b></div>",
       true, "t ib"},
      // Out-of-flow and floated boxes in inline content are boxes of their own.
      {"<div id=d>text <div id=a style='position:absolute'>abs</div> <span id=f style='float:left'>f</span></div>",
       true, "a f"},
      // display: contents never makes a block container lose its inline formatting context.
      {"<div id=d><span>a</span><span id=c style='display:contents'>b</span></div>", true, ""},
      // Mixed content: inline runs in anonymous blocks; the trailing whitespace one is dropped.
      {"<div id=d>a<p id=p1>x</p>b<p id=p2>y</p>\n </div>", false, "anon(a) p1 anon(b) p2"},
      {"<div id=d>a <span id=s>s</span><p id=p>y</p></div>", false, "anon(a s)+s p"},
      // Flex items: text is wrapped, whitespace-only text is not.
      {"<div id=d style='display:flex'>a<p id=p1>x</p> <p id=p2>y</p></div>", false, "anon(a) p1 p2"},
      // Only an absolutely positioned child and whitespace: nothing counts, the child stays a box.
      {"<div id=d> <span id=a style='position:absolute'>x</span> </div>", false, "a"},
      // display: none content has no box: it neither makes an inline root nor splits a run of
      // inline content, and stays a layout child only to have its layout cleared.
      {"<div id=d><span id=n style='display:none'>x</span><input id=h type=hidden><span id=a "
       "style='position:absolute'>y</span></div>",
       false, "n h a"},
      {"<div id=d>a<span id=n style='display:none'>x</span>b<p id=p>y</p></div>", false, "anon(ab) n p"},
      // An outside list marker stands in its item's first line, which an empty item has too.
      {"<ul><li id=d></li></ul>", true, ""},
      {"<ul><li id=d> <i id=a style='position:absolute'></i></li></ul>", true, "a"},
      {"<ul style='list-style:none'><li id=d></li></ul>", false, ""},
  };
  for (const Case& c : cases) {
    auto laid = lay_out(c.html);
    const NodeId d = id_of(*laid, "d");
    EXPECT_EQ(laid->doc->node(d).flags.contains(NodeFlags::IS_INLINE_ROOT), c.inline_root) << c.html;
    // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
    // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    EXPECT_EQ(describe_children(*laid, d), c.children) << c.html;
#pragma GCC diagnostic pop
  }
}

// Guards against construction stopping at the inline root: the boxes found within its text have to
// be constructed in their turn.
TEST(LayoutConstruction, BoxesInsideInlineContentGetTheirLayoutChildrenAndStyles) {
  // An absolutely positioned div and a float inside a paragraph are laid out as boxes: they need
  // their own layout children and layout styles.
  auto laid = lay_out(
      "<p id=p style='position:relative;width:300px;margin:0'>text <div id=a style='position:absolute;left:10px;"
      "top:5px;width:50px'>absolute <b>text</b></div> and <span id=f style='float:left;width:30px'>f</span></p>");
  const NodeId a = id_of(*laid, "a");
  const node::Node& abs = laid->doc->node(a);
  // Tests that the list was set at all; it may well be empty, because the div holds only inline
  // content.
  ASSERT_TRUE(abs.layout_children.get().has_value());
  EXPECT_TRUE(abs.flags.contains(NodeFlags::IS_INLINE_ROOT));
  EXPECT_EQ(abs.layout_style().position, tavrin::Position::Absolute);
  const Box box = box_of(*laid, a);
  // The offsets come from `left` and `top` and are measured from the paragraph, which
  // `position:relative` makes the containing block.
  EXPECT_EQ(box.x, 10);
  EXPECT_EQ(box.y, 5);
  EXPECT_EQ(box.width, 50);
  EXPECT_GT(box.height, 0);
  // The float starts as a span, and a plain inline span would ignore its width; as a box it must
  // carry the 30px into layout.
  EXPECT_EQ(laid->doc->node(id_of(*laid, "f")).layout_style().size.width, tavrin::Dimension::length(30));
}

// Follows one pseudo-element that stays and one that loses its style through the same resolve, to
// show that a rebuild touches only what changed.
TEST(LayoutConstruction, PseudoElementsAreMadeOnceAndRemovedWithTheirStyle) {
  auto laid = lay_out(
      "<style>#p::before{content:'x' counter(c)} .gone::after{content:'!'}</style><p id=p class=gone>a</p>");
  BaseDocument& doc = *laid->doc;
  const NodeId p = id_of(*laid, "p");
  ASSERT_TRUE(doc.node(p).before && doc.node(p).after);
  const NodeId before = *doc.node(p).before;
  // Only the string part of `content` gives text here; the counter adds none.
  EXPECT_EQ(doc.node(before).text_content(), "x");
  ASSERT_NE(text_layout(*laid, p), nullptr);
  // The layout joins the generated text with the paragraph's own: `x` before, `a`, then `!` after.
  EXPECT_EQ(text_layout(*laid, p)->text, "xa!");
  // The ::after style goes away with the class; ::before persists unchanged.
  {
    // The mutator lives in its own block, so it is gone before resolve runs.
    auto m = doc.mutate();
    m.clear_attribute(p, QualName::plain("class"));
  }
  doc.resolve(0);
  EXPECT_FALSE(doc.node(p).after.has_value());
  // The same id, and not just an equal text, proves the node was kept and not made anew.
  EXPECT_EQ(doc.node(p).before, before);
  EXPECT_EQ(text_layout(*laid, p)->text, "xa");
}

// Compares the concatenated text of the inline layout, after white space is collapsed and case
// transforms are applied, with what each piece of markup should give.
TEST(LayoutConstruction, InlineTextFollowsWhiteSpaceTransformsAndBreaks) {
  struct Case {
    const char* html;
    const char* text;
  };
  // In the second case the preserved run ` b  c ` keeps all its spaces, while the double spaces
  // outside it collapse to one each: `a ` + ` b  c ` + ` d` makes two spaces at every gap. In the
  // third, `pre-line` keeps the newline but drops the spaces around it and shortens the run of
  // three to one.
  const Case cases[] = {
      {"a<br>b", "a\nb"},
      {"a  <span style='white-space:pre'> b  c </span>  d", "a  b  c  d"},
      {"<span style='white-space:pre-line'>keep \n breaks   only</span>", "keep\nbreaks only"},
      {"<span style='text-transform:uppercase'>ab</span> <span style='text-transform:capitalize'>ab</span>", "AB ab"},
      {"<span style='text-transform:lowercase'>ÀB</span>", "àb"},
      {"<span style='display:none'>gone</span>x<input type=hidden>", "x"},
  };
  for (const Case& c : cases) {
    auto laid = lay_out(std::string("<p id=p>") + c.html + "</p>");
    const text::TextLayout* layout = text_layout(*laid, id_of(*laid, "p"));
    // Must stop the test on failure, as the next line reads through the pointer.
    ASSERT_NE(layout, nullptr) << c.html;
    EXPECT_EQ(layout->text, c.text) << c.html;
  }
}

// Mixes an image, an absolutely positioned span and a float in one paragraph, as the layout tracks
// all three as inline boxes and tells them apart by kind.
TEST(LayoutConstruction, InlineBoxesSitAtTheirTextPositions) {
  auto laid = lay_out("<p id=p>ab<img id=i width=5 height=5>cd <span id=a style='position:absolute'>x</span>"
                      "<span id=f style='float:right'>y</span></p>");
  const text::TextLayout* layout = text_layout(*laid, id_of(*laid, "p"));
  ASSERT_NE(layout, nullptr);
  const auto boxes = layout->layout.inline_boxes();
  ASSERT_EQ(boxes.size(), 3u);
  // A box carries the index of its node, which is how layout finds the element it stands for.
  EXPECT_EQ(boxes[0].id, brastel_traits::index_of(id_of(*laid, "i")));
  // The box's place is an offset in the text: the image follows `ab`, two bytes in.
  EXPECT_EQ(boxes[0].index, 2u);
  EXPECT_EQ(boxes[0].kind, pelvar::InlineBoxKind::InFlow);
  EXPECT_EQ(boxes[1].kind, pelvar::InlineBoxKind::OutOfFlow);
  EXPECT_EQ(boxes[2].kind, pelvar::InlineBoxKind::Floated);
}

// Turns either form of marker into a string: a string marker, such as `1. `, as it is, and a
// single character, such as a bullet, as UTF-8. The element must exist, but it need not be a list
// item.
std::string marker_of(const Laid& laid, std::string_view id) {
  const node::ElementData* element = laid.doc->node(id_of(laid, id)).element_data();
  if (!element->list_item_data) return "(none)";
  const node::Marker& marker = element->list_item_data->marker;
  if (const auto* text = std::get_if<std::string>(&marker.value)) return *text;
  std::string out;
  kestrin_common::append_utf8(out, std::get<char32_t>(marker.value));
  return out;
}

// Runs the same three items under different list tags, so that the numbering, its direction and
// the kind of marker depend on the list alone.
TEST(ListMarkers, NumberingAndMarkerKinds) {
  struct Case {
    const char* list;
    std::vector<std::string> markers;
  };
  // Only `reversed=true` counts down here; the bare attribute does not. A start that is negative
  // or not a number falls back to 1, while 0 and `+3` are accepted. In letters, 26 is `z` and 27
  // `aa`; one and two letters together cover 26 + 26 * 26 = 702 ordinals, so 702 is `ZZ` and 703
  // `AAA`.
  const Case cases[] = {
      {"<ol>", {"1. ", "2. ", "3. "}},
      {"<ol reversed=true>", {"3. ", "2. ", "1. "}},
      {"<ol reversed>", {"1. ", "2. ", "3. "}},
      {"<ol start=5>", {"5. ", "6. ", "7. "}},
      {"<ol start=+3>", {"3. ", "4. ", "5. "}},
      {"<ol start=-2>", {"1. ", "2. ", "3. "}},
      {"<ol start=x>", {"1. ", "2. ", "3. "}},
      {"<ol start=0>", {"0. ", "1. ", "2. "}},
      {"<ol start=26 style='list-style-type:lower-alpha'>", {"z. ", "aa. ", "ab. "}},
      {"<ol start=702 style='list-style-type:upper-alpha'>", {"ZZ. ", "AAA. ", "AAB. "}},
      {"<ul>", {"\u2022", "\u2022", "\u2022"}},
      {"<ul style='list-style-type:circle'>", {"\u25E6", "\u25E6", "\u25E6"}},
      {"<ul style='list-style-type:square'>", {"\u25AA", "\u25AA", "\u25AA"}},
      {"<ul style='list-style-type:disclosure-open'>", {"\u25BE", "\u25BE", "\u25BE"}},
      {"<ul style='list-style-type:disclosure-closed'>", {"\u25B8", "\u25B8", "\u25B8"}},
      {"<ul style='list-style-type:lower-roman'>", {"\u25A1", "\u25A1", "\u25A1"}},
      {"<ul style='list-style-type:\"-> \"'>", {"-> ", "-> ", "-> "}},
      {"<ul style='list-style-type:none'>", {"(none)", "(none)", "(none)"}},
  };
  for (const Case& c : cases) {
    // The list and the first items are left unclosed; the HTML parser closes them.
    auto laid = lay_out(std::string(c.list) + "<li id=a>a<li id=b>b<li id=c>c</li>");
    EXPECT_EQ((std::vector<std::string>{marker_of(*laid, "a"), marker_of(*laid, "b"), marker_of(*laid, "c")}),
              c.markers)
        << c.list;
  }
  // Counts from zero, unlike the list numbers above: 25 is the 26th ordinal, `z`, and 701 matches
  // `start=702`.
  EXPECT_EQ(layout::list::alphabetic_ordinal(0), "a");
  EXPECT_EQ(layout::list::alphabetic_ordinal(25), "z");
  EXPECT_EQ(layout::list::alphabetic_ordinal(701), "zz");
}

// An outside marker has a layout of its own beside the item's text, whereas an inside marker has
// none and becomes the beginning of that text. Both lists set the font size, which makes the
// widths predictable.
TEST(ListMarkers, OutsideMarkersAreLaidOutInsideOnesStartTheText) {
  auto laid = lay_out(
      "<ul style='font:16px \"DejaVu Sans\"'><li id=disc>a<li id=in style='list-style-position:inside'>b</li>"
      "<li id=block style='display:block'>c</li></ul>"
      "<ol style='font:16px \"DejaVu Sans\"'><li id=dec>d</li></ol>"
      "<ul id=list style='display:list-item'><li id=nested>e</li></ul>");
  const node::ElementData& disc = *laid->doc->node(id_of(*laid, "disc")).element_data();
  ASSERT_TRUE(disc.list_item_data && disc.list_item_data->outside_layout);
  // The disc is drawn from the Bullet font, whose disc is one em wide.
  EXPECT_FLOAT_EQ(disc.list_item_data->outside_layout->layout.width(), 16.0f);
  const node::ElementData& dec = *laid->doc->node(id_of(*laid, "dec")).element_data();
  ASSERT_TRUE(dec.list_item_data && dec.list_item_data->outside_layout);
  // A number is set as ordinary text, so its width must not come out as the single em of the disc.
  EXPECT_NE(dec.list_item_data->outside_layout->layout.width(), 16.0f);
  EXPECT_EQ(dec.list_item_data->outside_layout->text, "1. ");
  const node::ElementData& inside = *laid->doc->node(id_of(*laid, "in")).element_data();
  ASSERT_TRUE(inside.list_item_data);
  EXPECT_FALSE(inside.list_item_data->outside_layout);
  // The bullet is followed by a space, which separates it from the item's own text.
  EXPECT_EQ(inside.inline_layout_data->text, "\u2022 b");
  // The tag alone does not make a marker: this item is displayed as a block. The next line covers
  // the reverse, a list displayed as a list item, which gets none either.
  EXPECT_EQ(marker_of(*laid, "block"), "(none)");
  EXPECT_EQ(marker_of(*laid, "list"), "(none)");
  // An element that stops being a list item loses its marker at the next rebuild.
  {
    auto m = laid->doc->mutate();
    m.set_attribute(id_of(*laid, "disc"), QualName::plain("style"), "display:block");
  }
  laid->doc->resolve(0);
  EXPECT_EQ(marker_of(*laid, "disc"), "(none)");
}

// Refers to the data inside the element, so changes made there later show through. The id must
// name an element.
const node::SpecialElementData& special_of(const Laid& laid, std::string_view id) {
  return laid.doc->node(id_of(laid, id)).element_data()->special_data;
}

// First checks the state each control starts with from its markup, then changes some of it as a
// user would and rebuilds. The attributes are read for the start only and must not overwrite the
// user's state.
TEST(FormControlConstruction, EditorsRangesAndCheckboxesKeepTheUsersState) {
  auto laid = lay_out(
      "<input id=t value=abc placeholder=''><input id=p placeholder=Name><input id=cap type=Text>"
      "<textarea id=ta>x</textarea><textarea id=tb value=v>\nline 1\nline 2</textarea>"
      "<input id=c type=checkbox checked=''>"
      "<input id=r0 type=range><input id=r1 type=range min=10 max=0><input id=r2 type=range value=200>"
      "<input id=r3 type=range min=nan max=10 value=5>");
  BaseDocument& doc = *laid->doc;
  const auto* text = std::get_if<node::special::TextInput>(&special_of(*laid, "t"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(text->data->editor.text(), "abc");
  // An empty placeholder attribute counts as no placeholder, so no second editor is made for it.
  EXPECT_FALSE(text->data->placeholder_editor);
  EXPECT_FALSE(text->data->is_multiline);
  const auto* placeholder = std::get_if<node::special::TextInput>(&special_of(*laid, "p"));
  ASSERT_TRUE(placeholder && placeholder->data->placeholder_editor);
  EXPECT_EQ(placeholder->data->placeholder_editor->text(), "Name");
  // The placeholder is drawn in place of the text, so both editors must carry the same styles.
  EXPECT_EQ(placeholder->data->placeholder_editor->styles(), placeholder->data->editor.styles());
  // The type is matched by exact case in this check: `Text` gets no text editor.
  EXPECT_FALSE(std::holds_alternative<node::special::TextInput>(special_of(*laid, "cap")));
  EXPECT_TRUE(std::get<node::special::TextInput>(special_of(*laid, "ta")).data->is_multiline);
  // A textarea starts with its text content (the parser drops the newline right after the tag); it
  // has no value attribute.
  EXPECT_EQ(std::get<node::special::TextInput>(special_of(*laid, "ta")).data->editor.text(), "x");
  EXPECT_EQ(std::get<node::special::TextInput>(special_of(*laid, "tb")).data->editor.text(), "line 1\nline 2");
  // With no attributes the value is 50, the middle of 0 to 100. `r1` has its minimum 10 above its
  // maximum 0 and still lands midway, at 5; `r2` asks for 200 and is held to 100.
  const std::pair<const char*, double> ranges[] = {{"r0", 50}, {"r1", 5}, {"r2", 100}, {"r3", 10}};
  for (const auto& [id, value] : ranges) {
    EXPECT_EQ(std::get<node::special::RangeInput>(special_of(*laid, id)).value, value) << id;
  }
  EXPECT_TRUE(std::get<node::special::CheckboxInput>(special_of(*laid, "c")).checked);

  // What the user changed survives rebuilds, which only restyle the editors.
  doc.node(id_of(*laid, "c")).element_data()->special_as<node::special::CheckboxInput>()->checked = false;
  doc.node(id_of(*laid, "r0")).element_data()->special_as<node::special::RangeInput>()->value = 7;
  {
    // The font context is shared, so its mutex is held while the editor takes the new text, and
    // released at the end of the block before resolve runs.
    const std::scoped_lock lock(doc.font_ctx->mutex);
    doc.node(id_of(*laid, "t")).element_data()->special_as<node::special::TextInput>()->data->editor.set_text("typed");
  }
  // A new scale of 2 makes the rebuild visible: the scale checks below fail if the editors were
  // left alone, the text and value checks if they were reset.
  doc.set_viewport({800, 600, 2.0f, 1.0f});
  doc.resolve(0);
  EXPECT_FALSE(std::get<node::special::CheckboxInput>(special_of(*laid, "c")).checked);
  EXPECT_EQ(std::get<node::special::RangeInput>(special_of(*laid, "r0")).value, 7);
  const auto& rebuilt = std::get<node::special::TextInput>(special_of(*laid, "t"));
  EXPECT_EQ(rebuilt.data->editor.text(), "typed");
  EXPECT_EQ(rebuilt.data->editor.scale(), 2.0f);
  // The placeholder's editor is separate and has to be restyled too.
  EXPECT_EQ(std::get<node::special::TextInput>(special_of(*laid, "p")).data->placeholder_editor->scale(), 2.0f);
}

// Serialises the same element twice, first without a host stylesheet and then with one, and checks
// the text at both stages. In between it confirms that the parsed image was taken up by layout.
TEST(InlineSvg, SerialisationIsANamespacedEscapedSvgDocumentWithTheHostsStyles) {
  auto laid = lay_out(
      "<svg id=s width=30 height=20 style='color:#00f'><rect fill=CurrentColor stroke='currentcolor'/><text>a &lt; b &amp; \"c\"</text>"
      "</svg>");
  const NodeId svg = id_of(*laid, "s");
  const std::string plain = layout::construct::inline_svg_text(*laid->doc, svg);
  // Position 0 means that nothing comes before the root tag, and that the namespace, missing from
  // the HTML source, was added as its first attribute.
  EXPECT_EQ(plain.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), 0u) << plain;
  // Both spellings of the keyword have to be replaced, as the separate SVG document cannot see the
  // host's colour. The `#00f` of the style shows up as `rgb(0, 0, 255)`.
  EXPECT_EQ(plain.find("currentcolor", 0), std::string::npos) << plain;
  EXPECT_EQ(plain.find("CurrentColor"), std::string::npos) << plain;
  EXPECT_NE(plain.find("fill=\"rgb(0, 0, 255)\""), std::string::npos) << plain;
  // The parser decoded the entities, so they must be escaped again on the way out; the double
  // quotes are harmless in text and stay.
  EXPECT_NE(plain.find("a &lt; b &amp; \"c\""), std::string::npos) << plain;
  EXPECT_EQ(plain.find("<style>"), std::string::npos);
  // It parses, escaped text and all, and is laid out at its own size.
  const auto* image = laid->doc->node(svg).element_data()->special_as<node::special::Image>();
  ASSERT_TRUE(image && image->image.svg()) << plain;
  // The svg subtree itself gets no layout children.
  EXPECT_FALSE(laid->doc->node(svg).layout_children.get().value_or(std::vector<NodeId>{}).size());
  EXPECT_EQ(laid->doc->node(svg).final_layout().size.width, 30.0f);

  // A host stylesheet: custom properties substituted (the first declaration wins, a use with a
  // fallback stays), the CDATA terminator escaped.
  laid->doc->add_user_agent_stylesheet(":root{--accent: #f00 ;--accent:#0f0} .a{fill:var(--accent)} "
                                       ".b{fill:var(--accent, blue)} /* ]]> */");
  const std::string styled = layout::construct::inline_svg_text(*laid->doc, svg);
  const std::size_t style = styled.find("<style><![CDATA[");
  ASSERT_NE(style, std::string::npos) << styled;
  // The stylesheet has to come ahead of the shapes it styles.
  EXPECT_LT(style, styled.find("<rect"));
  // `--accent` is declared twice; the first value, `#f00`, is used, with the spaces around it
  // removed.
  EXPECT_NE(styled.find(".a{fill:#f00}"), std::string::npos) << styled;
  EXPECT_NE(styled.find("--accent: #f00"), std::string::npos) << styled;
  EXPECT_NE(styled.find("var(--accent, blue)"), std::string::npos) << styled;
  // The comment in the stylesheet contains `]]>`, which would end the CDATA section early. It is
  // split in two: the first section closes after `]]`, and a new one opens for the `>`.
  EXPECT_NE(styled.find("]]]]><![CDATA[>"), std::string::npos) << styled;
}

// Each case makes one change that the parsed tree depends on, then checks three phases: idle
// frames keep the tree, the change replaces it, and the frame after that keeps the new one.
TEST(InlineSvg, IsParsedOnceAndAgainOnlyAfterItsSubtreeStylesOrFontsChange) {
  using Mutation = void (*)(Laid&);
  struct Case {
    const char* what;
    Mutation mutate;
    float width;            // of the parsed tree afterwards
    // Left as `{}` where the change does not touch the rect's colour.
    svg_tree::Color fill;   // of the rect afterwards
  };
  // Looks the element up by id at each use instead of holding a node across mutations.
  const auto svg_of = [](Laid& laid) { return id_of(laid, "s"); };
  const Case cases[] = {
      {"the svg's own attribute",
       [](Laid& l) { l.doc->mutate().set_attribute(id_of(l, "s"), QualName::plain("width"), "44"); }, 44, {}},
      {"an attribute below it",
       [](Laid& l) { l.doc->mutate().set_attribute(id_of(l, "r"), QualName::plain("fill"), "red"); }, 30, {255, 0, 0}},
      {"its text", [](Laid& l) { l.doc->mutate().set_node_text(l.doc->node(id_of(l, "t")).children[0], "b"); }, 30, {}},
      {"a new child",
       [](Laid& l) {
         auto m = l.doc->mutate();
         append(m, id_of(l, "s"), {element(m, "circle", {{"r", "2"}})});
       },
       30, {}},
      {"its colour (currentColor)",
       [](Laid& l) { l.doc->mutate().set_attribute(id_of(l, "s"), QualName::plain("style"), "color:#0f0"); }, 30, {0, 255, 0}},
      {"a colour it inherits",
       [](Laid& l) { l.doc->mutate().set_attribute(id_of(l, "d"), QualName::plain("style"), "color:#0f0"); }, 30, {0, 255, 0}},
      {"a host stylesheet", [](Laid& l) { l.doc->add_user_agent_stylesheet("rect{fill:blue}"); }, 30, {0, 0, 255}},
      {"the fonts",
       [](Laid& l) {
         const std::string font = read_file("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf");
         // Text layout reads the same collection, so it is changed under the lock, which is
         // released when the lambda ends.
         const std::scoped_lock lock(l.doc->font_ctx->mutex);
         // A failed ASSERT leaves only this lambda, not the test body, which would go on and fail
         // at the checks after the resolve.
         ASSERT_TRUE(l.doc->font_ctx->context.collection.register_fonts(
             pelvar::Blob(std::vector<std::uint8_t>(font.begin(), font.end())), "Kestrin Inline Svg"));
       },
       30, {}},
  };
  for (const Case& c : cases) {
    auto laid = lay_out(
        "<div id=d><svg id=s width=30 height=20><rect id=r width=5 height=5 fill=currentColor /><text id=t y=9>a</text>"
        "</svg></div>");
    // Gives the parsed SVG, or null when the element has no image. The checks compare which tree
    // it is, not what it contains, since a second parse of the same text would look alike.
    const auto image = [&] {
      const auto* data = laid->doc->node(svg_of(*laid)).element_data()->special_as<node::special::Image>();
      return data ? data->image.svg() : nullptr;
    };
    const auto first = image();
    ASSERT_TRUE(first) << c.what;
    // Frames with nothing changed keep the parsed tree, and do not even serialise the element again:
    // a kept text that no longer matches goes unnoticed until something changes.
    laid->doc->node(svg_of(*laid)).element_data()->inline_svg_source->text.clear();
    // Two frames with different times and no mutation. Clearing the kept text above is what would
    // give away a needless serialisation, because the comparison would then fail and cause a new
    // parse.
    laid->doc->resolve(1.0 / 60);
    laid->doc->resolve(2.0 / 60);
    EXPECT_EQ(image(), first) << c.what;
    c.mutate(*laid);
    laid->doc->resolve(3.0 / 60);
    const auto changed = image();
    ASSERT_TRUE(changed) << c.what;
    // A different tree proves the new parse; the checks below then make sure it was made from the
    // changed element and not from stale text.
    EXPECT_NE(changed, first) << c.what;
    EXPECT_EQ(changed->tree.size().width, c.width) << c.what;
    const svg_tree::Node* rect = changed->tree.node_by_id("r");
    ASSERT_TRUE(rect && rect->path() && rect->path()->fill) << c.what;
    // The rect is filled with `currentColor`, so a colour set on the svg or on the div around it
    // has to arrive here as a plain colour.
    EXPECT_EQ(std::get<svg_tree::Color>(rect->path()->fill->paint), c.fill) << c.what;
    // The box has to follow the new tree: after the width attribute becomes 44, so does the
    // laid-out width.
    EXPECT_EQ(laid->doc->node(svg_of(*laid)).final_layout().size.width, c.width) << c.what;
    // One more frame without a change shows that the replacement was recorded and is not repeated
    // on every frame.
    laid->doc->resolve(4.0 / 60);
    EXPECT_EQ(image(), changed) << c.what;
  }
}

// Puts the same kind of element in inline, block and flex contexts, as the attributes must size it
// in each.
TEST(InlineSvg, ABlockLevelSvgOrCanvasIsSizedByItsAttributesAsAnInlineOneIs) {
  struct Case {
    const char* svg;
    float width, height;
  };
  // The third case gives no height: the `viewBox` is 2 wide and 1 high, so a width of 40 makes the
  // height 40 / 2 = 20.
  const Case cases[] = {
      {"<svg id=s width=30 height=20></svg>", 30, 20},
      {"<svg id=s width=30 height=20 style='display:block'></svg>", 30, 20},
      {"<svg id=s width=40 viewBox='0 0 2 1' style='display:block'></svg>", 40, 20},
      {"<div style='display:flex'><svg id=s width=30 height=20></svg></div>", 30, 20},
      {"<canvas id=s width=30 height=20 style='display:block'></canvas>", 30, 20},
  };
  for (const Case& c : cases) {
    auto laid = lay_out(c.svg);
    const layout::Layout& box = laid->doc->node(id_of(*laid, "s")).final_layout();
    EXPECT_EQ(box.size.width, c.width) << c.svg;
    EXPECT_EQ(box.size.height, c.height) << c.svg;
  }
}

}  // namespace
}  // namespace brastel_dom
