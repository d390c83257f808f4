/*
 * Brings a setting's text into one comparable form and reads the metrics switch from the process
 * environment through it.
 */
#include "pontrel/environment.h"

#include <cstdlib>

#include "kestrin_common/ascii.h"
#include "kestrin_common/utf8.h"
#include "kestrin_common/white_space.h"

namespace pontrel {

std::string normalized_setting(std::string_view text) {
  return kestrin_common::ascii_lowercase(kestrin_common::trim_white_space(text));
}

bool metrics_enabled() {
  const char* value = std::getenv("KESTRIN_WASM_METRICS");
  if (!value || !kestrin_common::is_valid_utf8(value)) return false;
  const std::string setting = normalized_setting(value);
  // " Off " normalizes to "off" and disables metrics; "1" enables them.
  return !(setting.empty() || setting == "0" || setting == "off" || setting == "false");
}

}  // namespace pontrel
