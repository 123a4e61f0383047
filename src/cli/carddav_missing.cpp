// The CardDAV sync in a build without it (NAMEWELL_CARDDAV OFF): one line that
// says so and what to use instead.
#include "cli/carddav_command.h"
#include "cli/output.h"

namespace nw::cli {

int run_carddav_sync(const CommandContext& /*context*/, const ParsedOptions& /*options*/) {
  print_error(
      "this build of namewell has no CardDAV sync; sync a vdir with --vdir DIR (and vdirsyncer) "
      "instead");
  return exit_failed;
}

}  // namespace nw::cli
