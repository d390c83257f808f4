// kestrin_soak: runs the browser's window and shell with one guest under the soak monitor and
// exits with the monitor's verdict (0 pass, 1 fail). scripts/soak and the test command use it.
//
//   kestrin_soak --guest <file.wasm> --report <report.json> [--ready-timeout S] [--warmup S]
//                [--recording S] [--interval S] [--min-fps N] [--max-slope MiB/min]
//                [--max-range MiB] [--max-guest-range MiB] [--max-threads N] [--max-fds N]
//   kestrin_soak --help

#include <atomic>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <string_view>

#include "kestrin_browser/entry/stand_in_surface.h"
#include "kestrin_browser/entry/window_conf.h"
#include "kestrin_browser/soak/soak.h"
#include "orvale/lib.h"
#include "quarvell/run_product.h"

#if defined(__SANITIZE_ADDRESS__)
// AddressSanitizer holds every freed block back (256 MiB by default) before handing it out again,
// so the resident size of an address-checked build climbs through a short run whatever the
// program does, and the monitor reads that as a leak. This program keeps a small hold-back, large
// enough for use-after-free checks of recent blocks; ASAN_OPTIONS can still set another.
extern "C" __attribute__((visibility("default"), used)) const char* __asan_default_options() {
  return "quarantine_size_mb=8";
}
#endif

namespace {

using kestrin_browser::soak::Duration;

constexpr const char* usage_text =
    "usage: kestrin_soak --guest <file.wasm> --report <report.json> [--ready-timeout S] [--warmup S]\n"
    "       [--recording S] [--interval S] [--min-fps N] [--max-slope MiB/min] [--max-range MiB]\n"
    "       [--max-guest-range MiB] [--max-threads N] [--max-fds N]\n";

int usage(const std::string& problem) {
  std::fprintf(stderr, "kestrin_soak: %s\n", problem.c_str());
  std::fputs(usage_text, stderr);
  return 2;
}

bool parse_number(std::string_view text, double& out) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc{} && end == text.data() + text.size() && out >= 0;
}

Duration seconds(double value) {
  return std::chrono::duration_cast<Duration>(std::chrono::duration<double>(value));
}

}  // namespace

int main(int argc, char** argv) {
  kestrin_browser::soak::LocalSoakConfig config;
  // Defaults for a one-minute run on a loaded machine: generous on frame rate, strict on growth.
  config.ready_timeout = seconds(60);
  config.warmup = seconds(5);
  config.recording = seconds(60);
  config.sample_interval = seconds(1);
  config.limits = {20, 4.0, 64.0, 1.0, 2, 2};
  for (int i = 1; i < argc; ++i) {
    const std::string_view option = argv[i];
    if (option == "--help" || option == "-h") {
      std::fputs(usage_text, stdout);
      return 0;
    }
    if (i + 1 >= argc) return usage("missing value after " + std::string(option));
    const std::string_view value = argv[++i];
    double number = 0;
    if (option == "--guest") {
      config.guest_path = value;
      continue;
    }
    if (option == "--report") {
      config.report_path = value;
      continue;
    }
    if (!parse_number(value, number)) return usage("not a number: " + std::string(value));
    if (option == "--ready-timeout") config.ready_timeout = seconds(number);
    else if (option == "--warmup") config.warmup = seconds(number);
    else if (option == "--recording") config.recording = seconds(number);
    else if (option == "--interval") config.sample_interval = seconds(number);
    else if (option == "--min-fps") config.limits.minimum_display_fps = static_cast<std::uint32_t>(number);
    else if (option == "--max-slope") config.limits.maximum_memory_slope_mib_per_minute = number;
    else if (option == "--max-range") config.limits.maximum_memory_range_mib = number;
    else if (option == "--max-guest-range") config.limits.maximum_guest_memory_range_mib = number;
    else if (option == "--max-threads") config.limits.maximum_thread_growth = static_cast<std::uint64_t>(number);
    else if (option == "--max-fds") config.limits.maximum_file_descriptor_growth = static_cast<std::uint64_t>(number);
    else return usage("unknown option " + std::string(option));
  }
  if (config.guest_path.empty() || config.report_path.empty()) return usage("--guest and --report are required");

  const auto exit_status = std::make_shared<std::atomic<std::int32_t>>(1);
  auto builder = [&config, exit_status](quarvell::ProductHostContext context) {
    quarvell::ProductSurface surface = kestrin_browser::entry::stand_in_surface(context);
    // The collector measures only while the developer tools are visible.
    context.hub.open_panel();
    kestrin_browser::soak::start_local_soak(context.hub, config, exit_status);
    if (const auto sent = context.controller().send_load(config.guest_path.string(), nullptr); !sent) {
      std::fprintf(stderr, "kestrin_soak: %s\n", sent.error().c_str());
    }
    return surface;
  };
  orvale::Window::from_config(kestrin_browser::window_conf(),
                              orvale::exec::boxed(quarvell::run_product(std::move(builder))));
  return exit_status->load();
}
