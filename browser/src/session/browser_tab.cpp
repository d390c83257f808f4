/*
 * Switches a tab to an experience and derives its address on demand, so no stored address can fall
 * out of step.
 */
#include "kestrin_browser/session/browser_tab.h"

#include "kestrin_browser/address/kestrin_address.h"
#include "kestrin_common/fatal.h"

namespace kestrin_browser::session {

void BrowserTab::open_experience(std::string experience_id) {
  this->experience_id = std::move(experience_id);
  state = TabState::Foreground;
}

std::string BrowserTab::address() const {
  if (!experience_id) return address::KestrinAddress::start().to_string();
  const auto experience = address::KestrinAddress::experience(*experience_id);
  // open_experience() takes the id unchecked, so a malformed one is noticed here.
  if (!experience) kestrin_common::fatal("published experience id");
  return experience->to_string();
}

}  // namespace kestrin_browser::session
