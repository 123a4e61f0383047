// How the terminal turns bytes into characters: one character per byte (the console's code
// page), or UTF-8, where a valid sequence of 2 to 4 bytes is one character. The operating-system
// side finds the mode once at start; everything that counts columns or edits a line takes it.
#pragma once

namespace nw::terminal {

enum class TextMode { bytes, utf8 };

}  // namespace nw::terminal
