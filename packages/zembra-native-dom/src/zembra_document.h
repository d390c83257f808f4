#pragma once

#include <memory>
#include <span>
#include <utility>

#include "brastel_dom/document/document.h"
#include "brastel_dom/events/driver.h"
#include "sarvo/waker.h"
#include "zembra/events/event.h"
#include "zembra/virtual_tree.h"
#include "zembra_native_dom/events/node_handle.h"
#include "zembra_native_dom/zembra_state.h"

namespace zembra_native_dom::zembra_document {

using brastel_traits::NodeId;
using mutation_writer::ZembraState;

// A hostable document whose content is a framework tree: every render of the tree is written into
// the document, and the document's events are handed back to the tree's listeners. The document
// itself is an html > (head, body > main#main) skeleton; the tree renders into `main`.
//
//   zembra_native_dom::zembra_document::ZembraDocument doc(zembra::VirtualTree(app), config);
//   doc.initial_build();                       // once
//   doc.handle_ui_event(event);                // input, between frames
//   doc.poll(nullptr);                         // once a frame: renders what changed
//
// Main thread only. The document lives in a single-threaded shared cell: `inner`/`inner_mut` and
// the handles given to "mounted" listeners borrow it, and a conflicting borrow stops the program.
class ZembraDocument final : public brastel_dom::document::Document {
 public:
  // Installs the bridge's event-data converter process-wide, then builds the document: base URL
  // "zembra://index.html" when the configuration has none, the built-in user-agent sheet (once,
  // also when the configuration brings its own list, and before that list) and the skeleton.
  ZembraDocument(zembra::VirtualTree tree, brastel_dom::document::DocumentConfig config);
  ZembraDocument(const ZembraDocument&) = delete;
  ZembraDocument& operator=(const ZembraDocument&) = delete;
  ~ZembraDocument() override;

  // Renders the whole tree for the first time. Called once, right after construction.
  void initial_build();

  [[nodiscard]] brastel_dom::document::DocGuard inner() const override;
  [[nodiscard]] brastel_dom::document::DocGuardMut inner_mut() override;
  // Runs the document's event driver with the bridge's handler, then applies the focus changes
  // that framework handlers asked for.
  void handle_ui_event(brastel_traits::events::UiEvent event) override;
  // Takes in a finished file dialog and renders pending framework work once; true when it rendered.
  // Nothing in this system defines a task context: the tree's wake-ups go to a do-nothing waker.
  bool poll(brastel_dom::document::TaskContext* context) override;
  // The same with the host's own waker, which the tree wakes when work arrives.
  bool poll_with_waker(const sarvo::Waker& waker);
  [[nodiscard]] std::size_t id() const override;

  [[nodiscard]] zembra::VirtualTree& tree() noexcept { return tree_; }
  [[nodiscard]] const ZembraState& state() const noexcept { return state_; }
  [[nodiscard]] const std::shared_ptr<zembra_native_dom::DocumentCell>& document_cell() const noexcept {
    return document_;
  }
  [[nodiscard]] NodeId html_node() const noexcept { return skeleton_.html; }
  [[nodiscard]] NodeId head_node() const noexcept { return skeleton_.head; }
  [[nodiscard]] NodeId body_node() const noexcept { return skeleton_.body; }
  [[nodiscard]] NodeId main_node() const noexcept { return skeleton_.main; }

  // Wraps a payload as the framework's shared platform event data.
  template <class T>
  [[nodiscard]] static std::shared_ptr<const zembra::events::PlatformEventData> wrap_event_data(T payload) {
    return std::make_shared<const zembra::events::PlatformEventData>(
        zembra::events::PlatformEventData::wrap(std::move(payload)));
  }

 private:
  struct Skeleton {
    NodeId html{}, head{}, body{}, main{};
  };
  struct Built;
  ZembraDocument(zembra::VirtualTree tree, Built built);
  [[nodiscard]] static Built build(brastel_dom::document::DocumentConfig config);

  // Dispatches "mounted" to each element a render created with a "mounted" listener, with a handle
  // on its node, then applies the focus changes asked for.
  void flush_queued_mounted_events();
  void flush_mounted_operations();

  // Released in this order: the document, the tree, the state, the focus queue.
  std::shared_ptr<events::PendingFocusOps> pending_focus_;
  ZembraState state_;
  zembra::VirtualTree tree_;
  std::shared_ptr<zembra_native_dom::DocumentCell> document_;
  Skeleton skeleton_;
};

// The document engine's event hook for framework documents: forwards each document event to the
// framework element of every node on its path (found through the node's `data-zembra-id`), with
// one payload shared by all of them, and reports back whether a framework handler prevented the
// default action or stopped propagation.
class ZembraEventHandler final : public brastel_dom::events::driver::EventHandler {
 public:
  ZembraEventHandler(zembra::VirtualTree& tree, const ZembraState& state) : tree_(tree), state_(state) {}

  void handle_event(std::span<const NodeId> chain, brastel_traits::events::DomEvent& event,
                    brastel_dom::document::Document& document,
                    brastel_dom::events::driver::DispatchState& state) override;

 private:
  zembra::VirtualTree& tree_;
  const ZembraState& state_;
};

// The framework element id in a `data-zembra-id` value: an optional "+" and decimal digits that fit
// an element id; anything else is none.
[[nodiscard]] std::optional<zembra::ElementId> parse_element_id(std::string_view text) noexcept;

}  // namespace zembra_native_dom::zembra_document
