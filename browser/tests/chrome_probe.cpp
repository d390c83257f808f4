// The browser as kestrin runs it, for the chrome's window tests: the real product surface in the
// real window. With KESTRIN_PROBE_TRUST_JSON set, delivery trusts that manifest instead of the
// compiled-in one (the tests sign their catalog with keys made at test time).
//
// Output: "ready <window id>" after the first frame; "progress <style>" whenever the address bar's
// progress element appears, changes its inline style or goes ("progress hidden"); "guest <name>"
// when a guest starts running; "status <text>" whenever the text the guest area shows when it has
// no guest frame changes. Input lines: "html" prints "html <outer HTML of the document>" on
// one line; "repaints" prints "repaints <frames that painted the chrome> frames <frames drawn>";
// "rect <class attribute>" prints "rect" and then "<x> <y> <width> <height>" for each element whose
// class attribute is exactly that, in document order: its border box in window pixels as laid out;
// "hovered <class attribute>" prints "hovered" and the same for each such element that is hovered
// (in the hover chain); "focus" prints "focus <class attribute of the focused element>", or "focus
// none"; "quit" closes the window.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "brastel_dom/util/atoms.h"
#include "kestrin_browser/configuration/browser_configuration.h"
#include "kestrin_browser/configuration/delivery_setup.h"
#include "kestrin_browser/entry/profile_claim.h"
#include "kestrin_browser/entry/window_conf.h"
#include "kestrin_browser/ui/browser_services.h"
#include "kestrin_browser/ui/browser_surface.h"
#include "kestrin_common/fatal.h"
#include "orvale/lib.h"
#include "quarvell/app_runtime.h"
#include "quarvell/product_view_functions.h"
#include "quarvell/run_product.h"
#include "tarnel/window.h"

namespace {

using namespace kestrin_browser;

void say(const std::string& line) {
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

class Commands {
 public:
  void push(std::string line) {
    const std::lock_guard guard(lock_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    const std::lock_guard guard(lock_);
    return std::exchange(lines_, {});
  }

 private:
  std::mutex lock_;
  std::vector<std::string> lines_;
};

quarvell::ProductSurface probe_surface(quarvell::ProductHostContext context) {
  const char* trust = std::getenv("KESTRIN_PROBE_TRUST_JSON");
  if (trust == nullptr) return build_surface(std::move(context), BrowserLaunchOptions{});
  preferences::PreferenceStore store = ui::browser_preferences();
  const preferences::BrowserPreferences snapshot = store.snapshot();
  library::BrowserLibrary library = ui::browser_library();
  auto configuration = configuration::BrowserConfiguration::from_environment();
  if (!configuration) kestrin_common::fatal("probe configuration: " + configuration::display_text(configuration.error()));
  auto delivery = configuration::build_delivery(*configuration, trust, library, snapshot);
  if (!delivery) kestrin_common::fatal("probe delivery: " + configuration::display_text(delivery.error()));
  return build_surface_with(std::move(context), BrowserLaunchOptions{},
                            BrowserServices{std::move(store), std::move(library), std::move(*delivery), std::nullopt});
}

std::string outer_html(quarvell::BrastelProductView& view) {
  std::string html;
  const auto guard = view.view().document().inner();
  if (const auto* root = guard->get_node(brastel_traits::NodeId{0})) {
    for (const auto child : root->children) {
      if (const auto* node = guard->get_node(child)) node->write_outer_html(html);
    }
  }
  for (char& c : html) {
    if (c == '\n') c = ' ';
  }
  return html;
}

// The laid-out boxes of the elements whose class attribute is `classes`, in document order; only
// the hovered ones when asked.
std::string element_rects(quarvell::BrastelProductView& view, std::string_view classes, bool hovered_only = false) {
  const auto guard = view.view().document().inner();
  std::string line = hovered_only ? "hovered" : "rect";
  std::vector<brastel_traits::NodeId> pending{brastel_traits::NodeId{0}};
  while (!pending.empty()) {
    const auto* node = guard->get_node(pending.back());
    pending.pop_back();
    if (node == nullptr) continue;
    pending.insert(pending.end(), node->children.rbegin(), node->children.rend());
    if (node->attr(brastel_dom::atoms::class_) != classes) continue;
    if (hovered_only && (node->element_state & brastel_dom::node::element_state::hover) == 0) continue;
    const auto rect = guard->get_client_bounding_rect(node->id);
    if (!rect) continue;
    // The client rectangle takes the element's own scroll offset off too; its box does not move.
    for (const double value : {rect->x + node->scroll_offset().x, rect->y + node->scroll_offset().y, rect->width,
                               rect->height}) {
      // GCC 12 wrongly warns that the literal copied in front of the string may overlap it (-Wrestrict in
      // std::string's operator+, a known fault of that compiler).
#pragma GCC diagnostic push
#ifndef __clang__
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
      line += " " + std::to_string(value);
#pragma GCC diagnostic pop
    }
  }
  return line;
}

// The class attribute of the element that has the keyboard focus, or "none".
std::string focused_element(quarvell::BrastelProductView& view) {
  const auto guard = view.view().document().inner();
  const auto* node = guard->focus_node_id ? guard->get_node(*guard->focus_node_id) : nullptr;
  if (node == nullptr) return "focus none";
  return "focus " + std::string(node->attr(brastel_dom::atoms::class_).value_or("(no class)"));
}

// The progress element's opening tag, or none while it is not in the document.
std::optional<std::string> progress_tag(const std::string& html) {
  const auto at = html.find("address-progress");
  if (at == std::string::npos) return std::nullopt;
  const auto start = html.rfind('<', at);
  const auto end = html.find('>', at);
  return html.substr(start, end - start + 1);
}

}  // namespace

int main() {
  // As kestrin does, before the state folder and the caches are read.
  const auto claim = kestrin_browser::entry::claim_profile();
  if (!claim) return claim.error();
  Commands commands;
  std::thread reader([&commands] {
    for (std::string line; std::getline(std::cin, line);) {
      commands.push(line);
      tarnel::window::schedule_update();
    }
    commands.push("quit");
    tarnel::window::schedule_update();
  });
  reader.detach();

  quarvell::BrastelProductView* view = nullptr;
  auto builder = [&view](quarvell::ProductHostContext context) {
    quarvell::ProductSurface surface = probe_surface(std::move(context));
    view = static_cast<quarvell::BrastelProductView*>(surface.view.get());
    return surface;
  };
  bool ready = false;
  std::uint64_t frames = 0;
  std::optional<std::string> last_progress;
  std::string last_guest;
  std::string last_status;
  quarvell::ProductLoopHooks hooks;
  hooks.after_frame = [&](const quarvell::AppRuntime& runtime) {
    ++frames;
    const std::string html = outer_html(*view);
    if (const auto progress = progress_tag(html); progress != last_progress) {
      say(progress ? "progress " + *progress : "progress hidden");
      last_progress = progress;
    }
    // game() is not const, though it only looks.
    const bool running = const_cast<quarvell::AppRuntime&>(runtime).game() != nullptr;
    const std::string guest = running ? runtime.guest_name() : "";
    if (guest != last_guest && !guest.empty()) say("guest " + guest);
    last_guest = guest;
    if (runtime.status_text() != last_status) say("status " + runtime.status_text());
    last_status = runtime.status_text();
    if (!ready) {
      const auto handle = tarnel::window::apple_view();
      say("ready " + std::to_string(handle ? handle->id : 0));
      ready = true;
    }
    for (const std::string& line : commands.take()) {
      if (line == "html") say("html " + html);
      if (line == "repaints") say("repaints " + std::to_string(view->repaints()) + " frames " + std::to_string(frames));
      if (line.starts_with("rect ")) say(element_rects(*view, std::string_view(line).substr(5)));
      if (line.starts_with("hovered ")) say(element_rects(*view, std::string_view(line).substr(8), true));
      if (line == "focus") say(focused_element(*view));
      if (line == "quit") tarnel::window::quit();
    }
  };
  orvale::Window::from_config(window_conf(), orvale::exec::boxed(quarvell::run_product(builder, std::move(hooks))));
  return 0;
}
