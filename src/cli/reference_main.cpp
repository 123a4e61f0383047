// namewell_reference OUTDIR: writes the manual page and the shell completions (reference.h) into
// OUTDIR, as the build's install step takes them: namewell.1, namewell-config.5, namewell.bash,
// _namewell (zsh) and namewell.fish. Run by the build, never installed. Exit 0 when every file was
// written; an option without its help line fails the build, so no command's --help or manual leaves
// one unexplained.
#include <cstdio>
#include <string>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/reference.h"
#include "platform/whole_files.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: namewell_reference OUTDIR\n", stderr);
    return 2;
  }
  for (const nw::cli::Command& command : nw::cli::commands()) {
    for (const nw::cli::OptionRule& rule : command.syntax.options) {
      if (rule.help.empty()) {
        std::fprintf(stderr, "namewell_reference: %.*s --%.*s has no help line\n",
                     static_cast<int>(command.name.size()), command.name.data(),
                     static_cast<int>(rule.name.size()), rule.name.data());
        return 1;
      }
    }
  }
  const std::string folder = argv[1];
  const struct {
    const char* name;
    std::string text;
  } files[] = {
      {"namewell.1", nw::cli::manual_page()},
      {"namewell-config.5", nw::cli::config_manual_page()},
      {"namewell.bash", nw::cli::bash_completion()},
      {"_namewell", nw::cli::zsh_completion()},
      {"namewell.fish", nw::cli::fish_completion()},
  };
  for (const auto& file : files) {
    const std::string path = folder + "/" + file.name;
    const nw::platform::IoResult written =
        nw::platform::write_file_atomically(path, file.text, nw::platform::Flush::later);
    if (!written) {
      std::fprintf(stderr, "namewell_reference: cannot write %s: %s\n", path.c_str(),
                   nw::platform::reason(written).c_str());
      return 1;
    }
  }
  return 0;
}
