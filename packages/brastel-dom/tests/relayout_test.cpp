// Incremental relayout: a document changed frame after frame keeps the boxes, text layouts and
// layout caches its changes did not reach, and comes out exactly as a document built from scratch
// with the same content.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <map>
#include <string>

#include "kestrin_common/profiler.h"
#include "laid_out.h"

namespace brastel_dom::testing {
namespace {

using node::Node;

std::string label(const BaseDocument& doc, NodeId id) {
  const Node& node = doc.node(id);
  if (node.is_text()) return "#text";
  if (node.flags.contains(node::NodeFlags::IS_ANONYMOUS)) return "anonymous";
  const node::ElementData* element = node.element_data();
  if (element == nullptr) return "node";
  std::string out(element->name.local.view());
  if (node.kind() == node::NodeKind::AnonymousBlock) out = "pseudo";
  if (const auto id_attr = node.attr(kestrin_common::Atom("id"))) out += "#" + std::string(*id_attr);
  return out;
}

void append_layout(std::string& out, const layout::Layout& l) {
  char buffer[256];
  std::snprintf(buffer, sizeof buffer, " at %.2f,%.2f size %.2fx%.2f content %.2fx%.2f", l.location.x, l.location.y,
                l.size.width, l.size.height, l.content_size.width, l.content_size.height);
  out += buffer;
}

// Everything layout decides about the boxes below `id`, in layout-tree order: each box's place and
// size, paint order, and the lines and glyph runs of each text layout.
void dump(const BaseDocument& doc, NodeId id, int depth, std::string& out) {
  const Node& node = doc.node(id);
  out += std::string(depth * 2, ' ') + label(doc, id);
  append_layout(out, node.final_layout());
  if (const auto& paint = node.layout_data() ? node.layout_data()->paint_children.get() : std::nullopt; paint) {
    out += " paint";
    // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
    // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    for (const NodeId child : *paint) out += " " + label(doc, child);
#pragma GCC diagnostic pop
  }
  out += "\n";
  if (const node::ElementData* element = node.element_data(); element && element->inline_layout_data) {
    const text::TextLayout& text = *element->inline_layout_data;
    out += std::string(depth * 2 + 2, ' ') + "text \"" + text.text + "\"\n";
    for (const pelvar::Line& line : text.layout.lines()) {
      char buffer[256];
      std::snprintf(buffer, sizeof buffer, "line %zu-%zu baseline %.2f advance %.2f offset %.2f height %.2f:",
                    line.text_range.start, line.text_range.end, line.metrics.baseline, line.metrics.advance,
                    line.metrics.offset, line.metrics.line_height);
      out += std::string(depth * 2 + 2, ' ') + buffer;
      for (const pelvar::LineItem& item : line.items) {
        if (const auto* run = std::get_if<pelvar::GlyphRun>(&item)) {
          std::snprintf(buffer, sizeof buffer, " run %.2f+%.2f %zu glyphs", run->offset, run->advance, run->glyphs.size());
        } else {
          const auto& box = std::get<pelvar::PositionedInlineBox>(item);
          std::snprintf(buffer, sizeof buffer, " box %.2f,%.2f %.2fx%.2f", box.x, box.y, box.width, box.height);
        }
        out += buffer;
      }
      out += "\n";
    }
  }
  if (const auto& children = node.layout_children.get()) {
    // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
    // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
    for (const NodeId child : *children) dump(doc, child, depth + 1, out);
#pragma GCC diagnostic pop
  }
}

std::string dump(const Laid& laid) {
  std::string out;
  dump(*laid.doc, laid.frame.html, 0, out);
  return out;
}

// A page with most kinds of boxes: blocks and flex rows, text with inline elements, mixed inline
// and block content (anonymous blocks), a table, a list, an inline-block, a positioned box, a
// pseudo-element, a text input and percentage sizes.
constexpr std::string_view page = R"(<style>
  .row { display: flex; gap: 4px; padding: 2px }
  .row > div { padding: 3px; border: 1px solid }
  .wide { width: 60% }
  .tall { padding-top: 12px }
  .tinted { color: #c00; background: #eee; text-decoration: underline }
  .gone { display: none }
  li::before { content: "> " }
  #abs { position: absolute; right: 10px; top: 5px; width: 50px }
</style>
<div id=bar class=row><div id=first>First <b id=bold>bold</b> words</div><div id=second>Second</div><input id=field value=typed></div>
<div id=mixed>loose text<p id=para>A paragraph that is long enough to wrap in the box it gets here, at least once</p>tail <i id=it>italic</i></div>
<table id=grid><tr><td id=c1>one</td><td id=c2>two</td></tr><tr><td id=c3 colspan=2>three</td></tr></table>
<ol id=list><li id=l1>alpha</li><li id=l2>beta <span id=inner style="display:inline-block;width:30px">ib</span></li></ol>
<div id=holder style="width:50%"><div id=abs>abs</div><span id=line>a line of text</span></div>)";

using Mutation = std::function<void(Laid&)>;

struct Case {
  const char* what;
  Mutation mutate;
};

void set_attribute(Laid& laid, std::string_view id, std::string_view name, std::string_view value) {
  laid.doc->mutate().set_attribute(id_of(laid, id), QualName::plain(name), value);
}

const Case cases[] = {
    {"text edit in an inline element",
     [](Laid& l) { l.doc->mutate().set_node_text(l.doc->node(id_of(l, "bold")).children[0], "much bolder"); }},
    {"text edit in a wrapped paragraph",
     [](Laid& l) { l.doc->mutate().set_node_text(l.doc->node(id_of(l, "para")).children[0], "Short now"); }},
    {"class change that changes layout", [](Laid& l) { set_attribute(l, "second", "class", "wide tall"); }},
    {"class change that only changes paint", [](Laid& l) { set_attribute(l, "first", "class", "tinted"); }},
    {"paint-only change of inline content", [](Laid& l) { set_attribute(l, "it", "class", "tinted"); }},
    {"style change that changes layout", [](Laid& l) { set_attribute(l, "holder", "style", "width:40%;padding:9px"); }},
    {"style change that only changes paint",
     [](Laid& l) { set_attribute(l, "holder", "style", "width:40%;padding:9px;background:#123"); }},
    {"inserted list item",
     [](Laid& l) {
       auto m = l.doc->mutate();
       const NodeId item = element(m, "li", {{"id", "l0"}});
       const NodeId text = m.create_text_node("zero");
       append(m, item, {text});
       const NodeId first = id_of(l, "l1");
       m.insert_nodes_before(first, std::vector<NodeId>{item});
     }},
    {"removed table cell", [](Laid& l) { (void)l.doc->mutate().remove_and_drop_node(id_of(l, "c2")); }},
    {"colspan of a cell", [](Laid& l) { set_attribute(l, "c3", "colspan", "1"); }},
    {"display none and back",
     [](Laid& l) { set_attribute(l, "para", "class", "gone"); }},
    {"block shown again", [](Laid& l) { set_attribute(l, "para", "class", ""); }},
    {"inline element made a block", [](Laid& l) { set_attribute(l, "it", "style", "display:block"); }},
    {"inline-block resized", [](Laid& l) { set_attribute(l, "inner", "style", "display:inline-block;width:70px"); }},
    {"inserted block among inline content",
     [](Laid& l) {
       auto m = l.doc->mutate();
       const NodeId block = element(m, "div", {{"id", "inserted"}});
       const NodeId text = m.create_text_node("a block");
       append(m, block, {text});
       append(m, id_of(l, "holder"), {block});
     }},
    {"positioned box moved", [](Laid& l) { set_attribute(l, "abs", "style", "right:auto;left:3px"); }},
    {"viewport resized", [](Laid& l) { l.doc->set_viewport({640, 480, 1.0f, 1.0f}); }},
};

// One document changed case after case, each change laid out in a frame of its own, against a new
// document built from its content at that point.
TEST(Relayout, EveryChangeLaysOutAsAFreshDocument) {
  auto laid = lay_out(page);
  laid->doc->resolve(1.0 / 60);
  ASSERT_EQ(dump(*laid), dump(*lay_out(page)));
  std::uint32_t width = 800, height = 600;
  for (const Case& c : cases) {
    c.mutate(*laid);
    laid->doc->resolve(1.0 / 60);
    width = laid->doc->viewport.width;
    height = laid->doc->viewport.height;
    std::string html;
    for (const NodeId child : laid->doc->node(laid->frame.body).children) laid->doc->node(child).write_outer_html(html);
    auto fresh = lay_out(html);
    fresh->doc->set_viewport({width, height, 1.0f, 1.0f});
    fresh->doc->resolve(0);
    EXPECT_EQ(dump(*laid), dump(*fresh)) << c.what;
    // A frame without changes changes nothing.
    laid->doc->resolve(2.0 / 60);
    EXPECT_EQ(dump(*laid), dump(*fresh)) << c.what << ", a frame later";
  }
}

// The number of text layouts a resolve built, from the frame profiler.
std::string text_layouts_built(BaseDocument& doc, double now) {
  kestrin_common::set_profiler_enabled(true);
  (void)kestrin_common::take_profile_records();
  doc.resolve(now);
  kestrin_common::set_profiler_enabled(false);
  for (const kestrin_common::ProfileRecord& record : kestrin_common::take_profile_records()) {
    if (record.name == "deferred tasks") return record.data;
  }
  return "no record";
}

// The text layouts and boxes that a change does not reach are the ones of the last frame.
TEST(Relayout, KeepsWhatAChangeDoesNotReach) {
  auto laid = lay_out(page);
  BaseDocument& doc = *laid->doc;
  EXPECT_EQ(text_layouts_built(doc, 1.0 / 60), "0 tasks");
  const NodeId anonymous = doc.node(id_of(*laid, "mixed")).layout_children.get()->front();
  laid->doc->mutate().set_node_text(doc.node(id_of(*laid, "bold")).children[0], "changed");
  EXPECT_EQ(text_layouts_built(doc, 2.0 / 60), "1 tasks");
  EXPECT_EQ(doc.node(id_of(*laid, "first")).element_data()->inline_layout_data->text, "First changed words");
  EXPECT_EQ(doc.node(id_of(*laid, "mixed")).layout_children.get()->front(), anonymous);
  // Only painted values: no text is laid out again, and the row's kept layout answers again.
  set_attribute(*laid, "second", "style", "background:#0f0;color:#00f");
  EXPECT_EQ(text_layouts_built(doc, 3.0 / 60), "0 tasks");
  EXPECT_FALSE(doc.node(id_of(*laid, "bar")).layout_data()->layout_cache.is_empty());
}

}  // namespace
}  // namespace brastel_dom::testing
