#pragma once

// The chrome's document view: the chrome component in a framework document styled by the chrome's
// two sheets, its images loaded through the chrome's media provider, wrapped in a document view
// over the whole window.

#include <functional>
#include <memory>

#include "brastel_shell_tarnel/view.h"
#include "kestrin_browser/delivery/browser_delivery.h"
#include "kestrin_browser/library/browser_library.h"
#include "kestrin_browser/media/browser_media_provider.h"
#include "kestrin_browser/preferences/preference_store.h"
#include "kestrin_browser/ui/host_link.h"
#include "kestrin_browser/ui/root_contexts.h"
#include "quarvell/commands.h"
#include "quarvell/devtools/developer_hub.h"

namespace kestrin_browser::ui {

// The chrome's side of the shell's host controller: loads and stops go to the shell's frame loop,
// its load states come back in the chrome's terms, and `wake` asks the window for a frame.
[[nodiscard]] HostLink host_link(quarvell::HostController controller, std::function<void()> wake);

// A network provider that asks for a frame after each request it answers (or drops): images that
// arrive on a worker thread reach the window while it sleeps.
class WakingNetProvider final : public brastel_traits::net::NetProvider {
 public:
  WakingNetProvider(std::shared_ptr<brastel_traits::net::NetProvider> inner, std::function<void()> wake)
      : inner_(std::move(inner)), wake_(std::move(wake)) {}
  void fetch(std::size_t document_id, brastel_traits::net::Request request,
             std::unique_ptr<brastel_traits::net::NetHandler> handler) override;

 private:
  std::shared_ptr<brastel_traits::net::NetProvider> inner_;
  std::function<void()> wake_;
};

// Builds the chrome document (the root contexts in their fixed order, the chrome's and the
// developer tools' sheets after the engine's own, the first render) and its view. Main thread,
// once, with the window open and the asynchronous runtime entered. `wake` asks the window for a
// frame from any thread.
[[nodiscard]] brastel_shell_tarnel::view::BrastelView build_browser_view(
    quarvell::HostController controller, quarvell::devtools::DeveloperHub hub, BrowserLaunchConfig launch,
    preferences::PreferenceStore preferences, library::BrowserLibrary library, delivery::BrowserDelivery delivery,
    BrowserStartupState startup, media::BrowserMediaProvider media, BrowserInputState input,
    std::function<void()> wake);

}  // namespace kestrin_browser::ui
