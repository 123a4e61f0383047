// The manual page namewell(1) and the shell completions for bash, zsh and fish, made from the
// same command and option definitions (commands.h, options.h) that --help and the parser read,
// so none of them can name an option the program does not take or leave one out. The build runs
// tools/namewell_reference to write them; nothing here touches a file.
//
// Guarantees:
// - The manuals list every key of the configuration file and every global option, every command
// with its usage line, summary, every
//   option with its one-line help and its details, and every exit status with its meaning.
// - The completions offer the commands (with their summaries where the shell shows them), each
//   command's options, the choices of an option whose value is one of several ("vcard|csv"),
//   file and folder names where a value or operand is one, and the book's first or last names
//   where an option names a contact (read from `namewell list --format tsv`, through the -f
//   given on the line where the shell lets it be seen).
#pragma once

#include <string>

namespace nw::cli {

std::string manual_page();
// namewell-config(5): every key of the configuration file (config/config.h) with its type, what
// it does and the option that wins over it, and an example file.
std::string config_manual_page();
std::string bash_completion();
std::string zsh_completion();
std::string fish_completion();

}  // namespace nw::cli
