#pragma once

// The character-type locale that text input runs in. Xlib's input methods take their compose rules
// (dead keys, the Compose key) and their text encoding from the process's LC_CTYPE, which a program
// starts in as "C": a locale whose rules reach only Latin-1. Kept free of X11 headers so tests can
// use it.

#include <string>

namespace tarnel::native::x11 {

// Sets LC_CTYPE, and only LC_CTYPE (numbers, collation and messages stay as they are), to the
// user's locale from the environment (LC_ALL, LC_CTYPE, LANG) when it is installed, UTF-8 and known
// to Xlib; otherwise to the same language's UTF-8 locale, then to C.UTF-8 or en_US.UTF-8. A program
// that chose a character type itself (LC_CTYPE is not "C") keeps it. Answers the locale in force.
std::string use_text_locale();

}  // namespace tarnel::native::x11
