/*
 * Carries out what framework code asks of a mounted element, working from a shared document and a
 * node id. The node is looked up by id at each use and no node pointer is kept between calls,
 * because the node can disappear while the handle lives. Scroll offset and size are read when
 * their deferred result runs, while the bounding rectangle is read during the call. The two
 * scrolling operations first test whether the document is borrowed, then borrow it for writing.
 * Focus changes do not touch the document at all: they join a shared queue.
 */
#include "zembra_native_dom/events/node_handle.h"

#include <algorithm>

namespace zembra_native_dom::events {
namespace {

namespace zev = zembra::events;
using zembra_native_dom::DocumentCell;

zev::MountedError node_gone() { return zev::MountedError::failed("Node does not exist"); }

}  // namespace

// Works out the overflow per axis as content plus scrollbar, less the box, plus the far border.
// With content 500 wide, a scrollbar of 15, a box of 300 and a right border of 2, the result is
// 500 + 15 - 300 + 2 = 217. The scrollbar counts for at most the box's own size, and content that
// fits gives a negative sum, which becomes 0.
zev::Size scroll_size_of(const brastel_dom::node::Node& node) {
  const auto& layout = node.final_layout();
  const double width = layout.content_size.width + std::min(layout.scrollbar_size.width, layout.size.width) -
                       layout.size.width + layout.border.right;
  const double height = layout.content_size.height + std::min(layout.scrollbar_size.height, layout.size.height) -
                        layout.size.height + layout.border.bottom;
  return zev::Size{std::max(0.0, width), std::max(0.0, height)};
}

zev::Deferred<zev::MountedResult<zev::Point>> NodeHandle::get_scroll_offset() const {
  // The lambda copies the document pointer and the id instead of capturing the handle, so the
  // result can still be asked for after the handle is destroyed.
  return zev::Deferred<zev::MountedResult<zev::Point>>([document = document_, id = node_]() -> zev::MountedResult<zev::Point> {
    const auto guard = DocumentCell::borrow(document);
    const brastel_dom::node::Node* node = guard->get_node(id);
    if (node == nullptr) return std::unexpected(node_gone());
    return zev::Point{node->scroll_offset().x, node->scroll_offset().y};
  });
}

zev::Deferred<zev::MountedResult<zev::Size>> NodeHandle::get_scroll_size() const {
  return zev::Deferred<zev::MountedResult<zev::Size>>([document = document_, id = node_]() -> zev::MountedResult<zev::Size> {
    const auto guard = DocumentCell::borrow(document);
    const brastel_dom::node::Node* node = guard->get_node(id);
    if (node == nullptr) return std::unexpected(node_gone());
    return scroll_size_of(*node);
  });
}

zev::Deferred<zev::MountedResult<zev::Rect>> NodeHandle::get_client_rect() const {
  // The borrow ends with this call, and the result already holds its value, so later layout
  // changes do not show in it.
  const auto guard = DocumentCell::borrow(document_);
  const auto rect = guard->get_client_bounding_rect(node_);
  if (!rect) return zev::Deferred<zev::MountedResult<zev::Rect>>::of(std::unexpected(node_gone()));
  return zev::Deferred<zev::MountedResult<zev::Rect>>::of(zev::Rect{rect->x, rect->y, rect->width, rect->height});
}

zev::Deferred<zev::MountedResult<void>> NodeHandle::scroll_to(zev::ScrollToOptions options) const {
  using Result = zev::MountedResult<void>;
  using Alignment = brastel_dom::document::BaseDocument::ScrollAlignment;
  // A render or another operation holds the document: a request now would conflict with it.
  if (document_->is_borrowed()) return zev::Deferred<Result>::of(Result{});
  const auto alignment = [](zev::ScrollLogicalPosition position) {
    switch (position) {
      case zev::ScrollLogicalPosition::Start: return Alignment::Start;
      case zev::ScrollLogicalPosition::Center: return Alignment::Center;
      case zev::ScrollLogicalPosition::End: return Alignment::End;
      case zev::ScrollLogicalPosition::Nearest: return Alignment::Nearest;
    }
    // Reached only by a value outside the enumerators, which is then treated as Nearest.
    return Alignment::Nearest;
  };
  const auto guard = DocumentCell::borrow_mut(document_);
  if (guard->get_node(node_) == nullptr) return zev::Deferred<Result>::of(std::unexpected(node_gone()));
  guard->scroll_into_view_after_layout(node_, alignment(options.horizontal), alignment(options.vertical));
  // A document may have no shell provider, so the pointer is tested before a redraw is requested.
  if (guard->shell_provider) guard->shell_provider->request_redraw();
  return zev::Deferred<Result>::of(Result{});
}

zev::Deferred<zev::MountedResult<void>> NodeHandle::scroll(zev::Point coordinates, zev::ScrollBehavior) const {
  using Result = zev::MountedResult<void>;
  // A render or another operation holds the document: a scroll now would conflict with it.
  if (document_->is_borrowed()) return zev::Deferred<Result>::of(Result{});
  {
    const auto guard = DocumentCell::borrow_mut(document_);
    // Layout is brought up to date first, because the scroll limits below are computed from it.
    guard->resolve(0.0);
    // A node that is gone is passed over and the call still reports success, unlike in scroll_to.
    if (brastel_dom::node::Node* node = guard->get_node(node_)) {
      // The limits are never negative, as std::clamp needs an upper bound no lower than 0. With a
      // limit of 217, a request for 1000 becomes 217 and one for -5 becomes 0.
      const zev::Size limit = scroll_size_of(*node);
      (void)guard->set_scroll_offset(*node, {std::clamp(coordinates.x, 0.0, limit.width),
                                             std::clamp(coordinates.y, 0.0, limit.height)});
    }
    if (guard->shell_provider) guard->shell_provider->request_redraw();
  }
  return zev::Deferred<Result>::of(Result{});
}

zev::Deferred<zev::MountedResult<void>> NodeHandle::set_focus(bool focus) const {
  // Success here means only that the request was queued, so this can be called while the document
  // is borrowed.
  pending_focus_->borrow_mut()->emplace_back(node_, focus);
  return zev::Deferred<zev::MountedResult<void>>::of(zev::MountedResult<void>{});
}

}  // namespace zembra_native_dom::events
