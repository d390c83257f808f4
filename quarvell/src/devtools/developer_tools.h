#pragma once

// The developer-tools user interface: a component of the chrome's UI tree that shows nothing, a
// launcher button, a compact heads-up display at the top right, or a full-height panel with three
// tabs, as the developer hub's mode says. Its figures come from the hub's metrics snapshot; it
// writes the mode and the reset request back into the hub. It needs the DeveloperHub in the UI's
// context and the developer-tools stylesheet in its document.

#include <cstdint>
#include <string>

#include "quarvell/devtools/developer_hub.h"
#include "zembra/zembra.h"

namespace quarvell::devtools {

enum class DeveloperTab : std::uint8_t { Performance = 0, Memory = 1, Runtime = 2 };

// The texts the component shows, from one snapshot.
struct DeveloperToolsTexts {
  std::string app_name;
  std::string runtime_label;
  std::string display;
  std::string display_with_unit;
  std::string throughput;
  std::string throughput_with_unit;
  std::string guest_frame_p95;
  std::string host_frame_p95;
  std::string shell_overhead_p95;
  std::string compile_time;
  std::string instantiate_time;
  std::string guest_memory;
  std::string process_memory;
  std::string process_cpu;
};

[[nodiscard]] DeveloperToolsTexts developer_tools_texts(const DeveloperMetricsSnapshot& snapshot);

inline constexpr std::string_view developer_tools_shortcut = "Command-Option-I";

[[nodiscard]] zembra::Element developer_tools(zembra::Scope& cx);

}  // namespace quarvell::devtools
