/*
 * Host functions that a guest module imports for canvas size, time, logging, cursor, IME and
 * clipboard, gathered with the object-table and HTTP groups into one list that
 * environment_imports() hands out. Functions that need host state take Shared first; guest text
 * arrives as an address, and text that can't be read is dropped instead of trapping the guest.
 * Several entries do nothing or give a fixed answer, so a guest that imports them still links.
 * utf8_error supplies the reason logged for a malformed cursor or clipboard payload.
 */
#include "pontrel/kessmir_backend/environment_imports.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include "kestrin_common/utf8.h"
#include "pontrel/host_cursor.h"
#include "pontrel/kessmir_backend/guest_http.h"
#include "pontrel/kessmir_backend/guest_memory.h"
#include "pontrel/kessmir_backend/import_tables.h"
#include "pontrel/kessmir_backend/object_table.h"
#include "pontrel/kessmir_backend/shared.h"
#include "tarnel/window.h"

namespace pontrel::kessmir_backend {

namespace {

constexpr std::int32_t no_buffer = -1;
constexpr std::int32_t no_message = -2;
// Upper bound for unsigned host sizes handed to the guest as signed 32-bit values.
constexpr std::uint32_t max_i32 = 2147483647;

// Time since the Unix epoch; zero for a clock before 1970.
std::chrono::nanoseconds since_epoch() {
  const auto t = std::chrono::system_clock::now().time_since_epoch();
  return t.count() < 0 ? std::chrono::nanoseconds{0} : std::chrono::duration_cast<std::chrono::nanoseconds>(t);
}

// A UTF-8 payload of the cursor and clipboard imports, or nothing after its one logged line.
std::optional<std::string> read_utf8_payload(Shared& shared, std::uint32_t ptr, std::uint32_t len,
                                             std::string_view what) {
  auto bytes = read_bytes(shared, ptr, len);
  if (!bytes) {
    // The label is a string_view with no promised terminator, so its length is passed through
    // %.*s.
    std::fprintf(stderr, "[pontrel/kessmir] ignored out-of-bounds %.*s payload (%u, %u)\n",
                 static_cast<int>(what.size()), what.data(), ptr, len);
    return std::nullopt;
  }
  if (const auto problem = utf8_error(*bytes)) {
    std::fprintf(stderr, "[pontrel/kessmir] ignored invalid UTF-8 %.*s payload: %s\n", static_cast<int>(what.size()),
                 what.data(), problem->c_str());
    return std::nullopt;
  }
  return bytes;
}

void console_line(Shared& shared, std::uint32_t text_ptr, const char* tag) {
  // A text outside the memory, or without its terminating zero, writes nothing.
  const auto text = read_cstr(shared, text_ptr);
  if (!text) return;
  // The guest's text is written as data, not used as a format, so a percent sign in it has no
  // effect. Building the whole line first keeps it to one write.
  std::string line = std::string(tag) + " " + *text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// The cap comes before the cast, so an oversized canvas can't turn negative: a width of 3000000000
// reaches the guest as 2147483647. The height below follows the same rule.
std::int32_t canvas_width(Shared& shared) { return static_cast<std::int32_t>(std::min(shared.inner.viewport.width, max_i32)); }
std::int32_t canvas_height(Shared& shared) { return static_cast<std::int32_t>(std::min(shared.inner.viewport.height, max_i32)); }
float dpi_scale(Shared& shared) { return shared.inner.viewport.dpi_scale; }

double now() {
  const auto t = since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(t);
  // Whole seconds and the remainder are converted apart, because a present-day nanosecond count
  // has more digits than a double holds exactly. For 1500000000 ns this is 1 + 500000000 / 1e9 =
  // 1.5.
  return static_cast<double>(seconds.count()) + static_cast<double>((t - seconds).count()) / 1e9;
}

// Polling reports each key as up; key events reach the guest through its exported callbacks
// instead.
std::int32_t is_key_down(std::int32_t) { return 0; }
std::int32_t is_key_pressed(std::int32_t) { return 0; }

// The nanoseconds within the current second, from 0 to 999999999, which fits the signed result.
// Two calls within one clock tick return the same number.
std::int32_t rand_nanos() { return static_cast<std::int32_t>(since_epoch().count() % 1'000'000'000); }

void console_debug(Shared& shared, std::uint32_t text) { console_line(shared, text, "[game debug]"); }
void console_info(Shared& shared, std::uint32_t text) { console_line(shared, text, "[game info]"); }
void console_warn(Shared& shared, std::uint32_t text) { console_line(shared, text, "[game warn]"); }
void console_error(Shared& shared, std::uint32_t text) { console_line(shared, text, "[game error]"); }
void console_log(Shared& shared, std::uint32_t text) { console_line(shared, text, "[game log]"); }

void sapp_set_cursor(Shared& shared, std::uint32_t ptr, std::uint32_t len) {
  // A rejected payload leaves the host cursor as it was.
  if (const auto keyword = read_utf8_payload(shared, ptr, len, "cursor")) apply_host_cursor(*keyword);
}

// The guest may not grab the mouse, go full screen or resize the window.
void sapp_set_cursor_grab(std::int32_t) {}
void sapp_set_fullscreen(std::int32_t) {}
void sapp_set_window_size(std::int32_t, std::int32_t) {}

void sapp_set_ime_enabled(std::int32_t enabled) { tarnel::window::set_ime_enabled(enabled != 0); }
void sapp_set_ime_cursor_area(float x, float y, float width, float height) {
  tarnel::window::set_ime_cursor_area(x, y, width, height);
}

// Returns 1 only when the host clipboard took the text; an unreadable payload and a refused write
// both give 0.
std::int32_t sapp_set_clipboard_checked(Shared& shared, std::uint32_t ptr, std::uint32_t len) {
  const auto text = read_utf8_payload(shared, ptr, len, "clipboard");
  if (!text) return 0;
  return tarnel::window::clipboard_set(*text) ? 1 : 0;
}
void sapp_set_clipboard(Shared& shared, std::uint32_t ptr, std::uint32_t len) {
  static_cast<void>(sapp_set_clipboard_checked(shared, ptr, len));
}

// With no buffer ever on offer, fs_take_buffer has nothing to copy and leaves guest memory
// untouched.
std::int32_t fs_get_buffer_size(std::int32_t) { return no_buffer; }
void fs_take_buffer(std::int32_t, std::int32_t, std::int32_t) {}

// The message is not delivered anywhere: its object is only taken out of the table, so the guest's
// id does not stay occupied.
void send_game_message(Shared& shared, std::int32_t object_id) { remove_object(shared.inner, object_id); }
std::int32_t try_recv_game_message() { return no_message; }

// The strings are the names guest modules import, so they must stay as they are even where the C++
// name differs, as with isKeyDown and rand.
constexpr HostImport first_imports[] = {
    host_import<&canvas_width>("canvas_width"),
    host_import<&canvas_height>("canvas_height"),
    host_import<&dpi_scale>("dpi_scale"),
    host_import<&now>("now"),
    host_import<&is_key_down>("isKeyDown"),
    host_import<&is_key_pressed>("isKeyPressed"),
    host_import<&rand_nanos>("rand"),
    host_import<&console_debug>("console_debug"),
    host_import<&console_info>("console_info"),
    host_import<&console_warn>("console_warn"),
    host_import<&console_error>("console_error"),
    host_import<&console_log>("console_log"),
    host_import<&sapp_set_cursor>("sapp_set_cursor"),
    host_import<&sapp_set_cursor_grab>("sapp_set_cursor_grab"),
    host_import<&sapp_set_fullscreen>("sapp_set_fullscreen"),
    host_import<&sapp_set_window_size>("sapp_set_window_size"),
    host_import<&sapp_set_ime_enabled>("sapp_set_ime_enabled"),
    host_import<&sapp_set_ime_cursor_area>("sapp_set_ime_cursor_area"),
    host_import<&sapp_set_clipboard>("sapp_set_clipboard"),
    host_import<&sapp_set_clipboard_checked>("sapp_set_clipboard_checked"),
    host_import<&fs_get_buffer_size>("fs_get_buffer_size"),
    host_import<&fs_take_buffer>("fs_take_buffer"),
};

constexpr HostImport game_message_imports[] = {
    host_import<&send_game_message>("send_game_message"),
    host_import<&try_recv_game_message>("try_recv_game_message"),
};

std::vector<HostImport> all_imports() {
  std::vector<HostImport> imports(std::begin(first_imports), std::end(first_imports));
  for (const auto group : {object_table_imports(), std::span<const HostImport>(game_message_imports), http_imports()}) {
    imports.insert(imports.end(), group.begin(), group.end());
  }
  return imports;
}

}  // namespace

std::span<const HostImport> environment_imports() {
  // Built on the first call and never changed afterwards, so the returned span stays valid for the
  // rest of the program.
  static const std::vector<HostImport> imports = all_imports();
  return imports;
}

std::optional<std::string> utf8_error(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto decoded = kestrin_common::decode_utf8_scalar(bytes.substr(i));
    if (decoded.valid) {
      i += decoded.length;
      continue;
    }
    // A valid start of a sequence cut off by the end of the bytes is incomplete; anything else is
    // an invalid sequence of its maximal subpart's length.
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // Sequence length promised by the lead byte. Bytes that can't start a sequence (80 to C1, F5
    // and up) give 0 and so are never reported as incomplete.
    const std::size_t needed = lead >= 0xc2 && lead <= 0xdf ? 2 : lead >= 0xe0 && lead <= 0xef ? 3 : lead >= 0xf0 && lead <= 0xf4 ? 4 : 0;
    // Bytes 61 E2 82: at index 1 three bytes are needed, two are there and they reach the end, so
    // the sequence is incomplete. With 61 E2 41 the bad part is one byte and stops short of the
    // end, so it is invalid.
    if (needed > decoded.length && i + decoded.length == bytes.size()) {
      return "incomplete utf-8 byte sequence from index " + std::to_string(i);
    }
    return "invalid utf-8 sequence of " + std::to_string(decoded.length) + " bytes from index " + std::to_string(i);
  }
  return std::nullopt;
}

}  // namespace pontrel::kessmir_backend
