#pragma once

#include <string_view>

namespace kestrin_browser::ui {

// The chrome's stylesheet (browser/src/ui/stylesheets/chrome.css), compiled in.
[[nodiscard]] std::string_view chrome_stylesheet();
// The developer tools' stylesheet (stylesheets/developer_tools.css), which the chrome adds to its
// document after its own.
[[nodiscard]] std::string_view developer_tools_stylesheet();

}  // namespace kestrin_browser::ui
