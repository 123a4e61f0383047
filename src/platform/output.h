// Standard output as the command line sees it: whether it is a terminal, and how wide.
#pragma once

namespace nw::platform {

// True when standard output is a terminal (a console window on Windows).
bool output_is_terminal();
// The width in columns of the terminal that standard output is, or 0 when it is none or its
// width cannot be told.
int output_terminal_width();

}  // namespace nw::platform
