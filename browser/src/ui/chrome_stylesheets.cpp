/*
 * Exposes two stylesheets linked into the program as byte arrays, each returned as a view over
 * static storage, so nothing is copied and the views stay valid for the program's whole run.
 */
#include "kestrin_browser/ui/chrome_stylesheets.h"

#include <cstddef>
#include <cstdint>

// Generated at build time from browser/src/ui/stylesheets.
namespace kestrin_browser::ui::embedded {
extern const std::uint8_t chrome_css_data[];
extern const std::size_t chrome_css_size;
extern const std::uint8_t developer_tools_css_data[];
extern const std::size_t developer_tools_css_size;
}  // namespace kestrin_browser::ui::embedded

namespace kestrin_browser::ui {

std::string_view chrome_stylesheet() {
  // The stored size bounds the view, so the bytes need no terminating zero.
  return {reinterpret_cast<const char*>(embedded::chrome_css_data), embedded::chrome_css_size};
}

std::string_view developer_tools_stylesheet() {
  return {reinterpret_cast<const char*>(embedded::developer_tools_css_data), embedded::developer_tools_css_size};
}

}  // namespace kestrin_browser::ui
