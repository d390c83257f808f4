/*
 * Builds a document around a fixed html skeleton, writes each render of the framework tree into it
 * and hands the document's events back to the tree. The first build and every later rendering poll
 * go through the same steps: borrow the document mutably, render through a MutationWriter, release
 * the borrow, dispatch "mounted", then apply the focus changes that were asked for. The writer and
 * the event handler share one ZembraState, which ties element ids to nodes. Each borrow is kept in
 * a small block that ends before listeners run, because a listener may borrow the same document.
 */
#include "zembra_native_dom/zembra_document.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "brastel_dom/mutator/mutator.h"
#include "kestrin_common/fatal.h"
#include "zembra/events/converter.h"
#include "zembra_native_dom/events/event_data.h"
#include "zembra_native_dom/events/native_converter.h"
#include "zembra_native_dom/mutation_writer.h"
#include "zembra_native_dom/qual_name.h"

namespace zembra_native_dom::zembra_document {
namespace {

namespace dom = brastel_traits::events;
namespace zev = zembra::events;
using brastel_dom::document::BaseDocument;
using zembra_native_dom::DocumentCell;
using mutation_writer::MutationWriter;

constexpr std::string_view default_base_url = "zembra://index.html";

// A waker whose wake does nothing, for polls without a task context.
const sarvo::Waker& noop_waker() {
  struct Noop final : sarvo::Wakeable {
    void wake(unsigned) noexcept override {}
  };
  // Created on the first call and shared by all later ones, so the returned reference stays valid
  // for the rest of the program.
  static const sarvo::Waker waker(std::make_shared<Noop>(), 0);
  return waker;
}

// The payload a document event is forwarded with, or none for the kinds that are not forwarded.
std::shared_ptr<const zev::PlatformEventData> forwarded_payload(const dom::DomEventData& data) {
  using K = dom::DomEventKind;
  const K kind = data.kind();
  // Each case must ask for the type its kind carries, since the result of get_if is dereferenced
  // without a test. A kind without its own case is taken to carry a BrastelPointerEvent, so a new
  // kind with another payload needs a case above the default.
  switch (kind) {
    case K::Scroll:
      return ZembraDocument::wrap_event_data(events::NativeScrollData(*data.get_if<dom::BrastelScrollEvent>()));
    case K::Wheel:
      return ZembraDocument::wrap_event_data(events::NativeWheelData(*data.get_if<dom::BrastelWheelEvent>()));
    case K::KeyPress:
    case K::KeyDown:
    case K::KeyUp:
      return ZembraDocument::wrap_event_data(events::BrastelKeyboardData(*data.get_if<dom::BrastelKeyEvent>()));
    case K::Input: {
      const auto& input = *data.get_if<dom::BrastelInputEvent>();
      // An input event fills the value and the files and leaves the list of named values empty; a
      // submit does the reverse.
      return ZembraDocument::wrap_event_data(events::NativeFormData(input.value, {}, input.files));
    }
    case K::Submit: {
      // A list of pairs keeps the form's entry order and repeated names: two entries called "tag"
      // arrive as two pairs.
      std::vector<std::pair<std::string, zev::FormValue>> values;
      for (const auto& entry : data.get_if<brastel_traits::net::FormData>()->entries) {
        values.emplace_back(entry.name, zev::FormValue{std::string(entry.value.as_text())});
      }
      return ZembraDocument::wrap_event_data(events::NativeFormData({}, std::move(values), {}));
    }
    case K::Focus:
    case K::Blur:
    case K::FocusIn:
    case K::FocusOut:
      return ZembraDocument::wrap_event_data(events::NativeFocusData());
    case K::Composition:
    case K::AppleKeyBinding:
      return nullptr;
    default:
      // The pointer and mouse kinds, click, contextmenu and dblclick.
      return ZembraDocument::wrap_event_data(events::NativePointerData(*data.get_if<dom::BrastelPointerEvent>()));
  }
}

const kestrin_common::Atom& element_id_atom() {
  // Made once, as the lookup runs for every element node on the path of a forwarded event.
  static const kestrin_common::Atom atom(mutation_writer::element_id_attribute);
  return atom;
}

}  // namespace

std::optional<zembra::ElementId> parse_element_id(std::string_view text) noexcept {
  // At most one plus is dropped: "+12" gives 12, but "++12" fails on the second plus. A lone "+"
  // is empty after this step and gives none, and so does 4294967296, which is one more than 32
  // bits hold.
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars accepts no sign here; it stops at the first character that is not a digit.
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return zembra::ElementId{value};
}

// --- Construction ---

struct ZembraDocument::Built {
  // Carries the results of build to the private constructor, where the state needs the id of
  // `main` before the cell is stored.
  std::shared_ptr<DocumentCell> cell;
  Skeleton skeleton;
};

ZembraDocument::Built ZembraDocument::build(brastel_dom::document::DocumentConfig config) {
  zev::set_event_converter(std::make_unique<events::NativeConverter>());
  if (!config.base_url) config.base_url = std::string(default_base_url);
  // The engine adds its built-in sheet itself when the configuration lists none. A configuration
  // with its own list gets the built-in sheet in front of it, once: within one origin the later
  // sheet wins, so the application's own rules must come after the built-in defaults.
  if (config.ua_stylesheets) {
    std::vector<std::string>& sheets = *config.ua_stylesheets;
    const std::string_view builtin = brastel_dom::cressa::html_user_agent_stylesheet();
    // The sheets are compared by their whole text. A list of only the application's sheet becomes
    // built-in, application; a list that already has the built-in sheet keeps its order, wherever
    // that sheet stands.
    if (std::ranges::find(sheets, builtin) == sheets.end()) sheets.insert(sheets.begin(), std::string(builtin));
  }
  auto document = std::make_unique<BaseDocument>(std::move(config));

  Skeleton skeleton;
  {
    // The mutator works on the bare document and is gone before the cell takes ownership, so no
    // borrow is needed here.
    auto mutator = document->mutate();
    skeleton.html = mutator.create_element(qual_name("html", std::nullopt), {});
    // Node 0 is the document's own root, the parent of the html element.
    const NodeId root = NodeId{0};
    mutator.append_children(root, std::span(&skeleton.html, 1));
    skeleton.head = mutator.create_element(qual_name("head", std::nullopt), {});
    mutator.append_children(skeleton.html, std::span(&skeleton.head, 1));
    skeleton.body = mutator.create_element(qual_name("body", std::nullopt), {});
    mutator.append_children(skeleton.html, std::span(&skeleton.body, 1));
    skeleton.main = mutator.create_element(qual_name("main", std::nullopt),
                                           {brastel_dom::node::Attribute{qual_name("id", std::nullopt), "main"}});
    mutator.append_children(skeleton.body, std::span(&skeleton.main, 1));
  }
  return Built{std::make_shared<DocumentCell>(std::move(document)), skeleton};
}

// The configuration is used up by build before any member of this object exists.
ZembraDocument::ZembraDocument(zembra::VirtualTree tree, brastel_dom::document::DocumentConfig config)
    : ZembraDocument(std::move(tree), build(std::move(config))) {}

ZembraDocument::ZembraDocument(zembra::VirtualTree tree, Built built)
    : pending_focus_(std::make_shared<events::PendingFocusOps>()),
      state_(ZembraState::create(built.skeleton.main)),
      tree_(std::move(tree)),
      document_(std::move(built.cell)),
      skeleton_(built.skeleton) {}

ZembraDocument::~ZembraDocument() = default;

// --- Rendering ---

void ZembraDocument::initial_build() {
  {
    // This borrow has to end before the flush below, which borrows the same cell again.
    const auto guard = DocumentCell::borrow_mut(document_);
    MutationWriter writer(*guard, state_);
    tree_.rebuild(writer);
  }
  flush_queued_mounted_events();
}

bool ZembraDocument::poll(brastel_dom::document::TaskContext*) { return poll_with_waker(noop_waker()); }

bool ZembraDocument::poll_with_waker(const sarvo::Waker& waker) {
  // The result is moved out of the block so that the shared borrow is over when handle_ui_event
  // runs the driver on this document.
  std::optional<std::pair<NodeId, std::vector<brastel_traits::shell::FileDialogFile>>> dialog;
  {
    const auto guard = DocumentCell::borrow(document_);
    dialog = guard->shell_provider->poll_file_dialog();
  }
  // Handled before the tree is polled, so that changes made by the drop's listeners can be part of
  // this poll's render. It is handled even when the poll then returns false.
  if (dialog) handle_ui_event(dom::ui::FileDrop{dialog->first, std::move(dialog->second)});

  if (!tree_.wait_for_work().poll(waker)) return false;
  {
    const auto guard = DocumentCell::borrow_mut(document_);
    MutationWriter writer(*guard, state_);
    tree_.render_immediate(writer);
  }
  flush_queued_mounted_events();
  return true;
}

void ZembraDocument::flush_queued_mounted_events() {
  // The queue is emptied before the first listener runs, so an id queued during the loop waits for
  // the next flush. An id without a mapping stops the program, while a mapped node that is no
  // longer in the document is skipped.
  for (const zembra::ElementId id : state_.take_mounted()) {
    const NodeId node = state_.require_node(id);
    {
      // Held for the check only: the listener gets a handle through which it can borrow the
      // document itself.
      const auto guard = DocumentCell::borrow(document_);
      if (guard->get_node(node) == nullptr) continue;
    }
    auto payload = wrap_event_data(events::NodeHandle(document_, pending_focus_, node));
    // The false marks the event as one that does not bubble.
    tree_.handle_event("mounted", zev::make_platform_event(std::move(payload), false), id);
  }
  flush_mounted_operations();
}

void ZembraDocument::flush_mounted_operations() {
  // Takes the whole list and gives up the borrow of the queue before the document is borrowed.
  // With nothing queued, the document is not borrowed at all.
  std::vector<std::pair<NodeId, bool>> operations = std::exchange(*pending_focus_->borrow_mut(), {});
  if (operations.empty()) return;
  const auto guard = DocumentCell::borrow_mut(document_);
  // Requests are applied in the order they were made, so the last one decides: focus 5 and then
  // focus 7 ends on 7. A request to drop focus counts only if its node still has it, so dropping 5
  // at that point leaves 7 focused.
  for (const auto& [node, focus] : operations) {
    if (guard->get_node(node) == nullptr) continue;
    if (focus) {
      (void)guard->set_focus_to(node);
    } else if (guard->get_focussed_node_id() == node) {
      guard->clear_focus();
    }
  }
}

// --- The document interface ---

brastel_dom::document::DocGuard ZembraDocument::inner() const { return DocumentCell::borrow(document_); }

brastel_dom::document::DocGuardMut ZembraDocument::inner_mut() { return DocumentCell::borrow_mut(document_); }

void ZembraDocument::handle_ui_event(dom::UiEvent event) {
  {
    ZembraEventHandler handler(tree_, state_);
    // No borrow is held across this call, since the driver receives the document itself and
    // listeners run inside it.
    brastel_dom::events::driver::run_ui_event(*this, handler, std::move(event));
  }
  flush_mounted_operations();
}

std::size_t ZembraDocument::id() const { return inner()->document_id; }

// --- Events ---

void ZembraEventHandler::handle_event(std::span<const NodeId> chain, dom::DomEvent& event,
                                      brastel_dom::document::Document& document,
                                      brastel_dom::events::driver::DispatchState& state) {
  // No framework element listens to this kind: nothing to build or look up.
  if (state_.listener_count(event.data.kind()) == 0) return;
  // Built once before the walk, so that every element on the path gets the same payload.
  const std::shared_ptr<const zev::PlatformEventData> payload = forwarded_payload(event.data);
  if (!payload) return;

  for (const NodeId node_id : chain) {
    std::optional<zembra::ElementId> element;
    {
      // The id is parsed while the guard is held, so nothing read from the node is used after the
      // guard is gone. The guard must end before the listeners are called below.
      const auto guard = document.inner();
      const brastel_dom::node::Node* node = guard->get_node(node_id);
      if (node == nullptr || node->element_data() == nullptr) continue;
      const auto value = node->attr(element_id_atom());
      if (!value) continue;
      element = parse_element_id(*value);
    }
    if (!element) continue;
    // Each element gets an event of its own around the shared payload, so the flags read below
    // come from this element's listeners. They are only ever set in the driver's state, so a later
    // element cannot undo an earlier one's prevented default.
    const zev::PlatformEvent forwarded = zev::make_platform_event(payload, event.bubbles);
    tree_.handle_event(event.name(), forwarded, *element);
    if (forwarded.default_prevented()) state.default_prevented = true;
    if (!forwarded.propagates()) {
      state.propagation_stopped = true;
      break;
    }
  }
}

}  // namespace zembra_native_dom::zembra_document
