#pragma once

// zembra: the declarative UI framework. A UI is a tree of components; each render of a component
// fills a static template; the tree diffs renders into mutations for a document and dispatches the
// document's events to listeners. Everything runs on the UI thread except where a comment says
// otherwise.
//
// Writing a component (a function of its scope returning an Element):
//
//   zembra::Element counter(zembra::Scope& cx) {
//     using namespace zembra::tpl;
//     // Declared once, with a stable identity; slots are numbered: dyn(n) nodes, dyn_attr(n) attributes.
//     static const zembra::Template view{"counter",
//         {el("div", {attr("class", "counter")},
//             {el("span", {}, {dyn(0)}),
//              el("button", {dyn_attr(0), dyn_attr(1)}, {text("+")})})}};
//     auto& hub = cx.use_context<Hub>();                 // by type; a missing one stops naming the type
//     auto count = cx.use_signal([] { return 0; });      // hooks go by call order
//     cx.use_hook([&] { hub.on_change(cx.schedule_update()); return true; });  // first render only
//     return zembra::VNode(view,
//         {zembra::text_node(std::to_string(count()))},  // reading a signal subscribes this component
//         {zembra::attribute("disabled", count() >= 10),
//          zembra::on::click([count] { count.set(count.peek() + 1); })});  // a write renders it again
//   }
//
// Dynamic nodes: text_node(...) (or a string), placeholder(), a VNode (a template instance), an
// optional VNode (a placeholder when empty), a std::vector<VNode> (a fragment; keyed when every item
// has a key, VNode(...).with_key(k)), component(fn) (a child component with its own scope; it renders
// again only when its own signals change). Attribute values: text, float, int, bool, listener,
// any (AnyValue), none; zembra::style("width", "40%") sets an inline style property.
//
// Tasks: cx.spawn(task) or zembra::spawn(task) from a render, a handler or another task puts a
// sarvo::Task<void> into the component's scope. It runs on the UI thread when the tree waits for
// work, may co_await join handles, channel receivers, sarvo::select and timers (woken from any
// thread), and is dropped with its component. (g++ 12 miscompiles `while (co_await x)`: write
// `while (auto v = co_await x)`.)
//
// Hosting a tree (the document bridge):
//
//   zembra::VirtualTree tree(root_component);
//   tree.provide_root_context(SomeService{...});
//   tree.rebuild(sink);                                       // MutationSink: the 15 mutations
//   if (tree.wait_for_work().poll(waker)) tree.render_immediate(sink);   // once per frame
//   tree.handle_event("click", zembra::events::make_platform_event(payload, bubbles), element_id);
//   zembra::events::set_event_converter(std::make_unique<MyConverter>());  // typed event data
//
// See mutation_sink.h for the order of the mutations, events/ for the event data interfaces and
// html.h for the document a tree describes.

#include "zembra/attribute.h"
#include "zembra/events/converter.h"
#include "zembra/events/event.h"
#include "zembra/events/event_data.h"
#include "zembra/events/form.h"
#include "zembra/events/listeners.h"
#include "zembra/events/mounted.h"
#include "zembra/html.h"
#include "zembra/ids.h"
#include "zembra/mutation_recorder.h"
#include "zembra/mutation_sink.h"
#include "zembra/scope.h"
#include "zembra/signal.h"
#include "zembra/template.h"
#include "zembra/virtual_tree.h"
#include "zembra/vnode.h"
