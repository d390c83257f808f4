// The window shell provider: the cursor table, the redraw flag, the clipboard and the file dialog
// through zenity.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "brastel_shell_tarnel/tarnel_shell_provider.h"
#include "tarnel/native_display.h"

namespace {

using brastel_shell_tarnel::cursor_icon_for;
using brastel_traits::shell::CursorKind;
using tarnel::CursorIcon;

// A row's position is the numeric value of the cursor kind, so a kind added in the middle needs
// its row at the same place.
TEST(CursorTable, EveryDocumentCursorHasItsWindowShape) {
  using I = CursorIcon;
  // In the order of the document's cursor kinds, default to all-resize.
  const std::vector<I> expected{
      I::Default, I::Default, I::Help, I::Pointer, I::Wait, I::Wait, I::Crosshair, I::Crosshair, I::Text, I::Text,
      I::Default, I::Default, I::Move, I::NotAllowed, I::NotAllowed, I::Default, I::Default,
      I::EWResize, I::NSResize, I::NESWResize, I::NWSEResize, I::NSResize, I::NWSEResize, I::NESWResize, I::EWResize,
      I::EWResize, I::NSResize, I::NESWResize, I::NWSEResize, I::EWResize, I::NSResize, I::Move,
      I::Default, I::Default, I::Default, I::Move,
  };
  // Stops the test here on a mismatch, since the loop relies on one row for each kind.
  ASSERT_EQ(expected.size(), brastel_traits::shell::cursor_kind_count);
  for (std::size_t kind = 0; kind < expected.size(); ++kind) {
    EXPECT_EQ(cursor_icon_for(static_cast<CursorKind>(kind)), expected[kind])
        << brastel_traits::shell::cursor_kind_keyword(static_cast<CursorKind>(kind));
  }
  // The kinds run from 0 to 35, so 36 is the first value past the table.
  EXPECT_EQ(cursor_icon_for(static_cast<CursorKind>(36)), CursorIcon::Default);
  EXPECT_EQ(cursor_icon_for(static_cast<CursorKind>(255)), CursorIcon::Default);
}

TEST(ShellProvider, ARedrawRequestSetsTheSharedFlag) {
  auto flag = std::make_shared<std::atomic<bool>>(false);
  brastel_shell_tarnel::TarnelShellProvider provider(flag);
  provider.request_redraw();
  // Taken with `exchange`, as the view does in `update`, so reading the request also clears it.
  EXPECT_TRUE(flag->exchange(false));
  EXPECT_FALSE(provider.poll_file_dialog());
}

// A system clipboard that takes a text only while it is willing to.
class SystemClipboard final : public tarnel::native::Clipboard {
 public:
  std::optional<std::string> get() override { return text; }
  // A refusal leaves the earlier text in place, which the test below relies on.
  bool set(const std::string& offered) override {
    if (!willing) return false;
    text = offered;
    return true;
  }
  bool willing = true;
  std::optional<std::string> text;
};

// The process's display state, filled once, with that clipboard.
SystemClipboard& system_clipboard() {
  // A static's initializer runs once, so later calls reach the same clipboard without setting the
  // display again.
  static SystemClipboard* clipboard = [] {
    tarnel::native::NativeDisplayData data(tarnel::native::request_channel().first);
    auto owned = std::make_unique<SystemClipboard>();
    // Taken before the move, after which `owned` is null. The display state owns the clipboard;
    // this pointer only lets the test change its behaviour.
    SystemClipboard* kept = owned.get();
    data.clipboard = std::move(owned);
    tarnel::set_display(std::move(data));
    return kept;
  }();
  return *clipboard;
}

// The steps build on each other: empty, then a successful write, then a refused one.
TEST(ShellProvider, TheClipboardSaysWhenAWriteFailed) {
  SystemClipboard& clipboard = system_clipboard();
  brastel_shell_tarnel::TarnelShellProvider provider(std::make_shared<std::atomic<bool>>(false));
  EXPECT_FALSE(provider.get_clipboard_text().has_value()) << "an empty clipboard";
  EXPECT_TRUE(provider.set_clipboard_text("copied").has_value());
  EXPECT_EQ(provider.get_clipboard_text().value_or(""), "copied");

  // A cut whose text the clipboard refused must not delete it: the document learns of it here.
  clipboard.willing = false;
  // The refusal reaches the caller as an error value, so a cut can keep its text.
  EXPECT_EQ(provider.set_clipboard_text("refused").error(), brastel_traits::shell::ClipboardError::Unavailable);
  EXPECT_EQ(provider.get_clipboard_text().value_or(""), "copied");
}

// A stand-in `zenity` on PATH that writes its arguments to a file and prints a chosen set of
// paths, or fails as a cancelled dialog does.
class FileDialog : public testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps test processes running at the same time out of each other's folders.
    folder = std::filesystem::temp_directory_path() / ("zenity-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    // Copied into a string because `setenv` may invalidate the pointer from `getenv`. The folder
    // then goes in front of the old path, so the script here is found before an installed zenity.
    old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
    ::setenv("PATH", (folder.string() + ":" + old_path).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", old_path.c_str(), 1);
    std::filesystem::remove_all(folder);
  }
  // The output becomes a `printf` format inside single quotes: the two characters \n turn into a
  // line break when the script runs, and the text must hold no percent sign or single quote.
  void install(const std::string& output, int status) {
    const auto script = folder / "zenity";
    // Each argument is written with a zero byte after it, because an argument may itself contain a
    // line break, as the separator does. The temporary stream closes at the end of this statement,
    // so the script is complete before it is made executable.
    std::ofstream(script) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" << (folder / "args").string()
                          << "'\nprintf '" << output << "'\nexit " << status << "\n";
    ::chmod(script.c_str(), 0755);
  }
  std::vector<std::string> arguments() const {
    std::ifstream in(folder / "args", std::ios::binary);
    std::vector<std::string> args;
    // Splits at the zero bytes the script wrote; without a file the list is empty.
    for (std::string arg; std::getline(in, arg, '\0');) args.push_back(arg);
    return args;
  }
  std::filesystem::path folder;
  std::string old_path;
};

// The space, the semicolon and the $(...) would each be changed or acted on by a shell; arriving
// intact shows that none is involved.
TEST_F(FileDialog, ChosenPathsBecomeFilesInOrderWithTheFilterPassedAsOneArgument) {
  install("/tmp/a b.png\\n/tmp/$(touch x).jpg\\n", 0);
  brastel_shell_tarnel::TarnelShellProvider provider(std::make_shared<std::atomic<bool>>());
  // One extension comes without a dot and one with it; both must give the same form of pattern,
  // *.png and *.jpg.
  const auto files = provider.open_file_dialog(brastel_traits::NodeId{3}, true,
                                               brastel_traits::shell::FileDialogFilter{"Images; rm -rf", {"png", ".jpg"}});
  ASSERT_EQ(files.size(), 2U);
  EXPECT_EQ(files[0].path, "/tmp/a b.png");
  EXPECT_EQ(files[1].path, "/tmp/$(touch x).jpg");
  // The dialog supplies just the path; the contents are not filled in.
  EXPECT_FALSE(files[0].contents);
  EXPECT_EQ(arguments(), (std::vector<std::string>{"--file-selection", "--multiple", "--separator=\n",
                                                   "--file-filter=Images; rm -rf | *.png *.jpg"}));
}

TEST_F(FileDialog, ASingleChoiceGivesAtMostOneFileAndACancelNone) {
  // Prints two paths although one was asked for, to show that the provider itself keeps just the
  // first.
  install("/tmp/one\\n/tmp/two\\n", 0);
  brastel_shell_tarnel::TarnelShellProvider provider(std::make_shared<std::atomic<bool>>());
  const auto one = provider.open_file_dialog(brastel_traits::NodeId{1}, false, std::nullopt);
  ASSERT_EQ(one.size(), 1U);
  EXPECT_EQ(one[0].path, "/tmp/one");
  // Without `multiple` and a filter, neither the separator nor a filter argument is passed.
  EXPECT_EQ(arguments(), std::vector<std::string>{"--file-selection"});

  // Replaces the script with one that prints nothing and exits with 1, as on a cancel.
  install("", 1);
  EXPECT_TRUE(provider.open_file_dialog(brastel_traits::NodeId{1}, false, std::nullopt).empty());
  EXPECT_FALSE(provider.poll_file_dialog());
}

TEST_F(FileDialog, WithoutZenityTheChoiceIsEmpty) {
  ::setenv("PATH", folder.string().c_str(), 1);  // nothing installed there
  // Here the program cannot be started at all, unlike the cancel above, yet the caller gets the
  // same empty list. `TearDown` restores the search path.
  EXPECT_TRUE(brastel_shell_tarnel::run_file_dialog(true, std::nullopt).empty());
}

}  // namespace
