// namewell sync --carddav URL: the sync of the book with a CardDAV address book, the server's
// side of the sync command.
#pragma once

#include "cli/commands.h"

namespace nw::cli {

// Runs the sync (or, with --list, names the address books) for words the sync command's
// syntax accepted with --carddav; returns the exit status.
int run_carddav_sync(const CommandContext& context, const ParsedOptions& options);

}  // namespace nw::cli
