/*
 * Connects the document's shell requests to the window: redraws, cursor, input method, clipboard
 * and file selection. Most methods pass straight through to the window functions, turning a
 * missing result into an error. File selection instead builds a zenity command line, runs it as a
 * child process, collects its output through a pipe and splits that into paths. The caller is
 * blocked until the dialog closes.
 */
#include "brastel_shell_tarnel/tarnel_shell_provider.h"

#include <array>
#include <cerrno>
#include <cstdint>
#include <string_view>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tarnel/window.h"

// POSIX leaves this declaration to the program. Passing it on gives the child the parent's
// environment, through which a graphical program finds the display.
extern char** environ;

namespace brastel_shell_tarnel {
namespace {

using brastel_traits::shell::ClipboardError;
using brastel_traits::shell::CursorKind;
using tarnel::CursorIcon;

// Window cursors for the document's kinds from pointer (2) on: the window has twelve shapes, so
// related kinds share one, and kinds it cannot show at all (alias, copy, grab, zoom) get the arrow.
constexpr std::array<std::uint8_t, 34> cursor_table{
    1, 2, 3, 3, 4, 4, 5, 5, 0, 0, 6, 7, 7, 0, 0, 8, 9, 10, 11, 9, 11, 10, 8, 8, 9, 10, 11, 8, 9, 6, 0, 0, 0, 6,
};

// Runs argv[0] found on PATH with its output on a pipe and waits for it; the output when it
// exited with status 0, none otherwise.
std::optional<std::string> run_and_read(const std::vector<std::string>& argv) {
  int pipe_fds[2];
  // Both pipe ends close when the child executes. The copy that dup2 makes on standard output does
  // not inherit that flag, so it is the only end the child keeps.
  if (::pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  // posix_spawnp takes non-const pointers but does not change the strings. The pointers borrow
  // from argv, which outlives the call.
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  if (spawned != 0) {
    ::close(pipe_fds[0]);
    return std::nullopt;
  }
  std::string output;
  std::array<char, 4096> buffer{};
  // A read returns 0 only when every write end is closed, which is why the parent closes its own
  // before this loop; otherwise it would wait forever. An interrupted read is tried again.
  for (;;) {
    const ssize_t n = ::read(pipe_fds[0], buffer.data(), buffer.size());
    if (n > 0) {
      output.append(buffer.data(), static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  ::close(pipe_fds[0]);
  int status = 0;
  // The wait comes after the output is drained. Waiting first could hang, as a child blocked on a
  // full pipe never exits.
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // zenity exits with status 1 when the user cancels, so a cancelled dialog also gives no output.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

}  // namespace

// The first two kinds and those past the table's end get the default cursor. Kind 2 reads entry 0,
// and kind 35 reads entry 33, the last.
CursorIcon cursor_icon_for(CursorKind kind) noexcept {
  const auto index = static_cast<std::size_t>(kind);
  if (index < 2 || index - 2 >= cursor_table.size()) return CursorIcon::Default;
  return static_cast<CursorIcon>(cursor_table[index - 2]);
}

// Only raises the flag; the drawing happens elsewhere. Release order makes writes done before this
// call visible to a thread that reads the flag with acquire order.
void TarnelShellProvider::request_redraw() { redraw_flag_->store(true, std::memory_order_release); }

void TarnelShellProvider::set_cursor(CursorKind kind) {
  tarnel::window::show_mouse(true);
  tarnel::window::set_mouse_cursor(cursor_icon_for(kind));
}

void TarnelShellProvider::set_ime_enabled(bool enabled) { tarnel::window::set_ime_enabled(enabled); }

void TarnelShellProvider::set_ime_cursor_area(float x, float y, float width, float height) {
  tarnel::window::set_ime_cursor_area(x, y, width, height);
}

std::expected<std::string, ClipboardError> TarnelShellProvider::get_clipboard_text() {
  std::optional<std::string> text = tarnel::window::clipboard_get();
  if (!text) return std::unexpected(ClipboardError::Unavailable);
  // The move is needed to avoid a copy, because dereferencing the optional gives an lvalue.
  return std::move(*text);
}

std::expected<void, ClipboardError> TarnelShellProvider::set_clipboard_text(std::string text) {
  if (!tarnel::window::clipboard_set(text)) return std::unexpected(ClipboardError::Unavailable);
  return {};
}

// The node is ignored. A cancelled or failed dialog gives an empty list.
std::vector<brastel_traits::shell::FileDialogFile> TarnelShellProvider::open_file_dialog(
    brastel_traits::NodeId, bool multiple, std::optional<brastel_traits::shell::FileDialogFilter> filter) {
  std::vector<brastel_traits::shell::FileDialogFile> files;
  for (std::string& path : run_file_dialog(multiple, filter)) files.push_back({std::move(path), nullptr});
  return files;
}

// With multiple set and a filter "Images" of ".png" and "jpg", the last argument is
// "--file-filter=Images | *.png *.jpg".
std::vector<std::string> file_dialog_arguments(bool multiple,
                                               const std::optional<brastel_traits::shell::FileDialogFilter>& filter) {
  std::vector<std::string> args{"--file-selection"};
  if (multiple) {
    args.emplace_back("--multiple");
    // Paths hold any character but NUL; a line feed in a path is rarer than zenity's default "|".
    args.emplace_back("--separator=\n");
  }
  if (filter) {
    // zenity's filter: "NAME | PATTERN1 PATTERN2 ...".
    std::string spec = filter->name + " |";
    for (std::string_view extension : filter->extensions) {
      // One leading dot is dropped, so "png" and ".png" give the same pattern.
      if (extension.starts_with('.')) extension.remove_prefix(1);
      spec += " *.";
      spec += extension;
    }
    args.push_back("--file-filter=" + spec);
  }
  return args;
}

std::vector<std::string> run_file_dialog(bool multiple,
                                         const std::optional<brastel_traits::shell::FileDialogFilter>& filter) {
  // The arguments go to the program without a shell, so spaces and "|" in them need no quoting.
  std::vector<std::string> argv{"zenity"};
  for (std::string& arg : file_dialog_arguments(multiple, filter)) argv.push_back(std::move(arg));
  const std::optional<std::string> output = run_and_read(argv);
  std::vector<std::string> paths;
  if (!output) return paths;
  std::string_view rest = *output;
  while (!rest.empty()) {
    const auto end = rest.find('\n');
    // Without a further line feed `end` is npos and the line is all that remains. "/a\n/b\n" gives
    // "/a" and "/b", and the final line feed adds no empty path.
    const std::string_view line = rest.substr(0, end);
    if (!line.empty()) paths.emplace_back(line);
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  if (!multiple && paths.size() > 1) paths.resize(1);
  return paths;
}

}  // namespace brastel_shell_tarnel
