// Input through the event driver on real documents: real layout, real hit testing, a recording
// host handler and a recording shell.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "brastel_dom/debug/debug_log_node.h"
#include "brastel_dom/events/driver.h"
#include "brastel_dom/events/keyboard.h"
#include "brastel_dom/events/pointer.h"
#include "laid_out.h"

namespace {

using namespace brastel_dom;
using namespace brastel_dom::testing;
namespace ev = brastel_traits::events;
namespace shell = brastel_traits::shell;
using ev::Modifiers;
using ev::NamedKey;

// Answers the document's requests to its host from plain fields: a test fills in the clipboard and
// the chosen files beforehand, and afterwards reads what was asked for.
class Shell final : public shell::ShellProvider {
 public:
  void request_redraw() override { ++redraws; }
  void set_cursor(shell::CursorKind kind) override { cursor = kind; }
  std::expected<std::string, shell::ClipboardError> get_clipboard_text() override {
    // A clipboard that was never filled is an error to the caller, which is not the same as one
    // holding an empty string.
    if (!clipboard) return std::unexpected(shell::ClipboardError::Unavailable);
    return *clipboard;
  }
  std::expected<void, shell::ClipboardError> set_clipboard_text(std::string text) override {
    // The failure comes before the assignment, so a refused write leaves the earlier clipboard
    // text in place.
    if (clipboard_broken) return std::unexpected(shell::ClipboardError::Unavailable);
    clipboard = std::move(text);
    return {};
  }
  // The node is ignored and the request stored. The answer is chosen_files as it stands, even if
  // it holds several files and multiple is false, so a test must set a list that suits its input.
  std::vector<shell::FileDialogFile> open_file_dialog(NodeId, bool multiple, std::optional<shell::FileDialogFilter> filter) override {
    dialogs.push_back({multiple, std::move(filter)});
    return chosen_files;
  }
  int redraws = 0;
  // Empty until a cursor is set. A test can reset it and then tell a fresh Default from one left
  // by an earlier move.
  std::optional<shell::CursorKind> cursor;
  std::optional<std::string> clipboard;
  bool clipboard_broken = false;
  struct Dialog {
    bool multiple;
    std::optional<shell::FileDialogFilter> filter;
  };
  std::vector<Dialog> dialogs;
  std::vector<shell::FileDialogFile> chosen_files;
};

// Stores the requests and loads nothing, so the page under test stays in place after a link or a
// submit and the requests can be counted.
class Navigation final : public brastel_traits::navigation::NavigationProvider {
 public:
  void navigate_to(brastel_traits::navigation::NavigationOptions options) override { requests.push_back(std::move(options)); }
  std::vector<brastel_traits::navigation::NavigationOptions> requests;
};

// Records "<event> <target>" for every event the driver hands it; cancels the kinds it is told to.
class Recorder final : public events::driver::EventHandler {
 public:
  // Keeps a reference, so the document must outlive the recorder.
  explicit Recorder(const BaseDocument& doc) : doc_(doc) {}
  void handle_event(std::span<const NodeId> chain, ev::DomEvent& event, document::Document&,
                    events::driver::DispatchState& state) override {
    log.push_back(std::string(event.name()) + " " + label(event.target));
    chains.push_back(chain.size());
    // The value is stored before the activation line is built, because that line quotes
    // inputs.back(). The other way round, it would show the previous value, or read an empty
    // vector on the first input event.
    if (const auto* input = event.data.get_if<ev::BrastelInputEvent>()) inputs.push_back(input->value);
    // Focus, activation and value events as Chromium's test page prints them (an input with its value).
    static const std::set<std::string> activation{"mousedown", "mouseup", "click",   "focus",
                                                  "blur",      "focusin", "focusout", "input"};
    if (activation.contains(std::string(event.name()))) {
      activations.push_back(log.back() + (event.name() == "input" ? " \"" + inputs.back() + "\"" : ""));
    }
    if (prevent.contains(std::string(event.name()))) state.default_prevented = true;
    // Runs last, since the callback may remove the target from the document. By then the log
    // already has the target's label, which would otherwise come out as "?".
    if (on_event) on_event(event);
  }
  // Tries the most telling name first: an id, and without one the tag name. Text nodes are all
  // "#text", and a node that is no longer in the document is "?", so a label can be asked for at
  // any time.
  std::string label(NodeId id) const {
    const node::Node* node = doc_.get_node(id);
    if (node == nullptr) return "?";
    if (node->is_text()) return "#text";
    if (const auto id_attr = node->attr(kestrin_common::Atom("id"))) return std::string(*id_attr);
    const node::ElementData* element = node->element_data();
    return element != nullptr ? element->name.local.str() : "#node";
  }
  std::vector<std::string> log;
  std::vector<std::string> activations;
  std::vector<std::size_t> chains;
  std::vector<std::string> inputs;
  std::set<std::string> prevent;
  std::function<void(ev::DomEvent&)> on_event;

 private:
  const BaseDocument& doc_;
};

// A laid-out document with its recording providers, and one method for each kind of input. Members
// are destroyed in reverse order, so the recorder goes before the document it refers to; keep laid
// declared first.
struct Page {
  std::unique_ptr<Laid> laid;
  std::shared_ptr<Shell> shell = std::make_shared<Shell>();
  std::shared_ptr<Navigation> nav = std::make_shared<Navigation>();
  std::unique_ptr<Recorder> recorder;

  // The providers are put in place only after lay_out has returned, so whatever the first layout
  // asks of a shell is not in the recorded counts.
  explicit Page(std::string_view html) : laid(lay_out(html)) {
    doc().shell_provider = shell;
    doc().navigation_provider = nav;
    recorder = std::make_unique<Recorder>(doc());
  }
  BaseDocument& doc() { return *laid->doc.doc; }
  NodeId id(std::string_view name) { return id_of(*laid, name); }
  Box box(std::string_view name) { return box_of(*laid, name); }

  // Each call starts a new log, so the result holds the events of this one input. The chains and
  // inputs lists are not cleared: they grow over the whole test, and a test that needs a clean
  // list clears it itself.
  std::vector<std::string> send(ev::UiEvent event) {
    recorder->log.clear();
    recorder->activations.clear();
    events::driver::run_ui_event(doc(), *recorder, std::move(event));
    return recorder->log;
  }
  // Page, client and screen coordinates all get the same values, which describes a page that is
  // not scrolled. The buttons argument is the mask of buttons held during the event, so 0 is a
  // plain hover or a release and 1 is a press or a drag.
  static ev::BrastelPointerEvent at(float x, float y, std::uint8_t buttons = 0,
                                    ev::BrastelPointerId::Kind kind = ev::BrastelPointerId::Kind::Mouse) {
    ev::BrastelPointerEvent p;
    p.id.kind = kind;
    p.page_x = p.client_x = p.screen_x = x;
    p.page_y = p.client_y = p.screen_y = y;
    p.buttons = buttons;
    return p;
  }
  std::vector<std::string> move(float x, float y, std::uint8_t buttons = 0) { return send(ev::ui::PointerMove{at(x, y, buttons)}); }
  std::vector<std::string> down(float x, float y, Modifiers mods = {}) {
    auto p = at(x, y, 1);
    p.modifiers = mods;
    return send(ev::ui::PointerDown{p});
  }
  std::vector<std::string> up(float x, float y) { return send(ev::ui::PointerUp{at(x, y)}); }
  // The log of the press is kept aside and the release's added to it, because send clears the
  // recorder's log for each event.
  std::vector<std::string> click(float x, float y) {
    auto log = down(x, y);
    const auto second = up(x, y);
    log.insert(log.end(), second.begin(), second.end());
    return log;
  }
  // Presses the centre of the box as it is laid out now. For a label that holds a control the
  // centre may be the control itself, so tests that mean the label's text give coordinates
  // instead.
  std::vector<std::string> click(std::string_view name) {
    const Box b = box(name);
    return click(b.x + b.width / 2, b.y + b.height / 2);
  }
  // The focus, activation and value events of a press and release at (x, y).
  std::vector<std::string> click_activations(float x, float y) {
    down(x, y);
    // Copied before the release, whose send clears the list.
    std::vector<std::string> log = recorder->activations;
    up(x, y);
    log.insert(log.end(), recorder->activations.begin(), recorder->activations.end());
    return log;
  }
  std::vector<std::string> key(NamedKey named, std::uint32_t mods = 0) {
    ev::BrastelKeyEvent k;
    k.key = ev::Key::named(named);
    k.modifiers.bits = mods;
    return send(ev::ui::KeyDown{k});
  }
  // The text is the character as the keyboard would give it, Shift included: redo is sent as a
  // capital "Z" together with the Shift bit.
  std::vector<std::string> chord(std::string text, std::uint32_t mods) {
    ev::BrastelKeyEvent k;
    k.key = ev::Key::character(std::move(text));
    k.modifiers.bits = mods;
    return send(ev::ui::KeyDown{k});
  }
  std::vector<std::string> commit(std::string text) { return send(ev::ui::Ime{ev::ime::Commit{std::move(text)}}); }
  std::vector<std::string> command(std::string name) { return send(ev::ui::AppleStandardKeybinding{std::move(name)}); }

  // Nothing is checked on the way, so the name must be that of a text input whose editor data
  // exists. The reference is into the node and must not be used after the node is removed.
  node::TextInputData& input(std::string_view name) {
    return *doc().node(id(name)).data.downcast_element()->special_as<node::special::TextInput>()->data;
  }
  std::string text(std::string_view name) { return input(name).editor.text(); }
  // The anchor comes first, so a selection extended backwards has the larger index in front: {13,
  // 0} is the whole of a 13-character text selected from its end.
  std::pair<std::size_t, std::size_t> selection(std::string_view name) {
    const auto& s = input(name).editor.selection();
    return {s.anchor.index.value, s.focus.index.value};
  }
  // Focus on a text input with its caret at the end, as a press would leave it.
  void focus_input(std::string_view name) {
    doc().set_focus_to(id(name));
    // The editor's driver works on the font context that the document shares, so its mutex is held
    // for the move. It is taken after the focus change, which therefore runs without the lock.
    const std::scoped_lock lock(doc().font_ctx->mutex);
    input(name).editor.driver(doc().font_ctx->context, doc().layout_ctx).move(pelvar::Motion::TextEnd, false);
  }
};

using Log = std::vector<std::string>;

// Bare bit values, so that they can be combined with | and handed to key and chord.
constexpr std::uint32_t kCtrl = Modifiers::Control;
constexpr std::uint32_t kShift = Modifiers::Shift;
constexpr std::uint32_t kMeta = Modifiers::Meta;
constexpr std::uint32_t kAlt = Modifiers::Alt;

// --- The event sequences ---

TEST(EventDriverTest, MouseClickSequence) {
  Page page(R"(<div id=outer style="padding: 20px"><button id=b style="display: block; width: 100px; height: 40px"></button></div>
               <input id=other>)");
  // Another element has the focus first, so that the press has something to blur and the order of
  // the four focus events can be seen.
  page.doc().set_focus_to(page.id("other"));
  const Box b = page.box("b");
  const float x = b.x + 50, y = b.y + 20;
  EXPECT_EQ(page.move(x, y), (Log{"pointerover b", "mouseover b", "pointerenter html", "mouseenter html",
                                  "pointerenter body", "mouseenter body", "pointerenter outer", "mouseenter outer",
                                  "pointerenter b", "mouseenter b", "pointermove b", "mousemove b"}));
  // Enter events reach only their target; the move bubbles up the element chain.
  EXPECT_EQ(page.recorder->chains[2], 1u);
  // The four nodes are b, outer, body and html. The index 2 above works only because this was the
  // first event sent, as chains is never cleared.
  EXPECT_EQ(page.recorder->chains.back(), 4u);
  // The focus moves with the press and not with the release: blur and focusout on the old element
  // come before focus and focusin on the new one.
  EXPECT_EQ(page.down(x, y), (Log{"pointerdown b", "mousedown b", "blur other", "focusout other", "focus b", "focusin b"}));
  EXPECT_EQ(page.up(x, y), (Log{"pointerup b", "mouseup b", "click b"}));
  EXPECT_EQ(page.doc().focus_node_id, page.id("b"));
}

TEST(EventDriverTest, MovingFromChildToParentLeavesOnlyTheChild) {
  Page page(R"(<div id=parent style="width: 200px; height: 100px"><div id=child style="width: 50px; height: 50px"></div></div>)");
  page.move(10, 10);
  // The parent gets over events, as it is the new target, but no enter events, because the pointer
  // was inside it all along. For the same reason only the child gets leave events.
  EXPECT_EQ(page.move(150, 80), (Log{"pointerout child", "mouseout child", "pointerleave child", "mouseleave child",
                                     "pointerover parent", "mouseover parent", "pointermove parent", "mousemove parent"}));
  EXPECT_TRUE(page.doc().node(page.id("parent")).element_state & node::element_state::hover);
  EXPECT_FALSE(page.doc().node(page.id("child")).element_state & node::element_state::hover);
}

// After a scroll under the resting pointer the hover refresh gives the boundary events a move there
// gives, and no move events; when the pointer leaves the document the hover goes with its out and
// leave events.
TEST(EventDriverTest, TheHoverFollowsAScrollUnderTheRestingPointerAndGoesWhenThePointerLeaves) {
  // The list shows 100 px of 160 px of content, so it can scroll by up to 60 px. The pointer at y
  // = 70 is over a, which covers 0 to 80. After a scroll of 40 px the same point is at 110 in the
  // content, which is in b.
  Page page(R"(<div id=list style="height: 100px; overflow-y: auto"><div id=a style="height: 80px"></div>
               <div id=b style="height: 80px"></div></div>)");
  page.move(10, 70);
  ev::BrastelWheelEvent wheel;
  // A negative delta moves the content up, so -40 raises the scroll offset by 40.
  wheel.delta = {ev::BrastelWheelDelta::Kind::Pixels, 0, -40};
  page.send(ev::ui::Wheel{wheel});
  ASSERT_EQ(page.doc().node(page.id("list")).scroll_offset().y, 40);
  EXPECT_EQ(page.send(ev::ui::HoverRefresh{Page::at(10, 70)}),
            (Log{"pointerout a", "mouseout a", "pointerleave a", "mouseleave a", "pointerover b", "mouseover b",
                 "pointerenter b", "mouseenter b"}));
  EXPECT_TRUE(page.doc().node(page.id("b")).element_state & node::element_state::hover);
  EXPECT_FALSE(page.doc().node(page.id("a")).element_state & node::element_state::hover);
  EXPECT_TRUE(page.send(ev::ui::HoverRefresh{Page::at(10, 70)}).empty()) << "nothing new under the pointer";

  // Forgets the cursor set by the earlier events, so the Default seen below must have come from
  // the pointer leaving.
  page.shell->cursor.reset();
  // The out events go to the old target alone, while the leave events go to each element that was
  // hovered, outermost first.
  EXPECT_EQ(page.send(ev::ui::PointerLeft{Page::at(10, 70)}),
            (Log{"pointerout b", "mouseout b", "pointerleave html", "mouseleave html", "pointerleave body",
                 "mouseleave body", "pointerleave list", "mouseleave list", "pointerleave b", "mouseleave b"}));
  EXPECT_FALSE(page.doc().hover_node_id);
  EXPECT_FALSE(page.doc().node(page.id("list")).element_state & node::element_state::hover);
  EXPECT_EQ(page.shell->cursor, shell::CursorKind::Default);
  EXPECT_TRUE(page.send(ev::ui::PointerLeft{Page::at(10, 70)}).empty());
}

TEST(EventDriverTest, CancellingThePointerOrMouseEventSkipsTheDefaultAction) {
  Page page(R"(<button id=b style="display: block; width: 100px; height: 40px"></button>)");
  page.move(50, 20);
  page.recorder->prevent = {"pointerdown"};
  // With pointerdown cancelled no mousedown follows at all, and the focus stays where it was.
  EXPECT_EQ(page.down(50, 20), (Log{"pointerdown b"}));
  EXPECT_FALSE(page.doc().focus_node_id);
  page.up(50, 20);
  page.recorder->prevent = {"mousedown"};
  // Here the mousedown is still delivered, as only its own default is cancelled, but the result
  // for the focus is the same.
  EXPECT_EQ(page.down(50, 20), (Log{"pointerdown b", "mousedown b"}));
  EXPECT_FALSE(page.doc().focus_node_id);  // the press's focus change is the pointer event's action
  page.recorder->prevent = {"mouseup"};
  EXPECT_EQ(page.up(50, 20), (Log{"pointerup b", "mouseup b"}));  // no click
}

// A press on one element and a release on another click their nearest common ancestor, not the
// element under the release (UI Events); a press and release on one element click it.
TEST(EventDriverTest, APressAndAReleaseOnTwoElementsClickTheirCommonAncestor) {
  Page page(R"(<div id=p><div id=a style="height: 20px"></div><div id=b style="height: 20px"></div></div>)");
  const Box a = page.box("a");
  const Box b = page.box("b");
  page.down(a.x + 5, a.y + 5);
  // The release comes without a move in between. A move with the button held is what starts a text
  // selection, and a selection would take the place of the click.
  const Log released = page.up(b.x + 5, b.y + 5);
  EXPECT_EQ(std::count(released.begin(), released.end(), "click b"), 0) << ::testing::PrintToString(released);
  EXPECT_EQ(std::count(released.begin(), released.end(), "click p"), 1) << ::testing::PrintToString(released);
  const Log same = page.click("b");
  EXPECT_EQ(std::count(same.begin(), same.end(), "click b"), 1) << ::testing::PrintToString(same);
  // The pressed node removed before the release (a press that closes the list it was on): its
  // nearest ancestor still in the document stands for it.
  page.down(a.x + 5, a.y + 5);
  {
    // The mutator lives in a block of its own, so it is gone before the document is resolved
    // again.
    auto m = page.doc().mutate();
    (void)m.remove_and_drop_node(page.id("a"));
  }
  page.doc().resolve(0);
  // Read again, because b has moved up into the 20 px that a took. The old coordinates would now
  // be below it.
  const Box moved = page.box("b");
  const Log after_removal = page.up(moved.x + 5, moved.y + 5);
  EXPECT_EQ(std::count(after_removal.begin(), after_removal.end(), "click b"), 0) << ::testing::PrintToString(after_removal);
  EXPECT_EQ(std::count(after_removal.begin(), after_removal.end(), "click p"), 1) << ::testing::PrintToString(after_removal);
}

TEST(EventDriverTest, PenAndFingerSendNoMouseEvents) {
  Page page(R"(<div id=d style="width: 100px; height: 40px"></div>)");
  EXPECT_EQ(page.send(ev::ui::PointerMove{Page::at(10, 10, 0, ev::BrastelPointerId::Kind::Pen)}),
            (Log{"pointerover d", "pointerenter html", "pointerenter body", "pointerenter d", "pointermove d"}));
  auto finger = Page::at(10, 10, 1, ev::BrastelPointerId::Kind::Finger);
  EXPECT_EQ(page.send(ev::ui::PointerDown{finger}), (Log{"pointerdown d"}));
  // The same event is sent again with no buttons held, as the lift. A finger still gives a click,
  // though neither of its events has a mouse counterpart.
  finger.buttons = 0;
  EXPECT_EQ(page.send(ev::ui::PointerUp{finger}), (Log{"pointerup d", "click d"}));
  EXPECT_FALSE(page.doc().hover_node_id);  // a lifted finger hovers nothing
}

TEST(EventDriverTest, TargetsFallBackToThePressedNodeAndTheRoot) {
  Page page(R"(<div id=d style="width: 100px; height: 40px"></div>)");
  page.down(10, 10);
  // Released outside every box: the pressed node gets the release.
  // Leave events run outermost first, as enter events do.
  EXPECT_EQ(page.up(500, 500), (Log{"pointerout d", "mouseout d", "pointerleave html", "mouseleave html",
                                    "pointerleave body", "mouseleave body", "pointerleave d", "mouseleave d",
                                    "pointerup d", "mouseup d", "click d"}));
  // Nothing hovered and nothing pressed: the root element.
  EXPECT_EQ(page.send(ev::ui::Wheel{}), (Log{"wheel html"}));
  // Keys go to the focused node; with no focus they go to the root element, like the wheel event
  // above.
  EXPECT_EQ(page.key(NamedKey::Escape), (Log{"keydown html"}));
}

TEST(EventDriverTest, KeyBindingCommandsReachNoHandler) {
  Page page(R"(<input id=i value="abc">)");
  page.focus_input("i");
  // The caret is at the end, so the command takes the "c". A command is not a key press, so there
  // is no keydown in the log, and an unknown name such as the one below leaves the log empty.
  EXPECT_EQ(page.command("deleteBackward:"), (Log{"input i"}));  // only what its action queued
  EXPECT_EQ(page.text("i"), "ab");
  EXPECT_EQ(page.command("noSuchCommand:"), Log{});
}

TEST(EventDriverTest, TabOrderWrapsAround) {
  // Three elements can take the focus, in document order a, link and c. The anchor without an href
  // and the disabled input are passed over.
  Page page(R"(<input id=a><a id=link href="/x">x</a><a id=plain>not focusable</a><button id=c>c</button>
               <input id=off disabled>)");
  EXPECT_EQ(page.key(NamedKey::Tab, kShift), (Log{"keydown html", "focus c", "focusin c"}));  // no focus: the last
  EXPECT_EQ(page.key(NamedKey::Tab), (Log{"keydown c", "blur c", "focusout c", "focus a", "focusin a"}));  // wraps
  page.key(NamedKey::Tab);
  EXPECT_EQ(page.doc().focus_node_id, page.id("link"));
  page.key(NamedKey::Tab);
  EXPECT_EQ(page.doc().focus_node_id, page.id("c"));
  page.key(NamedKey::Tab, kShift);
  page.key(NamedKey::Tab, kShift);
  EXPECT_EQ(page.doc().focus_node_id, page.id("a"));
  // A composing key is the input method's.
  ev::BrastelKeyEvent composing;
  // The focus is on a, so an ordinary Tab would take it to link. Finding it still on a shows that
  // the composing key was left alone.
  composing.key = ev::Key::named(NamedKey::Tab);
  composing.is_composing = true;
  page.send(ev::ui::KeyDown{composing});
  EXPECT_EQ(page.doc().focus_node_id, page.id("a"));
  // Focusing the focused node again sends nothing.
  EXPECT_FALSE(page.doc().set_focus_to(page.id("a")));
}

// --- Pointer default actions ---

TEST(PointerTest, ClickCountingByTimeAndDistance) {
  Page page(R"(<div id=d style="width: 100px; height: 40px"></div>)");
  page.click(10, 10);
  // This press is 2 px from the last one on each axis, which still counts as the same place. The
  // limit holds for each axis by itself: the straight distance here is about 2.8 px, more than the
  // 2.5 px that starts a new count below.
  EXPECT_EQ(page.click(12, 12), (Log{"pointerdown d", "mousedown d", "pointerup d", "mouseup d", "click d", "dblclick d"}));
  page.click(12, 12);
  EXPECT_EQ(page.doc().click_count, 3);
  page.click(14.5f, 12);  // 2.5 px away
  EXPECT_EQ(page.doc().click_count, 1);
  // Moving the stored time back stands for waiting. At least 500 ms have then passed, which is too
  // long, so the count starts again at 1.
  page.doc().last_mousedown_time = std::chrono::steady_clock::now() - std::chrono::milliseconds(500);
  page.click(14.5f, 12);
  EXPECT_EQ(page.doc().click_count, 1);
  // 490 ms is just inside the limit and leaves about 10 ms for the press itself to arrive. A
  // machine that stalls here for longer would see a count of 1.
  page.doc().last_mousedown_time = std::chrono::steady_clock::now() - std::chrono::milliseconds(490);
  page.click(14.5f, 12);
  EXPECT_EQ(page.doc().click_count, 2);
}

TEST(PointerTest, DragBeyondTwoPixelsSelectsInsteadOfClicking) {
  Page page(R"(<p id=p style="margin: 0">Hello wonderful world</p><p id=q style="margin: 0">Second line</p>)");
  const Box p = page.box("p");
  const float y = p.y + p.height / 2;
  page.down(p.x + 1, y);
  page.move(p.x + 2.5f, y, 1);  // within 2 px: still a click
  EXPECT_TRUE(std::holds_alternative<events::pointer::drag::None>(page.doc().drag_mode));
  const Box q = page.box("q");
  // From the press at p.x + 1 this is well past the 2 px limit, so the drag turns into a selection
  // that runs from the first paragraph into the second.
  page.move(q.x + 30, q.y + q.height / 2, 1);
  EXPECT_TRUE(std::holds_alternative<events::pointer::drag::Selecting>(page.doc().drag_mode));
  EXPECT_EQ(page.up(q.x + 30, q.y + q.height / 2), (Log{"pointerup #text", "mouseup #text"}));  // no click
  const auto selected = page.doc().get_selected_text();
  ASSERT_TRUE(selected);
  EXPECT_TRUE(selected->starts_with("Hello wonderful world ")) << *selected;
  // The first 22 characters are the first paragraph's 21 and the space after it. How much of the
  // second paragraph is covered depends on the widths of its glyphs, so the rest need only be some
  // beginning of it.
  EXPECT_TRUE(std::string("Second line").starts_with(selected->substr(22))) << *selected;
  // A press on empty space clears the selection and leaves focus alone.
  page.doc().set_focus_to(page.id("p"));
  page.click(700, 500);
  EXPECT_FALSE(page.doc().get_selected_text());
  EXPECT_EQ(page.doc().focus_node_id, page.id("p"));
}

TEST(PointerTest, LabelClicksEndAfterOnePass) {
  Page page(R"(<label id=volume><input id=r type=range style="width: 100px"> Volume</label>
               <label id=agree><input id=c type=checkbox> Agree</label>
               <label id=far for=target>Far</label><div><input id=target type=checkbox></div>
               <label id=self><input id=t> Name</label>)");
  // Kept for comparison: a click on the label must focus the range without changing its value.
  const double before = page.doc().node(page.id("r")).data.downcast_element()->special_as<node::special::RangeInput>()->value;
  // The range has no click action of its own: its walk must not reach the label and start again.
  const Box volume = page.box("volume");
  // The point is 5 px in from the right edge, on the word and not on the range. The centre of the
  // label could fall on the range and set its value.
  const Log volume_log = page.click(volume.x + volume.width - 5, volume.y + volume.height / 2);
  EXPECT_EQ(Log(volume_log.end() - 3, volume_log.end()), (Log{"click #text", "focus r", "focusin r"}));
  EXPECT_EQ(page.doc().node(page.id("r")).data.downcast_element()->special_as<node::special::RangeInput>()->value, before);
  // A label bound to a checkbox toggles and focuses it.
  const Box agree = page.box("agree");
  const Log log = page.click(agree.x + agree.width - 5, agree.y + agree.height / 2);
  EXPECT_TRUE(page.doc().node(page.id("c")).data.downcast_element()->special_as<node::special::CheckboxInput>()->checked);
  EXPECT_EQ(page.doc().focus_node_id, page.id("c"));
  // A checkbox reports its new state as text, so the recorded value is "true".
  EXPECT_EQ(page.recorder->inputs.back(), "true");
  EXPECT_NE(std::find(log.begin(), log.end(), "input c"), log.end());
  // This checkbox is outside the label and is found through the label's for attribute, where the
  // two labels above contain their control.
  page.click("far");
  EXPECT_TRUE(page.doc().node(page.id("target")).data.downcast_element()->special_as<node::special::CheckboxInput>()->checked);
  // A label around a text input: the input's walk stops at the input.
  page.click("self");
  EXPECT_TRUE(page.doc().node(page.id("t")).data.downcast_element()->special_as<node::special::TextInput>());
}

// The sequences below are headless Chromium's (tests/chromium/record_interaction.py), less the
// click Chromium sends on to a label's control and its "change" events, which this engine does not
// send; Chromium's element targets are the text nodes under the pointer here.
TEST(PointerTest, LabelsFocusTheirControlBeforeItsActivationAndCheckedRadiosStayQuiet) {
  Page page(R"(<label id=lt for=t>Name</label> <input id=t><br>
               <label id=lc>Agree <input id=c type=checkbox></label><br>
               <label id=lr for=r2>Second</label> <input id=r1 type=radio name=g checked><input id=r2 type=radio name=g><br>
               <label id=lv>Volume <input id=v type=range></label><br>
               <label id=ld for=d>Off</label> <input id=d disabled>)");
  struct Case {
    std::string_view press;  // a label's text, or a control
    Log expected;
    std::optional<std::string_view> focus;
  };
  // The cases run in order on one page and depend on each other: each blur names the control that
  // the case before left focused, and the checked states carry over. The third case checks r2, for
  // example, so the fourth finds it checked and expects no input event.
  const std::vector<Case> cases{
      {"lt", {"mousedown #text", "mouseup #text", "click #text", "focus t", "focusin t"}, "t"},
      {"lc",
       {"mousedown #text", "blur t", "focusout t", "mouseup #text", "click #text", "focus c", "focusin c",
        "input c \"true\""},
       "c"},
      {"lr",
       {"mousedown #text", "blur c", "focusout c", "mouseup #text", "click #text", "focus r2", "focusin r2",
        "input r2 \"true\""},
       "r2"},
      // The radio is checked already: focus comes back to it, and nothing changed.
      {"lr", {"mousedown #text", "blur r2", "focusout r2", "mouseup #text", "click #text", "focus r2", "focusin r2"}, "r2"},
      {"lv", {"mousedown #text", "blur r2", "focusout r2", "mouseup #text", "click #text", "focus v", "focusin v"}, "v"},
      // A disabled control takes no focus.
      {"ld", {"mousedown #text", "blur v", "focusout v", "mouseup #text", "click #text"}, std::nullopt},
      {"r1", {"mousedown r1", "focus r1", "focusin r1", "mouseup r1", "click r1", "input r1 \"true\""}, "r1"},
      {"r1", {"mousedown r1", "mouseup r1", "click r1"}, "r1"},
  };
  for (const Case& c : cases) {
    const Box b = page.box(c.press);
    const bool label = c.press.starts_with('l');
    // Label ids begin with "l" and control ids do not. A label is pressed 3 px from its left edge,
    // where its text is, and a control in its middle.
    const Log log = page.click_activations(label ? b.x + 3 : b.x + b.width / 2, b.y + b.height / 2);
    EXPECT_EQ(log, c.expected) << c.press;
    // An empty focus in a case means that nothing may be focused. That is so after the disabled
    // control's label: the press has blurred v, and no other control takes its place.
    EXPECT_EQ(page.doc().focus_node_id, c.focus ? std::optional(page.id(*c.focus)) : std::nullopt) << c.press;
  }
  // Radios keep their state in the same CheckboxInput data as checkboxes, so this serves both.
  const auto checked = [&](std::string_view name) {
    return page.doc().node(page.id(name)).data.downcast_element()->special_as<node::special::CheckboxInput>()->checked;
  };
  EXPECT_TRUE(checked("c"));
  EXPECT_TRUE(checked("r1"));
  // The case that pressed r1 cleared r2, as both are in the group g.
  EXPECT_FALSE(checked("r2"));
}

TEST(PointerTest, AReleaseWithTheHoverHighlightDumpsItsTargetInsteadOfClicking) {
  Page page(R"(<div id=outer style="padding: 10px"><div id=inner style="width: 50px; height: 20px"></div></div>)");
  const Box inner = page.box("inner");
  const float x = inner.x + 5, y = inner.y + 5;
  const auto release = [&](std::uint8_t button) {
    // Two fields name the button in different ways: button is its number, 0 for the main and 2 for
    // the secondary one, while buttons is the mask of those held, 1 and 2.
    auto press = Page::at(x, y, button == 2 ? 2 : 1);
    press.button = button;
    page.send(ev::ui::PointerDown{press});
    auto lift = Page::at(x, y);
    lift.button = button;
    ::testing::internal::CaptureStdout();
    // The capture starts after the press and ends before the result is returned, so the text is
    // what the release alone printed.
    const Log log = page.send(ev::ui::PointerUp{lift});
    return std::pair{log, ::testing::internal::GetCapturedStdout()};
  };
  page.doc().debug_flags.highlight_hover = true;
  const auto [main_log, main_dump] = release(0);
  EXPECT_EQ(main_dump, debug::describe_node(page.doc(), page.id("inner")));
  EXPECT_EQ(main_log, (Log{"pointerup inner", "mouseup inner"}));  // the dump is all the release does
  // One release uses up the highlight, which is why the flag is set again before the next one.
  EXPECT_FALSE(page.doc().debug_flags.highlight_hover);
  // The secondary button dumps the target's layout parent.
  page.doc().debug_flags.highlight_hover = true;
  const auto [secondary_log, secondary_dump] = release(2);
  EXPECT_EQ(secondary_dump, debug::describe_node(page.doc(), page.id("outer")));
  EXPECT_EQ(secondary_log, (Log{"pointerup inner", "mouseup inner"}));
  EXPECT_FALSE(page.doc().debug_flags.highlight_hover);
  // Without the flag a release prints nothing and clicks.
  const auto [plain_log, plain_dump] = release(0);
  EXPECT_EQ(plain_dump, "");
  EXPECT_EQ(plain_log, (Log{"pointerup inner", "mouseup inner", "click inner"}));
}

TEST(PointerTest, LinksNavigateAndShowThePointer) {
  Page page(R"(<p style="margin: 0"><a id=a href="../next?x=1">go</a> plain text</p><div id=empty style="height: 30px"></div>
               <div id=mover style="cursor: move">moving</div><a id=bad href="https://[::1">bad</a>)");
  const Box a = page.box("a");
  page.move(a.x + 2, a.y + a.height / 2);
  EXPECT_EQ(page.shell->cursor, shell::CursorKind::Pointer);
  page.click(a.x + 2, a.y + a.height / 2);
  ASSERT_EQ(page.nav->requests.size(), 1u);
  // The provider is given an absolute URL: the relative href has been resolved against the
  // document's own before the request is made.
  EXPECT_EQ(page.nav->requests[0].url.href(), "https://kestrin.test/next?x=1");
  EXPECT_EQ(page.nav->requests[0].method, brastel_traits::net::HttpMethod::Get);
  EXPECT_EQ(page.nav->requests[0].content_type, "text/plain");
  // 30 px past the end of the link is the paragraph's plain text, which shows the text cursor.
  page.move(a.x + a.width + 30, a.y + a.height / 2);
  EXPECT_EQ(page.shell->cursor, shell::CursorKind::Text);
  const Box empty = page.box("empty");
  page.move(empty.x + 5, empty.y + 5);
  EXPECT_EQ(page.shell->cursor, shell::CursorKind::Default);
  const Box mover = page.box("mover");
  // The point is over text, yet the element's own cursor style wins over the text cursor.
  page.move(mover.x + 3, mover.y + mover.height / 2);
  EXPECT_EQ(page.shell->cursor, shell::CursorKind::Move);
  // The bracket of the host is never closed, so the href is not a valid URL. The count of 1 is
  // still the first link's request.
  page.click("bad");  // an href that does not resolve does nothing
  EXPECT_EQ(page.nav->requests.size(), 1u);
}

TEST(PointerTest, RadiosCheckboxesAndRanges) {
  Page page(R"(<input id=r1 type=radio name=g checked><input id=r2 type=radio name=g><input id=box type=checkbox name=g checked>
               <input id=lone type=radio>
               <div><input id=range type=range min=0 max=10 step=2.5 style="width: 100px; margin: 0; padding: 0; border: 0"></div>
               <div><input id=off type=range disabled style="width: 100px"></div>)");
  const auto checked = [&](std::string_view name) {
    return page.doc().node(page.id(name)).data.downcast_element()->special_as<node::special::CheckboxInput>()->checked;
  };
  page.click("r2");
  EXPECT_TRUE(checked("r2"));
  EXPECT_FALSE(checked("r1"));
  EXPECT_FALSE(checked("box"));  // a checkbox sharing the name is part of the group
  // A radio without a name belongs to no group, so checking it leaves r2 as it was.
  page.click("lone");
  EXPECT_TRUE(checked("lone"));
  EXPECT_TRUE(checked("r2"));
  const Box range = page.box("range");
  // 30 px of 100 px over the range 0 to 10 is 3, and the nearest step of 2.5 is 2.5. The value is
  // sent on the press, before any release.
  page.down(range.x + 30, range.y + range.height / 2);
  EXPECT_EQ(page.recorder->inputs.back(), "2.5");
  page.move(range.x + 100, range.y + range.height / 2, 1);  // the drag keeps setting the value
  EXPECT_EQ(page.recorder->inputs.back(), "10");
  page.up(range.x + 100, range.y + range.height / 2);
  const Box off = page.box("off");
  // The values of the first range are still in the list, as sending an event does not clear it.
  page.recorder->inputs.clear();
  // A press near the right end would change an enabled range. The disabled one reports no value
  // and starts no drag either.
  page.down(off.x + 90, off.y + off.height / 2);
  EXPECT_TRUE(page.recorder->inputs.empty());
  EXPECT_TRUE(std::holds_alternative<events::pointer::drag::None>(page.doc().drag_mode));
}

TEST(PointerTest, RangeValuesAndTheirText) {
  using events::pointer::range_value_from_x;
  // An empty string leaves the attribute out altogether, which is how the cases below ask for the
  // default.
  const auto attrs = [](std::string_view min, std::string_view max, std::string_view step) {
    std::vector<node::Attribute> list;
    if (!min.empty()) list.push_back({QualName::plain("min"), std::string(min)});
    if (!max.empty()) list.push_back({QualName::plain("max"), std::string(max)});
    if (!step.empty()) list.push_back({QualName::plain("step"), std::string(step)});
    return node::Attributes(std::move(list));
  };
  // The last two arguments are the width and the x position within it. 30 of 100 px gives 3, which
  // goes to the step at 2.5; in the next case a position left of the range is held at the minimum.
  EXPECT_DOUBLE_EQ(range_value_from_x(attrs("0", "10", "2.5"), 100, 30), 2.5);
  EXPECT_DOUBLE_EQ(range_value_from_x(attrs("0", "10", "2.5"), 100, -5), 0);
  EXPECT_DOUBLE_EQ(range_value_from_x(attrs("10", "0", ""), 100, 30), 7);  // max before min stays within [0, 10]
  // An input of zero width has no place to measure, so the result is the minimum and not a
  // division by zero.
  EXPECT_DOUBLE_EQ(range_value_from_x(attrs("", "", ""), 0, 30), 0);
  // None of the three attributes is usable, so the defaults apply, 0 to 100 in steps of 1, and 50
  // of 200 px gives 25.
  EXPECT_DOUBLE_EQ(range_value_from_x(attrs("nan", "inf", "0"), 200, 50), 25);
  // Whole numbers are written without a decimal point, and others without spare digits.
  EXPECT_EQ(events::pointer::format_range_value(50.0), "50");
  EXPECT_EQ(events::pointer::format_range_value(0.1), "0.1");
  EXPECT_EQ(events::pointer::format_range_value(2.5), "2.5");
  EXPECT_EQ(events::pointer::format_range_value(-3), "-3");
}

TEST(PointerTest, SubmitButtonsSendTheirOwnEntryOnly) {
  Page page(R"(<form id=f action="https://x.test/s"><input type=hidden name=q value=v>
               <input id=go type=submit name=go value=Go><input type=submit name=other value=Other></form>)");
  const Log log = page.click("go");
  ASSERT_EQ(page.nav->requests.size(), 1u);
  // The form names no method, so its entries go into the query: the hidden field first, then the
  // button that was pressed. The entry of the other submit button is left out.
  EXPECT_EQ(page.nav->requests[0].url.href(), "https://x.test/s?q=v&go=Go");
  EXPECT_NE(std::find(log.begin(), log.end(), "submit f"), log.end());
}

TEST(PointerTest, ResetButtonsRestoreTheirForm) {
  Page page(R"(<form><input id=t value="start"><button id=reset type=reset>Reset</button></form>)");
  page.focus_input("t");
  page.commit(" typed");
  EXPECT_EQ(page.text("t"), "start typed");
  page.click("reset");
  EXPECT_EQ(page.text("t"), "start");
  // The caret goes to the end of the restored text, index 5. The old index, 11, would lie outside
  // it.
  EXPECT_EQ(page.selection("t"), (std::pair<std::size_t, std::size_t>{5, 5}));
}

TEST(PointerTest, FileInputsChooseThroughTheShell) {
  Page page(R"(<input id=one type=file accept=".txt, text/plain, .csv"><input id=many type=file multiple accept=".">)");
  // Set before the click, because the dialog call answers at once with whatever is in the list.
  page.shell->chosen_files = {{"/home/u/notes.txt", nullptr}};
  const Box one = page.box("one");
  page.click(one.x + 5, one.y + one.height / 2);
  ASSERT_EQ(page.shell->dialogs.size(), 1u);
  ASSERT_TRUE(page.shell->dialogs[0].filter);
  EXPECT_EQ(page.shell->dialogs[0].filter->name, "Accepted files");
  // Entries that begin with a dot become extensions without it, and the media type is dropped. The
  // other input's "." leaves no extension at all, so its dialog below gets no filter instead of an
  // empty one.
  EXPECT_EQ(page.shell->dialogs[0].filter->extensions, (std::vector<std::string>{"txt", "csv"}));
  // The event carries the whole path, while the label checked below shows the file name alone.
  EXPECT_EQ(page.recorder->inputs.back(), "/home/u/notes.txt");
  // The label is the input's second child, so this depends on the order of the children built for
  // a file input.
  const auto label_text = [&](std::string_view name) {
    const node::Node& input = page.doc().node(page.id(name));
    return page.doc().node(input.children[1]).text_content();
  };
  EXPECT_EQ(label_text("one"), "notes.txt");
  page.shell->chosen_files = {{"/a", nullptr}, {"/b", nullptr}};
  const Box many = page.box("many");
  page.click(many.x + 5, many.y + many.height / 2);
  EXPECT_TRUE(page.shell->dialogs[1].multiple);
  EXPECT_FALSE(page.shell->dialogs[1].filter);
  EXPECT_EQ(label_text("many"), "2 Files Selected");
  // Dropped files take the same way; a drop on anything else changes nothing.
  EXPECT_EQ(page.send(ev::ui::FileDrop{page.id("one"), {{"/x/y.csv", nullptr}}}), (Log{"input one"}));
  EXPECT_EQ(label_text("one"), "y.csv");
  // The body is not a file input, so the drop sends no event.
  EXPECT_EQ(page.send(ev::ui::FileDrop{page.laid->frame.body, {{"/x/y.csv", nullptr}}}), Log{});
}

TEST(PointerTest, FingerPansAndFlings) {
  using events::pointer::PanState;
  PanState pan;
  pan.target = NodeId{7};
  // Six samples, 10 ms apart, from time 1000 to 1050. The horizontal value changes four times as
  // fast as the vertical one, which makes x the main direction and leaves no vertical velocity in
  // the fling.
  for (std::uint64_t t = 0; t <= 50; t += 10) (void)events::pointer::pan_update(pan, 1000 + t, -float(t) * 2, float(t) * 0.5f);
  const auto fling = events::pointer::generate_fling(pan, 1050);
  ASSERT_TRUE(fling);
  EXPECT_EQ(fling->target, NodeId{7});
  EXPECT_LT(fling->velocity_x, 0.0);
  EXPECT_EQ(fling->velocity_y, 0.0);  // only the main direction
  EXPECT_FALSE(events::pointer::generate_fling(pan, 1150));  // the last sample is 100 ms old

  Page page(R"(<div id=s style="width: 200px; height: 100px; overflow: auto"><div id=inner style="height: 1000px"></div></div>)");
  auto finger = Page::at(50, 80, 1, ev::BrastelPointerId::Kind::Finger);
  page.send(ev::ui::PointerDown{finger});
  // Six moves of 10 px take the finger from 80 up to 20. The content is far taller than the box,
  // so the end of the scroll range does not limit the pan.
  for (float y = 70; y >= 20; y -= 10) {
    std::this_thread::sleep_for(std::chrono::milliseconds(4));  // a fling needs movement over time
    finger.page_y = finger.screen_y = finger.client_y = y;
    page.send(ev::ui::PointerMove{finger});
  }
  EXPECT_GT(page.doc().node(page.id("s")).scroll_offset().y, 40.0);
  finger.buttons = 0;
  EXPECT_EQ(page.send(ev::ui::PointerUp{finger}), (Log{"pointerup inner"}));  // a pan is no click
  ASSERT_TRUE(page.doc().scroll_animation.is_fling());
  // The fling decays and stops.
  for (int frame = 0; frame < 400 && page.doc().scroll_animation.is_fling(); ++frame) {
    // Fetched again on each pass, because resolve may end the fling and put another state into the
    // variant. The limit of 400 frames makes a fling that never stops fail the test instead of
    // hanging it.
    auto& fling_state = std::get<document::ScrollAnimationState::Fling>(page.doc().scroll_animation.value);
    fling_state.last_step_ms -= 16;  // one frame passed
    page.doc().resolve(0);
  }
  EXPECT_FALSE(page.doc().scroll_animation.is_fling());
}

TEST(PointerTest, WheelLinesScrollTwentyPixels) {
  Page page(R"(<div style="height: 3000px"></div>)");
  ev::BrastelWheelEvent wheel;
  // One line is 20 px, and as with pixels a negative delta scrolls forward. No pointer has moved
  // over the page, so it is the viewport that scrolls.
  wheel.delta = {ev::BrastelWheelDelta::Kind::Lines, 0, -1};
  page.send(ev::ui::Wheel{wheel});
  EXPECT_DOUBLE_EQ(page.doc().viewport_scroll.second, 20.0);
}

// --- Keyboard, editing and IME ---

TEST(EditingTest, MovementSelectionAndDeletion) {
  Page page(R"(<input id=i value="one two three">)");
  page.focus_input("i");
  // Each step starts from the selection the one before left, so a new row changes what those after
  // it must expect. The words start at 0, 4 and 8 and the text ends at 13: from 13 the first three
  // steps go to 12, 8 and 4. Alt and Control both move by words, Meta to the ends, and Shift keeps
  // the anchor.
  const struct {
    NamedKey key;
    std::uint32_t mods;
    std::pair<std::size_t, std::size_t> selection;
  } steps[] = {
      {NamedKey::ArrowLeft, 0, {12, 12}},      {NamedKey::ArrowLeft, kAlt, {8, 8}},
      {NamedKey::ArrowLeft, kCtrl, {4, 4}},    {NamedKey::ArrowRight, kShift, {4, 5}},
      {NamedKey::ArrowRight, kShift | kAlt, {4, 7}}, {NamedKey::Home, 0, {0, 0}},
      {NamedKey::End, kShift, {0, 13}},        {NamedKey::ArrowLeft, kMeta, {0, 0}},
      {NamedKey::ArrowRight, kMeta, {13, 13}}, {NamedKey::ArrowUp, kMeta | kShift, {13, 0}},
  };
  for (const auto& s : steps) {
    page.key(s.key, s.mods);
    EXPECT_EQ(page.selection("i"), s.selection) << brastel_traits::events::named_key_name(s.key) << " " << s.mods;
  }
  EXPECT_TRUE(page.recorder->inputs.empty());  // moving changes no text
  // The table ends with everything selected. End collapses that to a caret at 13, without which
  // Backspace would delete the whole text.
  page.key(NamedKey::End);
  page.key(NamedKey::Backspace);
  EXPECT_EQ(page.text("i"), "one two thre");
  // The word goes and the space before it stays. Deleting forwards below is the same the other way
  // round: "ne two " loses "ne" and keeps the space.
  page.key(NamedKey::Backspace, kAlt);
  EXPECT_EQ(page.text("i"), "one two ");
  page.key(NamedKey::Home);
  page.key(NamedKey::Delete);
  EXPECT_EQ(page.text("i"), "ne two ");
  page.key(NamedKey::Delete, kCtrl);
  EXPECT_EQ(page.text("i"), " two ");
  page.key(NamedKey::Delete, kMeta);  // a collapsed caret deletes to the line end
  EXPECT_EQ(page.text("i"), "");
  // One entry for each of the five deletions, gathered over all the key presses since the page was
  // made.
  EXPECT_EQ(page.recorder->inputs, (std::vector<std::string>{"one two thre", "one two ", "ne two ", " two ", ""}));
}

TEST(EditingTest, UndoRedoAndImeSteps) {
  Page page(R"(<textarea id=t></textarea>)");
  page.focus_input("t");
  page.commit("hello");
  page.key(NamedKey::Enter);  // a text area takes the line break
  EXPECT_EQ(page.text("t"), "hello\n");
  EXPECT_EQ(page.recorder->inputs.back(), "hello\n");
  page.send(ev::ui::Ime{ev::ime::Preedit{"wo", std::nullopt}});
  page.send(ev::ui::Ime{ev::ime::Preedit{"world", std::nullopt}});
  page.commit("world");
  EXPECT_EQ(page.text("t"), "hello\nworld");
  page.chord("z", kCtrl);  // the whole composition is one step
  EXPECT_EQ(page.text("t"), "hello\n");
  page.chord("Z", kCtrl | kShift);
  EXPECT_EQ(page.text("t"), "hello\nworld");
  // Three undo steps take back three changes: the composition, the line break and "hello".
  page.command("undo:");
  page.command("undo:");
  page.command("undo:");
  EXPECT_EQ(page.text("t"), "");
  page.recorder->inputs.clear();
  page.chord("z", kCtrl);  // nothing left: no input event
  EXPECT_TRUE(page.recorder->inputs.empty());
  // A cancelled composition restores the text; a composition replaces the selection.
  page.commit("abc");
  // The composed text stands in the value while it is being composed, so the empty preedit that
  // follows has to take "xy" out again.
  page.send(ev::ui::Ime{ev::ime::Preedit{"xy", std::nullopt}});
  page.send(ev::ui::Ime{ev::ime::Preedit{"", std::nullopt}});
  EXPECT_EQ(page.text("t"), "abc");
  page.chord("a", kCtrl);
  page.send(ev::ui::Ime{ev::ime::Preedit{"Z", std::nullopt}});
  EXPECT_EQ(page.text("t"), "Z");
  // Select-all came before this composition, so "Z" had replaced the whole text. Ending the input
  // method without a commit brings back the replaced "abc".
  page.send(ev::ui::Ime{ev::ime::Disabled{}});
  EXPECT_EQ(page.text("t"), "abc");
}

// Chromium sends "input" for every composition update and cancel that changes the value (and
// for a commit); an update that only moves the composition's cursor changes nothing here.
TEST(EditingTest, EveryCompositionChangeOfTheValueSendsInput) {
  Page page(R"(<input id=t value=hello>)");
  page.focus_input("t");
  struct Step {
    ev::BrastelImeEvent ime;
    std::vector<std::string> inputs;
  };
  using Cursor = std::optional<std::pair<std::size_t, std::size_t>>;
  // Each step builds on the one before. A preedit replaces the last one and is not added to it, so
  // "wo" and then "world" give "helloworld". The commit is reported though the value already reads
  // the same, while a step that only moves the cursor or finds nothing to cancel reports nothing.
  const std::vector<Step> steps{
      {ev::ime::Enabled{}, {}},
      {ev::ime::Preedit{"wo", Cursor{{2, 2}}}, {"hellowo"}},
      {ev::ime::Preedit{"world", Cursor{{5, 5}}}, {"helloworld"}},
      {ev::ime::Preedit{"world", Cursor{{3, 3}}}, {}},
      {ev::ime::Commit{"world"}, {"helloworld"}},
      {ev::ime::Preedit{"xy", std::nullopt}, {"helloworldxy"}},
      {ev::ime::Preedit{"", std::nullopt}, {"helloworld"}},  // cancelled
      {ev::ime::Preedit{"z", std::nullopt}, {"helloworldz"}},
      {ev::ime::Disabled{}, {"helloworld"}},  // the input method went away mid-composition
      {ev::ime::Disabled{}, {}},
  };
  for (std::size_t i = 0; i < steps.size(); ++i) {
    page.recorder->inputs.clear();
    page.send(ev::ui::Ime{steps[i].ime});
    EXPECT_EQ(page.recorder->inputs, steps[i].inputs) << "step " << i;
  }
  EXPECT_EQ(page.text("t"), "helloworld");
}

TEST(EditingTest, DeletionsThatRemoveNothingSendNoInput) {
  Page page(R"(<input id=empty><input id=t value=ab>)");
  page.focus_input("empty");
  // The key itself is still reported, as a handler may want it; what is missing is the input
  // event, because the value did not change.
  EXPECT_EQ(page.key(NamedKey::Backspace), (Log{"keydown empty"}));
  EXPECT_EQ(page.key(NamedKey::Delete), (Log{"keydown empty"}));
  EXPECT_EQ(page.command("deleteWordBackward:"), Log{});
  page.focus_input("t");
  EXPECT_EQ(page.key(NamedKey::Delete), (Log{"keydown t"}));  // the caret is at the end
  EXPECT_EQ(page.key(NamedKey::Backspace), (Log{"keydown t", "input t"}));
  EXPECT_EQ(page.text("t"), "a");
  // The Delete and the Backspace that removed nothing have left no steps behind. One undo brings
  // back the "b", and the second finds nothing to undo.
  page.chord("z", kCtrl);  // the one real deletion is the only undo step
  EXPECT_EQ(page.text("t"), "ab");
  page.recorder->inputs.clear();
  page.chord("z", kCtrl);
  EXPECT_TRUE(page.recorder->inputs.empty());
}

TEST(EditingTest, ClipboardThroughTheShell) {
  Page page(R"(<input id=i value="copy me"><p id=p>Document text</p>)");
  page.focus_input("i");
  page.chord("a", kCtrl);
  EXPECT_EQ(page.chord("c", kCtrl), (Log{"keydown i"}));
  EXPECT_EQ(page.shell->clipboard, "copy me");
  page.chord("x", kCtrl);
  EXPECT_EQ(page.text("i"), "");
  // Stands for a copy made in another program: the paste must read the shell's clipboard, not the
  // text cut a moment ago.
  page.shell->clipboard = "pasted";
  page.chord("v", kCtrl);
  page.chord("v", kCtrl);
  EXPECT_EQ(page.text("i"), "pastedpasted");
  // A cut must not remove the selected text until the clipboard has accepted it, or a failed write
  // would lose it.
  page.shell->clipboard_broken = true;  // a failed write leaves the text
  page.chord("a", kCtrl);
  page.chord("x", kCtrl);
  EXPECT_EQ(page.text("i"), "pastedpasted");
  page.shell->clipboard_broken = false;
  // Without a focused text input the copy shortcut copies the document's selection.
  page.doc().clear_focus();
  const Box p = page.box("p");
  page.down(p.x + 1, p.y + p.height / 2);
  // The drag runs from 1 px inside the left edge to 1 px before the right edge, which is enough to
  // take in the first and last letters.
  page.move(p.x + p.width - 1, p.y + p.height / 2, 1);
  page.up(p.x + p.width - 1, p.y + p.height / 2);
  // Cleared once more after the drag, so that the shortcut surely finds no focused text input and
  // turns to the document's selection.
  page.doc().clear_focus();
  page.chord("c", kMeta);
  EXPECT_EQ(page.shell->clipboard, "Document text");
}

// Line breaks pasted, typed or written into the value of a single-line input are dropped; a text
// area keeps them.
TEST(EditingTest, ASingleLineInputDropsTheLineBreaksPutIntoIt) {
  // The character references put a real line feed and a carriage return into the attribute value,
  // so both must be dropped when the input takes its first text.
  Page page(R"(<input id=i value="one&#10;two&#13;"><textarea id=t></textarea>)");
  EXPECT_EQ(page.text("i"), "onetwo") << "the value attribute";
  page.focus_input("i");
  page.chord("a", kCtrl);
  // The tab shows that line breaks alone are dropped and other white space is kept.
  page.shell->clipboard = "grid\nserpent\tx";
  page.chord("v", kCtrl);
  EXPECT_EQ(page.text("i"), "gridserpent\tx");
  page.commit("\r\ny");
  EXPECT_EQ(page.text("i"), "gridserpent\txy");
  page.send(ev::ui::Ime{ev::ime::Preedit{"z\n", std::nullopt}});
  EXPECT_EQ(page.text("i"), "gridserpent\txyz");
  // Without its line break this preedit is empty, and an empty preedit cancels the composition, so
  // the "z" goes as well.
  page.send(ev::ui::Ime{ev::ime::Preedit{"\n", std::nullopt}});  // nothing left to compose
  EXPECT_EQ(page.text("i"), "gridserpent\txy");
  // Four changes have been reported since the page was made. Taking the value attribute at the
  // start is not one of them.
  EXPECT_EQ(page.recorder->inputs, (std::vector<std::string>{"gridserpent\tx", "gridserpent\txy", "gridserpent\txyz", "gridserpent\txy"}));
  page.recorder->inputs.clear();
  page.shell->clipboard = "\r\n";
  EXPECT_EQ(page.chord("v", kCtrl), (Log{"keydown i"})) << "a paste of line breaks alone changes nothing";
  EXPECT_TRUE(page.recorder->inputs.empty());
  page.focus_input("t");
  page.shell->clipboard = "grid\nserpent";
  page.chord("v", kCtrl);
  EXPECT_EQ(page.text("t"), "grid\nserpent");
}

TEST(EditingTest, EnterSubmitsOnlyAFormWithOneTextField) {
  // A checkbox does not count as a text field, so the first form has one and Enter submits it. The
  // second form has two, and Enter does nothing there.
  Page page(R"(<form id=one action="https://x.test/one"><input id=a name=a value=1><input type=checkbox name=c></form>
               <form id=two action="https://x.test/two"><input id=b name=b><input name=e></form>)");
  page.focus_input("a");
  const Log log = page.key(NamedKey::Enter);
  ASSERT_EQ(page.nav->requests.size(), 1u);
  // The unchecked checkbox c adds no entry to the query.
  EXPECT_EQ(page.nav->requests[0].url.href(), "https://x.test/one?a=1");
  EXPECT_EQ(log.back(), "submit one");
  page.focus_input("b");
  page.key(NamedKey::Enter);
  EXPECT_EQ(page.nav->requests.size(), 1u);
  page.command("insertNewline:");  // the command inserts even in a single-line input
  EXPECT_EQ(page.text("b"), "\n");
  EXPECT_EQ(page.nav->requests.size(), 1u);
}

TEST(EditingTest, KeysOutsideTextInputsDoNothing) {
  Page page(R"(<a id=link href="/x">x</a><input id=c type=checkbox>)");
  // Having the focus is not enough: neither Enter on the link nor a space on the checkbox acts as
  // a click.
  page.doc().set_focus_to(page.id("link"));
  page.key(NamedKey::Enter);
  page.chord(" ", 0);
  page.doc().set_focus_to(page.id("c"));
  page.chord(" ", 0);
  EXPECT_TRUE(page.nav->requests.empty());
  EXPECT_FALSE(page.doc().node(page.id("c")).data.downcast_element()->special_as<node::special::CheckboxInput>()->checked);
}

TEST(EditingTest, RightToLeftTextMovesAsTheTextEngineSays) {
  Page page(R"(<input id=i value="abc שלום 123">)");
  page.focus_input("i");
  page.key(NamedKey::Home);
  // A copy made after Home, so both editors start from the same caret. The page's editor is then
  // moved by keys and the copy directly, and any difference comes from the key handling.
  text::PlainEditor reference = page.input("i").editor;
  for (int i = 0; i < 12; ++i) {
    page.key(NamedKey::ArrowRight);
    {
      // The lock is held for the direct move only; it is released before the next pass sends a key
      // to the document.
      const std::scoped_lock lock(page.doc().font_ctx->mutex);
      reference.driver(page.doc().font_ctx->context, page.doc().layout_ctx).move(pelvar::Motion::Right, false);
    }
    EXPECT_EQ(page.selection("i").second, reference.selection().focus.index.value) << i;
  }
}

TEST(EditingTest, PressesPlaceTheCaretAndSelectWordsAndLines) {
  Page page(R"(<textarea id=t style="width: 300px; height: 100px"></textarea>)");
  {
    const std::scoped_lock lock(page.doc().font_ctx->mutex);
    // The text is set on the editor directly, past the event driver, so the font lock must be
    // taken here and the document resolved again before the presses can hit the new lines.
    page.input("t").set_text(page.doc().font_ctx->context, page.doc().layout_ctx, "first line\nsecond words here");
  }
  page.doc().resolve(0);
  const Box t = page.box("t");
  page.click(t.x + t.width - 5, t.y + t.height - 5);
  EXPECT_EQ(page.doc().focus_node_id, page.id("t"));
  // A press beyond the last line's text puts the caret at the end of it: 11 for the first line
  // with its break, and 17 for the second.
  EXPECT_EQ(page.selection("t"), (std::pair<std::size_t, std::size_t>{28, 28}));
  // Far from the press before, so the count starts again at 1 and the next press makes it a double
  // one.
  page.click(t.x + 8, t.y + 12);
  page.click(t.x + 8, t.y + 12);  // a double press selects the word
  EXPECT_EQ(page.selection("t"), (std::pair<std::size_t, std::size_t>{0, 5}));
  page.click(t.x + 8, t.y + 12);  // a triple press the line
  const auto line = page.selection("t");
  // The test does not care which end is the anchor. Nor does it ask whether the line break is part
  // of the selection: the end may be 10 or beyond.
  EXPECT_EQ(std::min(line.first, line.second), 0u);
  EXPECT_GE(std::max(line.first, line.second), 10u);
  page.click(t.x + 8, t.y + 12);  // and a fourth too
  EXPECT_EQ(page.selection("t"), line);
}

// --- Nothing acts on a node that is gone ---

TEST(RemovedNodeTest, KeysImeAndReleasesAfterRemoval) {
  Page page(R"(<input id=i value="abc"><div id=d style="width: 100px; height: 40px"></div>)");
  page.focus_input("i");
  // Kept now, because once the element is gone its name can no longer be looked up.
  const NodeId input = page.id("i");
  {
    auto m = page.doc().mutate();
    (void)m.remove_and_drop_node(input);
  }
  // A new input takes the freed id.
  NodeId fresh{};
  {
    auto m = page.doc().mutate();
    // Its text would change if the focus or the composition were still tied to the bare id, which
    // is why the value is checked after the keys.
    fresh = element(m, "input", {{"id", "fresh"}, {"value", "untouched"}});
    append(m, page.laid->frame.body, {fresh});
  }
  page.doc().resolve(0);
  // The focus went with the old input and does not pass to the new one, so the key is sent to the
  // root, and the commit after it too.
  EXPECT_EQ(page.key(NamedKey::Backspace), (Log{"keydown html"}));
  EXPECT_EQ(page.commit("x"), (Log{"composition html"}));
  EXPECT_EQ(page.text("fresh"), "untouched");
  // The pressed node goes before the release: the release goes to the root, and nothing is clicked.
  const Box d = page.box("d");
  page.down(d.x + 5, d.y + 5);
  {
    auto m = page.doc().mutate();
    (void)m.remove_and_drop_node(page.id("d"));
  }
  page.doc().resolve(0);
  const Log release = page.up(500, 500);
  // With d gone, the one click that this press and release give is on html, the element that also
  // takes the release.
  EXPECT_EQ(std::count(release.begin(), release.end(), "click html"), 1);
  // A handler that removes the target cancels what the driver would do on it.
  page.focus_input("fresh");
  // The recorder calls this after it has logged the event and before the driver's own action, so
  // the Backspace finds its target gone. Only keydown triggers it, or the removal would run again
  // on later events.
  page.recorder->on_event = [&](ev::DomEvent& event) {
    if (event.name() == "keydown") {
      auto m = page.doc().mutate();
      (void)m.remove_and_drop_node(fresh);
    }
  };
  page.key(NamedKey::Backspace);
  EXPECT_EQ(page.doc().get_node(fresh), nullptr);
}

// --- The date and time picker through the pointer ---

TEST(PickerTest, PressesOpenChooseAndClose) {
  // Margin, border and padding are zero so that the box read below is exactly the input's own,
  // from which the popup's geometry is worked out.
  Page page(R"(<input id=d type=date value="2024-03-07" style="width: 200px; height: 30px; margin: 0; border: 0; padding: 0">)");
  const Box box = page.box("d");
  page.click(box.x + 10, box.y + 10);
  // The reference is into the input's data, so it holds only until the input is removed further
  // down. After that the test asks the document alone.
  auto& picker = *page.input("d").date_time_picker;
  EXPECT_TRUE(picker.is_open());
  const auto geometry =
      datetime_input::DateTimePickerGeometry::for_input(datetime_input::PickerMode::Date, box.x, box.y, box.width, box.height);
  // March 2024 starts on a Friday: cell 5 is the 1st.
  const auto& cell = geometry.days[5];
  // 2 px inside the corner of the cell, which is clear of its edge.
  const Log log = page.click(cell.x0 + 2, cell.y0 + 2);
  EXPECT_EQ(page.text("d"), "2024-03-01");
  EXPECT_NE(std::find(log.begin(), log.end(), "input d"), log.end());
  const Log again = page.click(cell.x0 + 2, cell.y0 + 2);  // the chosen day again changes nothing
  EXPECT_EQ(std::find(again.begin(), again.end(), "input d"), again.end());
  page.click(geometry.next_month->x0 + 1, geometry.next_month->y0 + 1);
  EXPECT_EQ(picker.title_label().text(), "April 2024");
  EXPECT_EQ(page.text("d"), "2024-03-01");  // showing another month changes no value
  page.doc().resolve(0);  // the next frame keeps the month shown, its labels laid out
  EXPECT_EQ(picker.title_label().text(), "April 2024");
  EXPECT_NE(picker.title_label().current_layout(), nullptr);
  page.click(700, 580);  // outside the popup
  EXPECT_FALSE(picker.is_open());
  // Typing a date moves the picker along.
  page.focus_input("d");
  // Selects the old date first, so that the new one replaces it and the text is a whole date the
  // picker can take over.
  page.chord("a", kCtrl);
  page.commit("2023-12-25");
  EXPECT_EQ(picker.formatted_value(), "2023-12-25");
  // The input goes while its picker is open: presses where it was do nothing.
  page.click(box.x + 10, box.y + 10);
  ASSERT_TRUE(picker.is_open());
  {
    auto m = page.doc().mutate();
    (void)m.remove_and_drop_node(page.id("d"));
  }
  page.doc().resolve(0);
  // The geometry belongs to the test and not to the input, so the cell can still be used after the
  // removal. The press finds no popup there and gives the focus to nothing.
  page.click(cell.x0 + 2, cell.y0 + 2);
  EXPECT_FALSE(page.doc().focus_node_id);
}

}  // namespace
