#include "kestrin_browser/ui/browser_view.h"

#include <memory>
#include <utility>

#include "kestrin_browser/ui/browser_chrome.h"
#include "kestrin_browser/ui/chrome_stylesheets.h"
#include "quarvell/devtools/developer_tools.h"
#include "quarvell/product_view_functions.h"
#include "zembra_native_dom/zembra_document.h"

namespace kestrin_browser::ui {
namespace {

GuestLoadState chrome_state(const quarvell::GuestLoadState& state) {
  switch (state.kind) {
    case quarvell::GuestLoadState::Kind::Preparing: return {GuestLoadState::Kind::Preparing, {}};
    case quarvell::GuestLoadState::Kind::Instantiating: return {GuestLoadState::Kind::Instantiating, {}};
    case quarvell::GuestLoadState::Kind::Running: return {GuestLoadState::Kind::Running, {}};
    case quarvell::GuestLoadState::Kind::Failed: return GuestLoadState::failed(state.failure);
    case quarvell::GuestLoadState::Kind::Cancelled: return {GuestLoadState::Kind::Cancelled, {}};
  }
  return {GuestLoadState::Kind::Cancelled, {}};
}

// Wakes the window once the wrapped handler has answered, or when it is dropped unanswered (the
// document then stops waiting for it, which also needs a frame to show).
class WakingHandler final : public brastel_traits::net::NetHandler {
 public:
  WakingHandler(std::unique_ptr<brastel_traits::net::NetHandler> inner, std::function<void()> wake)
      : inner_(std::move(inner)), wake_(std::move(wake)) {}
  WakingHandler(const WakingHandler&) = delete;
  WakingHandler& operator=(const WakingHandler&) = delete;
  ~WakingHandler() override {
    inner_.reset();
    if (wake_) wake_();
  }
  void bytes(std::string resolved_url, brastel_traits::net::SharedBytes body) override {
    inner_->bytes(std::move(resolved_url), std::move(body));
  }
  void bytes_with_image(std::string resolved_url, brastel_traits::net::SharedBytes body,
                        brastel_traits::net::DecodedImage image) override {
    inner_->bytes_with_image(std::move(resolved_url), std::move(body), std::move(image));
  }

 private:
  std::unique_ptr<brastel_traits::net::NetHandler> inner_;
  std::function<void()> wake_;
};

}  // namespace

HostLink host_link(quarvell::HostController controller, std::function<void()> wake) {
  HostLink link;
  link.send_load = [controller](std::string path, LoadStateCallback on_state) {
    quarvell::LoadStateCallback forwarded;
    if (on_state) {
      forwarded = std::make_shared<const std::function<void(quarvell::GuestLoadState)>>(
          [on_state](quarvell::GuestLoadState state) { (*on_state)(chrome_state(state)); });
    }
    return controller.send_load(std::move(path), std::move(forwarded));
  };
  link.stop = [controller] { return controller.stop(); };
  link.wake = std::move(wake);
  return link;
}

void WakingNetProvider::fetch(std::size_t document_id, brastel_traits::net::Request request,
                              std::unique_ptr<brastel_traits::net::NetHandler> handler) {
  inner_->fetch(document_id, std::move(request), std::make_unique<WakingHandler>(std::move(handler), wake_));
}

brastel_shell_tarnel::view::BrastelView build_browser_view(
    quarvell::HostController controller, quarvell::devtools::DeveloperHub hub, BrowserLaunchConfig launch,
    preferences::PreferenceStore preferences, library::BrowserLibrary library, delivery::BrowserDelivery delivery,
    BrowserStartupState startup, media::BrowserMediaProvider media, BrowserInputState input,
    std::function<void()> wake) {
  // The shell's configuration, with every request of the chrome document going to a copy of the
  // media provider (the copy shares its registry and pending requests).
  brastel_dom::document::DocumentConfig config = quarvell::document_config();
  config.net_provider =
      std::make_shared<WakingNetProvider>(std::make_shared<media::BrowserMediaProvider>(media), wake);

  // The chrome at the root, its contexts in a fixed order, and the developer tools for its slot.
  zembra::VirtualTree tree(browser);
  tree.provide_root_context(host_link(std::move(controller), wake));
  tree.provide_root_context(std::move(hub));
  tree.provide_root_context(std::move(launch));
  tree.provide_root_context(std::move(preferences));
  tree.provide_root_context(std::move(library));
  tree.provide_root_context(std::move(delivery));
  tree.provide_root_context(std::move(startup));
  tree.provide_root_context(std::move(media));
  tree.provide_root_context(std::move(input));
  tree.provide_root_context(DeveloperToolsSlot{quarvell::devtools::developer_tools});

  // The document, its two sheets after the engine's own, and the first render.
  auto document =
      std::make_unique<zembra_native_dom::zembra_document::ZembraDocument>(std::move(tree), std::move(config));
  {
    const auto guard = document->inner_mut();
    guard->add_user_agent_stylesheet(chrome_stylesheet());
    guard->add_user_agent_stylesheet(developer_tools_stylesheet());
  }
  document->initial_build();

  return quarvell::brastel_view(std::move(document));
}

}  // namespace kestrin_browser::ui
