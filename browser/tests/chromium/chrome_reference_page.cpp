// Writes the chrome's start page as a static HTML page for Chromium (record_chromium.sh): the
// chrome's first render with an empty library and one tab, as the bridge puts it into the
// document's main element, with the chrome's and the developer tools' sheets inline and the
// built-in images taken from browser/assets beside the page.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "kestrin_browser/delivery/browser_delivery.h"
#include "kestrin_browser/media/builtin_assets.h"
#include "kestrin_browser/preferences/preference_store.h"
#include "kestrin_browser/ui/browser_chrome.h"
#include "kestrin_browser/ui/chrome_stylesheets.h"
#include "kestrin_browser/ui/root_contexts.h"
#include "sarvo/runtime.h"
#include "zembra/zembra.h"

namespace {

namespace fs = std::filesystem;
using namespace kestrin_browser;

std::string replace_all(std::string text, const std::string& from, const std::string& to) {
  for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::string chrome_markup() {
  auto runtime = sarvo::Runtime::create({.worker_threads = 1}).value();
  const auto entered = runtime.enter();
  const fs::path folder = fs::temp_directory_path() / ("kestrin-chrome-reference-" + std::to_string(::getpid()));
  const library::BrowserLibrary library;
  std::string html;
  {
    zembra::VirtualTree tree(ui::browser);
    tree.provide_root_context(ui::HostLink{});
    tree.provide_root_context(ui::BrowserLaunchConfig{std::nullopt, 1});
    tree.provide_root_context(preferences::PreferenceStore::in_memory());
    tree.provide_root_context(library);
    tree.provide_root_context(delivery::BrowserDelivery::bundled_only(
        library, std::make_shared<cache::ArtifactCache>(folder / "cache", 1ull << 32, cache::ArtifactKeyring{})));
    tree.provide_root_context(ui::BrowserStartupState{});
    tree.provide_root_context(media::BrowserMediaProvider(runtime.handle(), folder / "media", media::builtin_assets()));
    tree.provide_root_context(ui::BrowserInputState{});
    zembra::MutationRecorder sink;
    tree.rebuild(sink);
    html = zembra::render_to_html(tree);
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  return html;
}

}  // namespace

int main() {
  const std::string assets = "../../assets/";
  std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><style>\n";
  page += ui::chrome_stylesheet();
  page += "\n</style><style>\n";
  page += ui::developer_tools_stylesheet();
  page += "\n</style></head><body><main id=\"main\">" + chrome_markup() + "</main></body></html>\n";
  std::cout << replace_all(page, "kestrin://assets/", assets);
  return 0;
}
