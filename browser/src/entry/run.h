#pragma once

namespace kestrin_browser {

// Opens the window and runs the shell's main loop with the browser's surface until the application
// quits; the process's exit status. A start on the folders of a browser that runs already opens no
// window: it brings that browser forward and ends (see profile_claim.h).
[[nodiscard]] int run();

}  // namespace kestrin_browser
