#pragma once

// The chrome document as the browser builds it, without a window: the chrome component in a
// framework document with the chrome's two sheets after the engine's own, its images from the
// chrome's media provider, at a fixed viewport, with no shell behind it and no catalog. For the
// benchmarks and the comparison with a real browser's picture of the same document.

#include <unistd.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrin_browser/media/builtin_assets.h"
#include "kestrin_browser/ui/browser_chrome.h"
#include "kestrin_browser/ui/chrome_stylesheets.h"
#include "kestrin_browser/ui/root_contexts.h"
#include "zembra_native_dom/zembra_document.h"

namespace kestrin_browser::testing {

class HeadlessChrome {
 public:
  HeadlessChrome(const library::BrowserLibrary& library, std::uint32_t width, std::uint32_t height)
      : folder_(std::filesystem::temp_directory_path() / ("kestrin-headless-chrome-" + std::to_string(::getpid()) + "-" +
                                                          std::to_string(reinterpret_cast<std::uintptr_t>(this)))) {
    runtime_.emplace(sarvo::Runtime::create({.worker_threads = 1}).value());
    entered_.emplace(runtime_->handle());
    auto media = std::make_shared<media::BrowserMediaProvider>(runtime_->handle(), folder_ / "media", media::builtin_assets());
    brastel_dom::document::DocumentConfig config;
    config.net_provider = media;
    config.viewport = brastel_dom::document::DocumentViewport{width, height, 1.0f, 1.0f};
    doc_ = std::make_unique<zembra_native_dom::zembra_document::ZembraDocument>(zembra::VirtualTree(ui::browser), std::move(config));
    auto& tree = doc_->tree();
    tree.provide_root_context(ui::HostLink{});
    tree.provide_root_context(ui::BrowserLaunchConfig{});
    tree.provide_root_context(preferences::PreferenceStore::in_memory());
    tree.provide_root_context(library);
    tree.provide_root_context(delivery::BrowserDelivery::bundled_only(
        library, std::make_shared<cache::ArtifactCache>(folder_ / "cache", 1ull << 32, cache::ArtifactKeyring{})));
    tree.provide_root_context(ui::BrowserStartupState{});
    tree.provide_root_context(*media);
    tree.provide_root_context(ui::BrowserInputState{});
    {
      // After the engine's own sheet, so that the chrome's rules win over its defaults.
      const auto guard = doc_->inner_mut();
      guard->add_user_agent_stylesheet(ui::chrome_stylesheet());
      guard->add_user_agent_stylesheet(ui::developer_tools_stylesheet());
    }
    doc_->initial_build();
  }
  HeadlessChrome(const HeadlessChrome&) = delete;
  HeadlessChrome& operator=(const HeadlessChrome&) = delete;
  ~HeadlessChrome() {
    doc_.reset();
    entered_.reset();
    runtime_.reset();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

  [[nodiscard]] zembra_native_dom::zembra_document::ZembraDocument& doc() { return *doc_; }
  // Renders what changed and resolves style and layout at `now` seconds.
  void frame(double now) {
    doc_->poll(nullptr);
    doc_->inner_mut()->resolve(now);
  }
  // The chrome's element tree as HTML, as it stands in the document's main element.
  [[nodiscard]] std::string html() { return zembra::render_to_html(doc_->tree()); }

 private:
  std::filesystem::path folder_;
  std::optional<sarvo::Runtime> runtime_;
  std::optional<sarvo::EnterGuard> entered_;
  std::unique_ptr<zembra_native_dom::zembra_document::ZembraDocument> doc_;
};

}  // namespace kestrin_browser::testing
