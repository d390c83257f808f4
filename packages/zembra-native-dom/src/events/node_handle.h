#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "brastel_dom/document/document.h"
#include "brastel_dom/util/borrow_cell.h"
#include "zembra_native_dom/document_cell.h"
#include "brastel_traits/node_id.h"
#include "zembra/events/mounted.h"

namespace zembra_native_dom::events {

using brastel_traits::NodeId;

// Focus changes asked for by framework code, in request order: (node, true) focuses the node,
// (node, false) blurs it if it has the focus. Applied after the event or render during which they
// were asked for.
using PendingFocusOps = brastel_dom::util::BorrowCell<std::vector<std::pair<NodeId, bool>>>;

// The live element behind a "mounted" event: framework code measures, scrolls and focuses it
// through this handle. The handle keeps the document alive and may outlive its node; its queries
// then fail with "Node does not exist".
class NodeHandle final : public zembra::events::MountedData {
 public:
  NodeHandle(std::shared_ptr<zembra_native_dom::DocumentCell> document,
             std::shared_ptr<PendingFocusOps> pending_focus, NodeId node)
      : document_(std::move(document)), pending_focus_(std::move(pending_focus)), node_(node) {}

  [[nodiscard]] NodeId node_id() const noexcept { return node_; }

  // Read when the result is asked for.
  [[nodiscard]] zembra::events::Deferred<zembra::events::MountedResult<zembra::events::Point>> get_scroll_offset()
      const override;
  [[nodiscard]] zembra::events::Deferred<zembra::events::MountedResult<zembra::events::Size>> get_scroll_size()
      const override;
  // Read now.
  [[nodiscard]] zembra::events::Deferred<zembra::events::MountedResult<zembra::events::Rect>> get_client_rect()
      const override;
  // Scrolls the element's scroll containers so that it shows, placed by the options' logical
  // positions (the behaviour is ignored: scrolls are instant), once the document's next resolve has
  // laid it out, so an element made or moved by the render just done is shown where it lands.
  // Does nothing while the document is in use; a node that is gone fails with "Node does not exist".
  [[nodiscard]] zembra::events::Deferred<zembra::events::MountedResult<void>> scroll_to(
      zembra::events::ScrollToOptions options) const override;
  // Scrolls the element's content to (x, y), clamped to what it can scroll; does nothing while the
  // document is in use (a render or another document operation runs).
  [[nodiscard]] zembra::events::Deferred<zembra::events::MountedResult<void>> scroll(
      zembra::events::Point coordinates, zembra::events::ScrollBehavior behavior) const override;
  [[nodiscard]] zembra::events::Deferred<zembra::events::MountedResult<void>> set_focus(bool focus) const override;

 private:
  std::shared_ptr<zembra_native_dom::DocumentCell> document_;
  std::shared_ptr<PendingFocusOps> pending_focus_;
  NodeId node_;
};

// How far a laid-out node's content can scroll: (width, height) in CSS pixels, never negative.
[[nodiscard]] zembra::events::Size scroll_size_of(const brastel_dom::node::Node& node);

}  // namespace zembra_native_dom::events
