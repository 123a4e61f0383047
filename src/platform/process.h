// Running another program at the terminal: the browser hands the terminal to a mail program and
// takes it back when that ends.
//
// Guarantees:
// - run_with_argument() runs the command line (the user's own, as a shell reads it on POSIX and
//   as the command processor reads it on Windows) with the argument for each %s in it, or as one
//   more word at its end when it holds none. The argument is passed as it is: never read by a
//   shell, so no byte of it can run anything. It waits for the program to end and gives its exit
//   status, or nothing when it could not be started.
// - The program gets the process's standard input, output and error.
#pragma once

#include <optional>
#include <string>

namespace nw::platform {

std::optional<int> run_with_argument(const std::string& command_line, const std::string& argument);

}  // namespace nw::platform
