/*
 * Exercises the mutator that BaseDocument::mutate() returns and checks what its calls leave in the
 * document: the tree, the requests sent, the style sheets, form owners, snapshots and interaction
 * state. Most tests build a TestDocument, take one mutator, attach elements with the helpers from
 * test_support.h and then read the document's public maps. Requests are recorded as elements are
 * attached or changed, whereas titles, style element text and form owners wait for a flush, which
 * runs when the mutator leaves its scope or when flush() is called. A test answers a recorded
 * request through its handler and then calls handle_messages() so that the document takes in the
 * answer. Node ids are used again after a removal, and many tests build on that to show that late
 * or queued work does not land on the wrong node.
 */
#include <gtest/gtest.h>

#include "brastel_dom/net/resource_handler.h"
#include "brastel_dom/util/atoms.h"
#include "test_support.h"

namespace {

using namespace brastel_dom;
using namespace brastel_dom::testing;

// Gives null when the element holds no image data yet, which is how the tests see that nothing was
// delivered. The id must name an element, since element_data() is used unchecked. The pointer
// leads into the node's own special data, so ask for it again after each delivery or removal.
node::ImageData* element_image(BaseDocument& doc, NodeId id) {
  auto* image = doc.node(id).element_data()->special_as<node::special::Image>();
  return image ? &image->image : nullptr;
}

// Delivers a decoded image for `url` as a network handler would post it.
void deliver_image(BaseDocument& doc, const std::string& url, std::uint32_t width, std::uint32_t height) {
  // Four bytes per pixel, so 3 by 2 gives 24 bytes. The width is widened to size_t first, which
  // keeps the product from wrapping at 32 bits.
  auto pixels = std::make_shared<const std::vector<std::uint8_t>>(std::size_t{width} * height * 4, 0xFF);
  // Goes straight into load_resource, so no handler is answered and handle_messages() is not
  // needed. The URL must be the resolved, absolute one, because waiting elements and the cache are
  // both looked up by it.
  doc.load_resource(document::DocumentEvent{
      std::nullopt, url, net::resource::Image{net::ImageKind::element_image(), width, height, pixels}, 0});
}

// Two elements with the same source share one request; the answer reaches both, and a third
// element that comes later finds the image in the cache. The key is the URL after a.png has been
// resolved against the document's base.
TEST(MutatorImages, OneRequestPerUrlThenTheCache) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId first = element(m, "img", {{"src", "a.png"}});
  const NodeId second = element(m, "img", {{"src", "a.png"}});
  append(m, f.body, {first});
  // An ASSERT, because the next line indexes the list and must not run on an empty one.
  ASSERT_EQ(doc.net->fetches.size(), 1u);
  EXPECT_EQ(doc.net->fetches[0].url, "https://kestrin.test/app/a.png");
  append(m, f.body, {second});
  EXPECT_EQ(doc.net->fetches.size(), 1u);  // waits for the first request
  // The element whose attachment sent the request waits in the same list as the one that joined
  // later, hence two.
  EXPECT_EQ(doc->pending_images.at("https://kestrin.test/app/a.png").size(), 2u);

  // One delivery must serve both waiting elements: 3 by 2 pixels at four bytes each gives the 24
  // bytes checked below.
  deliver_image(*doc, "https://kestrin.test/app/a.png", 3, 2);
  for (const NodeId img : {first, second}) {
    ASSERT_NE(element_image(*doc, img), nullptr);
    EXPECT_EQ(element_image(*doc, img)->raster()->width, 3u);
    EXPECT_EQ(element_image(*doc, img)->raster()->pixels->size(), 24u);
  }
  EXPECT_TRUE(doc->image_cache.contains("https://kestrin.test/app/a.png"));

  // Created after the answer, so it was never in the waiting list; the request count staying at
  // one shows that the cache was used.
  const NodeId third = element(m, "img", {{"src", "a.png"}});
  append(m, f.body, {third});
  EXPECT_EQ(doc.net->fetches.size(), 1u);
  EXPECT_NE(element_image(*doc, third), nullptr);  // served from the cache at once
}

// An answer may arrive when its element is gone or wants another image. Matching by id alone would
// not do: the id may belong to a new element, and even the right element may have a new source.
TEST(MutatorImages, ALateImageSkipsAReusedIdOrAChangedSource) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId img = element(m, "img", {{"src", "late.png"}});
  append(m, f.body, {img});
  (void)m.remove_and_drop_node(img);
  const NodeId reused = element(m, "img");
  // A precondition of the test: if the new element had received another id, the check below would
  // pass without proving anything.
  ASSERT_EQ(reused, img);
  append(m, f.body, {reused});
  deliver_image(*doc, "https://kestrin.test/app/late.png", 1, 1);
  // The new element is an img too, so its kind does not rule it out; it has no src, and that is
  // why the image must not be put on it.
  EXPECT_EQ(element_image(*doc, reused), nullptr);

  // The answer for an element's old source, arriving last, does not replace its new image.
  const NodeId changed = element(m, "img", {{"src", "old.png"}});
  append(m, f.body, {changed});
  m.set_attribute(changed, QualName::plain("src"), "new.png");
  // late.png, old.png and new.png: changing the src of an attached image sends a request at once,
  // without a flush.
  ASSERT_EQ(doc.net->fetches.size(), 3u);
  // The newer source is answered first, and the two sizes differ, so the width tells which image
  // the element ended up with: 2 for new.png, 1 for old.png.
  deliver_image(*doc, "https://kestrin.test/app/new.png", 2, 2);
  deliver_image(*doc, "https://kestrin.test/app/old.png", 1, 1);
  ASSERT_NE(element_image(*doc, changed), nullptr);
  EXPECT_EQ(element_image(*doc, changed)->raster()->width, 2u);
  // The outdated answer is not wasted: it is kept for later elements that use that URL.
  EXPECT_TRUE(doc->image_cache.contains("https://kestrin.test/app/old.png"));
}

// Appending a node that already has a parent moves it. The subtree stays in the document
// throughout, so its image must not be requested a second time.
TEST(MutatorImages, MovingAnAttachedSubtreeQueuesNoLoadsAgain) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId box = element(m, "div");
  const NodeId other = element(m, "section");
  append(m, box, {element(m, "img", {{"src", "one.png"}})});
  append(m, f.body, {box, other});
  EXPECT_EQ(doc.net->fetches.size(), 1u);
  append(m, other, {box});
  EXPECT_EQ(doc.net->fetches.size(), 1u);
  // The move has to update three places: the old parent's children, the new parent's children and
  // the node's own parent. The checks cover one each.
  EXPECT_EQ(doc->node(f.body).children, std::vector{other});
  EXPECT_EQ(doc->node(other).children, std::vector{box});
  EXPECT_EQ(doc->node(box).parent, other);
}

TEST(MutatorStylesheets, LinkRelTokensAndRenderBlocking) {
  TestDocument doc;
  {
    auto m = doc->mutate();
    const Frame f = make_frame(m);
    append(m, f.head, {element(m, "link", {{"rel", "alternate stylesheet"}, {"href", "a.css"}}),
                       element(m, "link", {{"rel", "Stylesheet"}, {"href", "b.css"}}),
                       element(m, "link", {{"rel", "stylesheet"}, {"href", "c.css"}})});
    // The space before and the tab after the token must not stop it from matching. Being in body,
    // this request loads without joining the critical ones.
    append(m, f.body, {element(m, "link", {{"rel", " stylesheet\t"}, {"href", "d.css"}})});
  }
  ASSERT_EQ(doc.net->fetches.size(), 3u);
  EXPECT_EQ(doc.net->fetches[0].url, "https://kestrin.test/app/a.css");
  EXPECT_EQ(doc.net->fetches[1].url, "https://kestrin.test/app/c.css");
  EXPECT_EQ(doc->pending_critical_requests.size(), 2u);  // the two in head

  // One answers with bytes that are no UTF-8, one is dropped unanswered: both count as finished.
  doc.net->fetches[0].handler->bytes(doc.net->fetches[0].url, brastel_traits::net::make_shared_bytes("\xFF\xFE"));
  // Destroying the handler without a call is how a provider reports a failure. The critical
  // request must end here as well, or the document would wait for it for good.
  doc.net->fetches[1].handler.reset();
  doc.net->fetches[2].handler->bytes(doc.net->fetches[2].url, brastel_traits::net::make_shared_bytes("p{}"));
  // The outcomes above are taken in here, so the pending set and the sheets are checked only after
  // this call.
  doc->handle_messages();
  EXPECT_TRUE(doc->pending_critical_requests.empty());
  // Three requests finished but just one gave usable text, so one sheet is expected, and it is the
  // one from body.
  ASSERT_EQ(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).size(), 1u);
  EXPECT_EQ(doc->style_set.sheets(brastel_dom::cressa::Origin::Author)[0]->css_text, "p{}");
  // The count equals the number of finished requests, including the two that gave no sheet.
  EXPECT_EQ(doc.shell->redraws, 3);
}

// The config names no network provider. A link in head must then not be entered as a critical
// request, because nothing could ever finish it and the document would never paint.
TEST(MutatorStylesheets, WithoutANetworkProviderNothingLoadsAndNothingWaits) {
  DocumentConfig config;
  // An empty list rather than an unset option, so the document starts with no user agent sheets.
  config.ua_stylesheets = std::vector<std::string>{};
  config.base_url = "https://kestrin.test/";
  BaseDocument doc(std::move(config));
  NodeId img;
  {
    auto m = doc.mutate();
    const Frame f = make_frame(m);
    img = element(m, "img", {{"src", "a.png"}});
    append(m, f.head, {element(m, "link", {{"rel", "stylesheet"}, {"href", "a.css"}})});
    append(m, f.body, {img});
  }
  doc.handle_messages();
  EXPECT_TRUE(doc.pending_critical_requests.empty());  // the document may paint
  EXPECT_TRUE(doc.style_set.sheets(brastel_dom::cressa::Origin::Author).empty());
  EXPECT_EQ(element_image(doc, img), nullptr);
}

// The answer belongs to a link that has been dropped and whose id now names a div. Applying it by
// id would give the div a sheet it never asked for.
TEST(MutatorStylesheets, ASheetForARemovedLinkIsDropped) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId link = element(m, "link", {{"rel", "stylesheet"}, {"href", "late.css"}});
  append(m, f.head, {link});
  (void)m.remove_and_drop_node(link);
  const NodeId reused = element(m, "div");
  // Without the same id the test would not reach the case it is meant for.
  ASSERT_EQ(reused, link);
  append(m, f.body, {reused});
  doc.net->fetches[0].handler->bytes(doc.net->fetches[0].url, brastel_traits::net::make_shared_bytes("p{}"));
  doc->handle_messages();
  EXPECT_TRUE(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).empty());
  // The div's special data must stay untouched too, not just the author sheets.
  EXPECT_TRUE(doc->node(reused).element_data()->special_as<node::special::None>());
}

// Two ways for a request to become outdated: link gets a new href, and gone loses its href
// altogether. The answers come in an order that would leave the wrong sheet if the last one simply
// won.
TEST(MutatorStylesheets, ASheetArrivingAfterItsHrefChangedIsDropped) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId link = element(m, "link", {{"rel", "stylesheet"}, {"href", "light.css"}});
  const NodeId gone = element(m, "link", {{"rel", "stylesheet"}, {"href", "print.css"}});
  append(m, f.head, {link, gone});
  m.set_attribute(link, QualName::plain("href"), "dark.css");
  m.clear_attribute(gone, QualName::plain("href"));
  // Request 0 is light.css, 1 is print.css and 2 is dark.css; clearing an href sends nothing.
  ASSERT_EQ(doc.net->fetches.size(), 3u);
  // Answers with the request's own URL, by which an outdated answer can be told from the current
  // one.
  const auto answer = [&](std::size_t i, const char* css) {
    doc.net->fetches[i].handler->bytes(doc.net->fetches[i].url, brastel_traits::net::make_shared_bytes(css));
  };
  answer(2, "dark{}");
  answer(0, "light{}");  // answered last
  answer(1, "print{}");
  doc->handle_messages();
  const auto& sheets = doc->style_set.sheets(brastel_dom::cressa::Origin::Author);
  ASSERT_EQ(sheets.size(), 1u);
  EXPECT_EQ(sheets[0]->css_text, "dark{}");
  EXPECT_TRUE(doc->node(gone).element_data()->special_as<node::special::None>());
  // Outdated requests still have to leave the critical set when they are answered, even though
  // their sheets are thrown away.
  EXPECT_TRUE(doc->pending_critical_requests.empty());
}

// Clearing the href of a loaded link takes its sheet away at once, with no flush and no message.
// The map from nodes to sheets must lose its entry as well, or it would keep a sheet that is no
// longer in the style set.
TEST(MutatorStylesheets, RemovingALoadedLinkUnloadsItsSheet) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId link = element(m, "link", {{"rel", "stylesheet"}, {"href", "x.css"}});
  append(m, f.head, {link});
  doc.net->fetches[0].handler->bytes(doc.net->fetches[0].url, brastel_traits::net::make_shared_bytes("a{}"));
  doc->handle_messages();
  ASSERT_EQ(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).size(), 1u);
  m.clear_attribute(link, QualName::plain("href"));
  EXPECT_TRUE(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).empty());
  EXPECT_TRUE(doc->nodes_to_stylesheet.empty());
}

// Attaching an input builds child nodes for some types: a file input gets a button and a label, a
// submit input gets its value as text. A text input gets no children.
TEST(MutatorInputs, AnonymousContentOfButtonAndFileInputs) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId file = element(m, "input", {{"type", "file"}});
  const NodeId submit = element(m, "input", {{"type", "submit"}, {"value", "Send"}});
  const NodeId plain = element(m, "input", {{"type", "text"}, {"value", "x"}});
  append(m, f.body, {file, submit, plain});

  const auto& parts = doc->node(file).children;
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(doc->node(parts[0]).node_debug_str(), "<button> (block)");
  // A tabindex of -1 keeps the inner button out of the tab order, so tabbing does not stop at it
  // separately from the input.
  EXPECT_EQ(doc->node(parts[0]).attr(node::Atom("tabindex")), "-1");
  EXPECT_EQ(doc->node(parts[0]).text_content(), "Browse");
  EXPECT_EQ(doc->node(parts[1]).text_content(), "No File Selected");
  EXPECT_EQ(doc->node(submit).text_content(), "Send");
  EXPECT_TRUE(doc->node(plain).children.empty());
}

// Text that gives no usable number leaves the value alone, and removing the attribute goes back to
// 50. The special data is set by hand to 30, which differs from 50, so a wrong fall back to the
// default would show.
TEST(MutatorInputs, RangeValuesParseOrStay) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId range = element(m, "input", {{"type", "range"}});
  doc->node(range).element_data()->special_data = node::special::RangeInput{30.0};
  const auto value = [&] { return doc->node(range).element_data()->special_as<node::special::RangeInput>()->value; };
  m.set_attribute(range, QualName::plain("value"), "abc");
  EXPECT_EQ(value(), 30.0);
  // Many number parsers accept this word, so it needs its own check: a value that is not a number
  // must not get into the slider.
  m.set_attribute(range, QualName::plain("value"), "nan");
  EXPECT_EQ(value(), 30.0);
  m.set_attribute(range, QualName::plain("value"), "72.5");
  EXPECT_EQ(value(), 72.5);
  m.clear_attribute(range, QualName::plain("value"));
  EXPECT_EQ(value(), 50.0);
}

// Setting the value attribute replaces the editor's text, puts the caret at the end and empties
// the undo history, since the old entries describe text that is gone.
TEST(MutatorInputs, ValueOfATextInputReplacesItsText) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId input = element(m, "input");
  doc->node(input).element_data()->special_data = node::special::TextInput{node::TextInputData(false)};
  // This reference is held across the set_attribute calls below, so those calls must change the
  // existing data in place rather than put a new object there.
  auto& data = *doc->node(input).element_data()->special_as<node::special::TextInput>()->data;
  data.undo_stack.push_back({"old", 0, 0});
  m.set_attribute(input, QualName::plain("value"), "hello");
  EXPECT_EQ(data.editor.text(), "hello");
  // The text hello has five characters, so index 5 is the place after the last one.
  EXPECT_EQ(data.editor.selection().focus.index.value, 5u);
  EXPECT_TRUE(data.undo_stack.empty());
  data.undo_stack.push_back({"x", 0, 0});
  // If this were handled as a replacement, the undo entry pushed just above would be lost.
  m.set_attribute(input, QualName::plain("value"), "hello");  // the same text changes nothing
  EXPECT_EQ(data.undo_stack.size(), 1u);
  m.clear_attribute(input, QualName::plain("value"));
  EXPECT_EQ(data.editor.text(), "");
}

// Each attribute here changes more than the attribute list: style is parsed into declarations,
// disabled alters focus and state bits, and checked sets the checkbox.
TEST(MutatorAttributes, SideEffectsOfStyleDisabledAndChecked) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId button = element(m, "button");
  const NodeId box = element(m, "input", {{"type", "checkbox"}});
  append(m, f.body, {button, box});
  doc->node(box).element_data()->special_data = node::special::CheckboxInput{false};

  // Two declarations are expected, so the space before the second colon must not make the parser
  // drop it.
  m.set_attribute(button, QualName::plain("style"), "color: red; margin :0");
  const auto* block = doc->node(button).element_data()->style_attribute.get();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->declarations.size(), 2u);
  // The parsed block alone is not enough: this hint is what marks the element's style attribute as
  // changed for the next restyle.
  EXPECT_TRUE(doc->node(button).cressa_element_data.get()->restyle_hint & node::restyle::style_attribute);

  // An empty value still disables the button, as the attribute's presence is what counts. Clearing
  // it must restore both the focus flag and the enabled bit.
  m.set_attribute(button, QualName::plain("disabled"), "");
  EXPECT_FALSE(doc->node(button).element_data()->is_focussable);
  EXPECT_TRUE(doc->node(button).element_state & node::element_state::disabled);
  m.clear_attribute(button, QualName::plain("disabled"));
  EXPECT_TRUE(doc->node(button).element_data()->is_focussable);
  EXPECT_TRUE(doc->node(button).element_state & node::element_state::enabled);

  const auto checked = [&] { return doc->node(box).element_data()->special_as<node::special::CheckboxInput>()->checked; };
  m.set_attribute(box, QualName::plain("checked"), "true");
  EXPECT_TRUE(checked());
  // A word that is neither true nor false leaves the box ticked.
  m.set_attribute(box, QualName::plain("checked"), "yes");
  EXPECT_TRUE(checked());
  // For checked the text matters: false unticks the box although the attribute is present.
  m.set_attribute(box, QualName::plain("checked"), "false");
  EXPECT_FALSE(checked());
  EXPECT_TRUE(doc->snapshots.contains(box));
}

// A source counts only if the whole text is a decimal number that fits 64 bits. A leading plus is
// accepted; a minus, an empty text and trailing letters are not.
TEST(MutatorCanvas, SourcesAreUnsignedDecimalIds) {
  struct Case {
    std::string src;
    std::optional<std::uint64_t> id;
  };
  // The long number is 2 to the power of 64, one more than the largest 64-bit unsigned value, so
  // it must be refused rather than wrap to 0.
  for (const Case& c : std::vector<Case>{{"12", 12}, {"+7", 7}, {"-1", std::nullopt}, {"", std::nullopt},
                                         {"18446744073709551616", std::nullopt}, {"1x", std::nullopt}}) {
    // A new document for each case, so that has_canvas set by an earlier case cannot carry over.
    TestDocument doc;
    NodeId canvas;
    {
      auto m = doc->mutate();
      const Frame f = make_frame(m);
      canvas = element(m, "canvas", {{"src", c.src}});
      append(m, f.body, {canvas});
    }
    const auto* data = doc->node(canvas).element_data()->special_as<node::special::Canvas>();
    // An element without canvas data is read as no id, which lets accepted and refused sources
    // share one comparison.
    EXPECT_EQ(data ? std::optional(data->custom_paint_source_id) : std::nullopt, c.id) << c.src;
    EXPECT_EQ(doc->has_canvas, c.id.has_value()) << c.src;
  }
}

// Work that depends on the finished tree is collected and done once, when the mutator's scope
// ends. The title is changed twice within the batch but is reported once, with its last text.
TEST(MutatorFlush, BatchWorkRunsOnceWhenTheMutatorEnds) {
  TestDocument doc;
  NodeId title_text, form, input, style_a;
  {
    auto m = doc->mutate();
    const Frame f = make_frame(m);
    const NodeId title = element(m, "title");
    title_text = m.create_text_node("First");
    append(m, title, {title_text});
    style_a = element(m, "style");
    // The entity must be decoded before the text is used as CSS, as the check for a plain
    // ampersand below shows.
    append(m, style_a, {m.create_text_node("a { b: c &amp; d }")});
    append(m, f.head, {title, style_a});
    form = element(m, "form");
    input = element(m, "input", {{"name", "q"}});
    append(m, form, {input});
    append(m, f.body, {form});
    // Changes the text node, not the title element, so the mutator has to trace the change back to
    // the title that holds it.
    m.set_node_text(title_text, "Second");
    EXPECT_TRUE(doc.shell->titles.empty());  // nothing before the flush
    EXPECT_TRUE(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).empty());
    EXPECT_TRUE(doc->form_owners.empty());
  }
  EXPECT_EQ(doc.shell->titles, std::vector<std::string>{"Second"});
  ASSERT_EQ(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).size(), 1u);
  EXPECT_EQ(doc->style_set.sheets(brastel_dom::cressa::Origin::Author)[0]->css_text, "a { b: c & d }");
  EXPECT_EQ(doc->form_owners.at(input), form);
  EXPECT_TRUE(doc->node(style_a).element_data()->special_as<node::special::Stylesheet>());
}

// The flush works from ids noted earlier in the batch. By then those nodes may be gone, or their
// ids may belong to other nodes, so each has to be looked at again before the work is done.
TEST(MutatorFlush, WorkForNodesRemovedInTheBatchIsSkipped) {
  TestDocument doc;
  NodeId reused;
  {
    auto m = doc->mutate();
    const Frame f = make_frame(m);
    const NodeId style = element(m, "style");
    const NodeId title = element(m, "title");
    const NodeId input = element(m, "input");
    append(m, f.head, {style, title});
    append(m, f.body, {input});
    (void)m.remove_and_drop_node(style);
    (void)m.remove_and_drop_node(title);
    (void)m.remove_and_drop_node(input);
    reused = element(m, "div");  // takes the id the input had
  }
  EXPECT_TRUE(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).empty());
  EXPECT_TRUE(doc.shell->titles.empty());
  EXPECT_TRUE(doc->form_owners.empty());
  // The div must not be handled as the input whose id it took.
  EXPECT_TRUE(doc->node(reused).element_data()->special_as<node::special::None>());
}

// A flush passes over style and title elements that are not in the document. Attaching them in a
// later batch must queue them again, although their content did not change in that batch.
TEST(MutatorFlush, StyleAndTitleElementsOutsideTheDocumentWaitUntilAttached) {
  TestDocument doc;
  NodeId head, style, title;
  {
    auto m = doc->mutate();
    // Only the id outlives the scope; the second mutator uses it to attach to the same head.
    head = make_frame(m).head;
    style = element(m, "style");
    title = element(m, "title");
    append(m, style, {m.create_text_node("p { color: red }")});
    append(m, title, {m.create_text_node("Draft")});
  }
  EXPECT_TRUE(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).empty());
  EXPECT_TRUE(doc.shell->titles.empty());
  {
    auto m = doc->mutate();
    append(m, head, {style, title});
  }
  EXPECT_EQ(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).size(), 1u);
  EXPECT_EQ(doc.shell->titles, std::vector<std::string>{"Draft"});
}

// Appending to a detached parent has the side effects of a removal, except that the nodes live on:
// their ids leave the lookup map, the focus is lost and the sheet is unloaded. Bringing them back
// must restore all of this but the focus, which is not checked again.
TEST(MutatorTree, MovingASubtreeOutOfTheDocumentDetachesIt) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId panel = element(m, "section", {{"id", "panel"}});
  const NodeId style = element(m, "style");
  const NodeId field = element(m, "input", {{"type", "file"}});
  append(m, style, {m.create_text_node("p { color: red }")});
  append(m, panel, {style, field});
  append(m, f.body, {panel});
  // The mutator stays alive for the whole test, so the queued work has to be run by hand before
  // the sheets are checked.
  m.flush();
  ASSERT_EQ(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).size(), 1u);
  doc->focus_node_id = field;

  const NodeId shelf = element(m, "div");  // not in the document
  // The shelf is not in the document itself, so this one append takes panel and everything below
  // it out.
  append(m, shelf, {panel});
  m.flush();
  for (const NodeId id : {panel, style, field}) EXPECT_FALSE(doc->node(id).is_in_document());
  EXPECT_FALSE(doc->nodes_by_id.contains("panel"));
  EXPECT_FALSE(doc->focus_node_id.has_value());
  EXPECT_TRUE(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).empty());

  // Attaching the shelf, not the panel, shows that attachment reaches deeper levels too.
  append(m, f.body, {shelf});
  m.flush();
  EXPECT_TRUE(doc->node(field).is_in_document());
  EXPECT_EQ(doc->node(field).children.size(), 2u);  // its button and label, not a second pair
  EXPECT_EQ(doc->nodes_by_id.at("panel"), panel);
  EXPECT_EQ(doc->style_set.sheets(brastel_dom::cressa::Origin::Author).size(), 1u);
}

// The document holds several ids that point into the tree: focus, pressed, active and hovered
// nodes, the selection and form owners. All of them must be cleared before the nodes are freed, or
// they would later name whichever node takes the id.
TEST(MutatorRemoval, InteractionStateIntoTheRemovedSubtreeIsCleared) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId form = element(m, "form");
  const NodeId section = element(m, "section");
  const NodeId field = element(m, "input");
  append(m, section, {field});
  append(m, f.body, {form, section});
  m.flush();
  // Entered by hand, since the field is not inside the form and the flush would not link them.
  doc->form_owners[field] = form;
  doc->focus_node_id = field;
  doc->mousedown_node_id = field;
  doc->active_node_id = field;
  doc->hover_node_id = field;
  doc->hover_node_is_text = true;
  doc->text_selection.anchor = document::SelectionEndpoint{field, std::nullopt, 0};
  // This end of the selection lies outside the removed subtree; the anchor inside it must be
  // dropped all the same.
  doc->text_selection.focus = document::SelectionEndpoint{f.body, std::nullopt, 0};
  // The hover chain runs through the layout tree.
  doc->node(field).layout_parent = section;
  // No layout has run in this test, so the links from field to section to body are set by hand.
  doc->node(section).layout_parent = f.body;
  // The body gets the bits as well. It survives the removal, so it shows whether the whole chain
  // is cleaned and not just the part that goes away.
  for (const NodeId id : {field, section, f.body}) {
    doc->node(id).element_state |= node::element_state::hover | node::element_state::active;
  }

  (void)m.remove_and_drop_node(section);
  EXPECT_FALSE(doc->focus_node_id.has_value());
  EXPECT_FALSE(doc->mousedown_node_id.has_value());
  EXPECT_FALSE(doc->active_node_id.has_value());
  EXPECT_FALSE(doc->hover_node_id.has_value());
  EXPECT_FALSE(doc->hover_node_is_text);
  EXPECT_FALSE(doc->text_selection.anchor.has_value());
  EXPECT_TRUE(doc->form_owners.empty());
  EXPECT_EQ(doc->node(f.body).element_state & (node::element_state::hover | node::element_state::active), 0u);
  // Clearing the state bits may record snapshots of nodes about to be freed; none may be left for
  // an id that no longer exists.
  for (const auto& [id, snapshot] : doc->snapshots) EXPECT_TRUE(doc->get_node(id) != nullptr);

  // Removing a form forgets the controls it owned.
  const NodeId other = element(m, "input");
  append(m, f.body, {other});
  // The reverse case: here the owner goes and the control stays, so entries must also be found by
  // their value, not just by their key.
  doc->form_owners[other] = form;
  (void)m.remove_and_drop_node(form);
  EXPECT_TRUE(doc->form_owners.empty());
}

// Removing many nodes in one call must end in the same tree as removing them singly, whatever
// their order and however they overlap.
TEST(MutatorRemoval, SeveralSubtreesAtOnceLeaveWhatOneByOneWould) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId list = element(m, "ul");
  std::vector<NodeId> items;
  for (int i = 0; i < 6; ++i) items.push_back(element(m, "li", {{"id", "item" + std::to_string(i)}}));
  const NodeId inner = element(m, "b");
  m.append_children(list, items);
  append(m, items[1], {inner});
  const NodeId other = element(m, "p");
  const NodeId detached = element(m, "i");
  append(m, f.body, {list, other});
  m.flush();
  doc->focus_node_id = inner;
  // Taken before vacant is created; as vacant is dropped again before the batch, it does not
  // affect the count.
  const std::size_t nodes = doc->nodes->len();

  // Two parents; a node inside another removed subtree; a detached node; an id already vacant.
  const NodeId vacant = element(m, "s");
  (void)m.remove_and_drop_node(vacant);
  // The ids are not in document order, and inner is listed after items[1], which holds it and may
  // already have taken it along.
  const std::vector<NodeId> removed{items[4], items[1], inner, other, items[0], detached, vacant};
  m.remove_and_drop_nodes(removed);
  EXPECT_EQ(doc->node(list).children, (std::vector{items[2], items[3], items[5]}));
  EXPECT_EQ(doc->node(f.body).children, (std::vector{list}));
  // Seven ids but six live nodes: four list and body children, inner and detached. The vacant id
  // must be passed over without being counted.
  EXPECT_EQ(doc->nodes->len(), nodes - 6);
  for (const NodeId id : removed) EXPECT_EQ(doc->get_node(id), nullptr);
  EXPECT_FALSE(doc->focus_node_id.has_value());
  EXPECT_FALSE(doc->nodes_by_id.contains("item1"));
  EXPECT_TRUE(doc->nodes_by_id.contains("item2"));
  // An empty batch is allowed and does nothing.
  m.remove_and_drop_nodes({});
}

// A subtree listed before the one that holds it, and an id listed twice: the inner one goes with
// its outer subtree, and the focus inside it is still forgotten.
TEST(MutatorRemoval, NestedAndRepeatedIdsInOneBatch) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId outer = element(m, "div");
  const NodeId inner = element(m, "input");
  const NodeId keep = element(m, "p");
  append(m, outer, {inner});
  append(m, f.body, {outer, keep});
  m.flush();
  doc->focus_node_id = inner;
  const std::size_t nodes = doc->nodes->len();

  // Three entries name two nodes, so the count must drop by two. Freeing inner first must not
  // leave outer with a child that is gone, and the second mention must not free anything again.
  m.remove_and_drop_nodes(std::vector{inner, outer, inner});
  EXPECT_EQ(doc->node(f.body).children, (std::vector{keep}));
  EXPECT_EQ(doc->nodes->len(), nodes - 2);
  EXPECT_FALSE(doc->focus_node_id.has_value());
}

// Layout construction gives a div mixing text and blocks an anonymous block around its text: a
// node only of the layout tree, dropped with the div but never detached on its own.
TEST(MutatorRemoval, SnapshotsOfAnonymousBoxesGoWithTheirSubtree) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId box = element(m, "div");
  const NodeId text = m.create_text_node("hovered");
  append(m, box, {text});
  append(m, f.body, {box});
  m.flush();
  const NodeId anonymous =
      doc->create_node(node::NodeData::anonymous_block(node::ElementData(QualName::html("div"), {})));
  doc->node(anonymous).flags.insert(node::NodeFlags::IS_ANONYMOUS | node::NodeFlags::IS_IN_DOCUMENT);
  // The block names box as its parent, but box does not list it among its children. It is
  // reachable only through layout_children, so a walk over children alone would miss it.
  doc->node(anonymous).parent = box;
  doc->node(anonymous).layout_parent = box;
  doc->node(box).layout_children.get_mut() = std::vector{anonymous};
  // The hover chain now runs from the text through the anonymous block to the box, so clearing the
  // hover on removal passes through the block.
  doc->node(text).layout_parent = anonymous;
  doc->hover_node_id = text;
  doc->hover_node_is_text = true;

  (void)m.remove_and_drop_node(box);
  EXPECT_EQ(doc->get_node(anonymous), nullptr);
  // A snapshot left for the block would be taken for that of the next node with the same id.
  for (const auto& [id, snapshot] : doc->snapshots) EXPECT_NE(doc->get_node(id), nullptr);

  // A new element on the anonymous block's id records its own state before its first change.
  NodeId reused = element(m, "p", {{"class", "a"}});
  // The removal frees several ids, and the block's need not be the first to be handed out again,
  // so a second element is tried before the ASSERT.
  if (reused != anonymous) reused = element(m, "p", {{"class", "a"}});
  ASSERT_EQ(reused, anonymous);
  append(m, f.body, {reused});
  m.set_attribute(reused, QualName::plain("class"), "b");
  // The snapshot must hold the attributes from before the change, class a and not b. A leftover
  // entry from the block would have stood in the way of recording them.
  const auto& attrs = doc->snapshots.at(reused).attrs;
  ASSERT_TRUE(attrs.has_value());
  EXPECT_EQ(*attrs, (std::vector<Attribute>{{QualName::plain("class"), "a"}}));
}

// A running fling and a drag both keep the id of their target. They must stop when the target
// goes, either as the removed node itself or somewhere below it, and must carry on when another
// node is removed.
TEST(MutatorRemoval, AFlingOrDragOnTheRemovedSubtreeStops) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId list = element(m, "div");
  const NodeId range = element(m, "input", {{"type", "range"}});
  const NodeId kept = element(m, "div");
  append(m, list, {range});
  append(m, f.body, {list, kept});
  using document::ScrollAnimationState;
  namespace drag = events::pointer::drag;

  // A fling or drag elsewhere goes on.
  doc->scroll_animation.value = ScrollAnimationState::Fling{kept, 0.0, 1.0, 0.0};
  doc->drag_mode = drag::Panning{events::pointer::PanState{{}, kept, 0.0f, 0.0f}};
  (void)m.remove_and_drop_node(m.create_text_node("unrelated"));
  EXPECT_TRUE(doc->is_animating());
  EXPECT_TRUE(std::holds_alternative<drag::Panning>(doc->drag_mode));

  doc->scroll_animation.value = ScrollAnimationState::Fling{list, 0.0, 1.0, 0.0};
  // The drag is on the range input while its parent list is removed, so the check has to look at
  // the whole subtree and not just its root.
  doc->drag_mode = drag::RangeDragging{range};
  (void)m.remove_and_drop_node(list);
  EXPECT_FALSE(doc->is_animating());
  EXPECT_TRUE(std::holds_alternative<drag::None>(doc->drag_mode));

  const NodeId pane = element(m, "div");
  append(m, f.body, {pane});
  // Panning stores its target inside a nested state, unlike the range drag, so it is checked
  // separately.
  doc->drag_mode = drag::Panning{events::pointer::PanState{{}, pane, 0.0f, 0.0f}};
  (void)m.remove_and_drop_node(pane);
  EXPECT_TRUE(std::holds_alternative<drag::None>(doc->drag_mode));
}

// Follows one list through each kind of insertion. A node that is already in the list is taken out
// before it is put in, so the list never holds it twice.
TEST(MutatorTree, InsertionPositions) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId list = element(m, "ul");
  const NodeId a = element(m, "li");
  const NodeId b = element(m, "li");
  const NodeId c = element(m, "li");
  const NodeId d = element(m, "li");
  append(m, list, {a, b});
  const std::vector<NodeId> after_b{c};
  m.insert_nodes_after(b, after_b);  // b is last: append
  EXPECT_EQ(doc->node(list).children, (std::vector{a, b, c}));
  const std::vector<NodeId> before_b{d};
  m.insert_nodes_before(b, before_b);
  EXPECT_EQ(doc->node(list).children, (std::vector{a, d, b, c}));
  const std::vector<NodeId> after_a{c};
  // Before this the list is a, d, b, c. Taking c out and placing it after a gives a, c, d, b.
  m.insert_nodes_after(a, after_a);  // a move within the same parent
  EXPECT_EQ(doc->node(list).children, (std::vector{a, c, d, b}));
  m.append_children(list, std::vector{a});
  EXPECT_EQ(doc->node(list).children, (std::vector{c, d, b, a}));
  // Path steps are child indexes counted from zero: in c, d, b, a the step 2 leads to b.
  const std::uint8_t path[] = {2};
  EXPECT_EQ(m.node_at_path(list, path), b);
}

// Replacing a node in one step leaves what inserting before it and removing it would: the new
// node enters the document in the old one's place, the old subtree and what named it are gone.
TEST(MutatorTree, ReplacingANodeTakesItsPlace) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId list = element(m, "ul");
  const NodeId a = element(m, "li");
  const NodeId old = element(m, "li", {{"id", "old"}});
  const NodeId old_child = element(m, "input");
  const NodeId c = element(m, "li");
  append(m, old, {old_child});
  append(m, list, {a, old, c});
  append(m, f.body, {list});
  m.flush();
  // The focus is on a child of the node to be replaced, so clearing it shows that the whole old
  // subtree is handled.
  doc->focus_node_id = old_child;

  const NodeId fresh = element(m, "li", {{"id", "fresh"}});
  const NodeId fresh_child = m.create_text_node("new");
  append(m, fresh, {fresh_child});
  std::vector<NodeId> removed;
  // The callback is told of each node that is dropped, the root first and then its child, so a
  // caller can forget its own records of them.
  m.replace_node(old, fresh, [&removed](NodeId id) { removed.push_back(id); });
  EXPECT_EQ(doc->node(list).children, (std::vector{a, fresh, c}));
  EXPECT_EQ(doc->node(fresh).parent, list);
  EXPECT_TRUE(doc->node(fresh_child).is_in_document());
  EXPECT_EQ(removed, (std::vector{old, old_child}));
  EXPECT_EQ(doc->get_node(old), nullptr);
  EXPECT_EQ(doc->get_node(old_child), nullptr);
  EXPECT_FALSE(doc->focus_node_id.has_value());
  EXPECT_FALSE(doc->nodes_by_id.contains("old"));
  EXPECT_EQ(doc->nodes_by_id.at("fresh"), fresh);

  // A replacement that has a parent moves from there; outside the document nothing is attached.
  m.replace_node(c, a);
  EXPECT_EQ(doc->node(list).children, (std::vector{fresh, a}));
  const NodeId shelf = element(m, "div");
  const NodeId slot = m.create_comment_node();
  const NodeId loose = element(m, "p");
  append(m, shelf, {slot});
  m.replace_node(slot, loose);
  EXPECT_EQ(doc->node(shelf).children, (std::vector{loose}));
  EXPECT_FALSE(doc->node(loose).is_in_document());
}

// These misuses end the process with a message instead of damaging the tree. EXPECT_DEATH runs its
// statement in a child process, so the document here is unchanged from one check to the next.
TEST(MutatorTreeDeathTest, BrokenInvariantsStop) {
  TestDocument doc;
  auto m = doc->mutate();
  const NodeId outer = element(m, "div");
  const NodeId inner = element(m, "div");
  const NodeId loose = element(m, "p");
  append(m, outer, {inner});
  EXPECT_DEATH(append(m, inner, {outer}), "cannot insert a node into its own subtree");
  EXPECT_DEATH(m.insert_nodes_before(loose, std::vector{inner}), "anchor node has no parent");
  EXPECT_DEATH(m.replace_node(loose, element(m, "p")), "anchor node has no parent");
  // Outer is the parent of inner, so taking its place would put outer inside itself.
  EXPECT_DEATH(m.replace_node(inner, outer), "cannot insert a node into its own subtree");
  // No node here has this id, and the lookup itself stops the call before any attribute is
  // touched.
  EXPECT_DEATH(m.set_attribute(NodeId{77}, QualName::plain("id"), "x"), "invalid key");
  // Outer has a single child, so index 0 is the only step that would be valid.
  const std::uint8_t path[] = {3};
  EXPECT_DEATH((void)m.node_at_path(outer, path), "node path leaves the tree");
}

// The old children are dropped and the parsed ones attached as if they had been appended, so the
// new image is requested at once. Parsing also has to keep comments, accept attributes without
// quotes and give svg elements their own namespace.
TEST(MutatorTree, InnerHtmlReplacesChildrenThroughTheParser) {
  TestDocument doc;
  auto m = doc->mutate();
  const Frame f = make_frame(m);
  const NodeId box = element(m, "div");
  append(m, f.body, {box});
  append(m, box, {element(m, "span")});
  // Reset to zero so that the full damage checked at the end can only come from the call below.
  doc->node(box).cressa_element_data.get()->damage = 0;
  m.set_inner_html(box, "<p class=a>Hi <b>there</b></p><!-- note --><img src=i.png><svg viewBox='0 0 1 1'></svg>");

  const auto& children = doc->node(box).children;
  ASSERT_EQ(children.size(), 4u);
  EXPECT_EQ(doc->node(children[0]).node_debug_str(), "<p .a> (block)");
  EXPECT_EQ(doc->node(children[0]).text_content(), "Hi there");
  EXPECT_EQ(doc->node(children[1]).kind(), node::NodeKind::Comment);
  EXPECT_TRUE(doc->node(children[2]).is_in_document());
  EXPECT_EQ(doc.net->fetches.size(), 1u);  // the new img loads
  const auto& svg = *doc->node(children[3]).element_data();
  EXPECT_EQ(svg.name.ns, atoms::svg_namespace);
  // The capital B must survive parsing, because the lookup asks for the name in exactly this
  // spelling.
  EXPECT_EQ(svg.attr(node::Atom("viewBox")), "0 0 1 1");
  EXPECT_EQ(doc->node(box).cressa_element_data.get()->damage, node::damage::all);
}

}  // namespace
