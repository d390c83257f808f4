#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace kestrin_browser::session {

enum class TabState : std::uint8_t {
  Idle = 0,        // no experience shown
  Foreground = 1,  // the tab's experience is the one shown
  Background = 2,  // the tab has an experience but another tab is active
};

// One tab: its number and the experience it shows (none for the start page).
struct BrowserTab {
  std::optional<std::string> experience_id;
  std::uint64_t id = 0;
  TabState state = TabState::Idle;

  // A new tab: no experience, Idle.
  [[nodiscard]] static BrowserTab with_id(std::uint64_t id) { return BrowserTab{std::nullopt, id, TabState::Idle}; }

  // The tab now shows that experience, in the foreground.
  void open_experience(std::string experience_id);

  // "kestrin://start" without an experience, else "kestrin://experience/<id>". A tab holding an id
  // that breaks the identifier rule is a broken invariant and stops the program.
  [[nodiscard]] std::string address() const;
};

}  // namespace kestrin_browser::session
