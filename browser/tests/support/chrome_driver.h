#pragma once

// Drives the chrome component as the frame loop and the user would: its virtual tree written into a
// small in-memory document, polled until its tasks rest, with events dispatched to its elements by
// class. The shell is a recording double of the host link.

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "chrome_events.h"
#include "kestrin_browser/ui/host_link.h"
#include "memory_dom.h"
#include "zembra/zembra.h"

namespace kestrin_browser::testing {

// The shell as the chrome sees it: the artifacts handed over to run, and the stops. Called on the
// UI thread only.
struct RecordingShell {
  std::vector<std::string> loads;
  int stops = 0;

  [[nodiscard]] static ui::HostLink link(const std::shared_ptr<RecordingShell>& shell) {
    return ui::HostLink{[shell](std::string path, ui::LoadStateCallback) -> std::expected<void, std::string> {
                          shell->loads.push_back(std::move(path));
                          return {};
                        },
                        [shell]() -> std::expected<void, std::string> {
                          ++shell->stops;
                          return {};
                        },
                        {}};
  }
};

class ChromeDriver {
 public:
  ChromeDriver() { zembra::events::set_event_converter(std::make_unique<ChromeEventConverter>()); }

  // Polls the tree as the frame loop does until its tasks rest.
  void settle() {
    using namespace std::chrono_literals;
    for (int quiet = 0, round = 0; quiet < 20 && round < 5000; ++round) {
      if (tree_->wait_for_work().poll({})) {
        tree_->render_immediate(dom_);
        quiet = 0;
      } else {
        ++quiet;
      }
      std::this_thread::sleep_for(1ms);
    }
  }
  template <class Done>
  bool settle_until(Done done, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) settle();
    return done();
  }

  // Dispatches an event to the `nth` element of the class, then renders.
  template <class Payload = int>
  void fire(const std::string& event, const std::string& class_name, std::size_t nth = 0, Payload payload = {}) {
    const auto ids = dom_.find("class", class_name);
    ASSERT_GT(ids.size(), nth) << class_name;
    auto data = std::make_shared<const zembra::events::PlatformEventData>(zembra::events::PlatformEventData::wrap(std::move(payload)));
    tree_->handle_event(event, zembra::events::make_platform_event(std::move(data), true), ids[nth]);
    settle();
  }
  void type(const std::string& text) { fire("input", "address-input", 0, TypedText{text}); }
  void press(const std::string& key) { fire("keydown", "address-input", 0, PressedKey{zembra::events::Key::named(key)}); }

  [[nodiscard]] std::size_t count(const std::string& class_name) const { return dom_.find("class", class_name).size(); }
  [[nodiscard]] bool shows(const std::string& text) const { return dom_.html().find(text) != std::string::npos; }
  // The HTML of the start page's grid.
  [[nodiscard]] std::string grid() const {
    const auto html = dom_.html();
    const auto at = html.find("<section class=\"favourites-grid\">");
    return at == std::string::npos ? std::string() : html.substr(at, html.find("</section>", at) - at);
  }

  std::optional<zembra::VirtualTree> tree_;
  zembra_test::MemoryDom dom_;
};

}  // namespace kestrin_browser::testing
