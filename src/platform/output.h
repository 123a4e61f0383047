// Standard output as the command line sees it: whether it is a terminal, and how wide; and a
// line for standard error that a termination cleanup may write.
#pragma once

namespace nw::platform {

// True when standard output is a terminal (a console window on Windows).
bool output_is_terminal();
// The width in columns of the terminal that standard output is, or 0 when it is none or its
// width cannot be told.
int output_terminal_width();
// Writes the text to standard error at once, unbuffered. Allocates nothing and makes only
// async-signal-safe calls, so a termination cleanup may use it.
void write_to_error_now(const char* text);

}  // namespace nw::platform
