#pragma once

namespace kestrin_browser {

// Opens the window and runs the shell's main loop with the browser's surface until the application
// quits.
void run();

}  // namespace kestrin_browser
