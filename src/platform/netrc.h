// The logins of a netrc file (the ~/.netrc of ftp and curl): "machine HOST login USER password
// WORD" entries, a "default" entry for every other host, words in double quotes where they hold
// spaces ("\" escaping a quote or a backslash), macro definitions skipped. Read here where the
// system's HTTP does not read the file itself (WinHTTP).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace nw::platform {

struct NetrcLogin {
  std::string login;
  std::string password;
};

// The login for the host: the first entry of "machine HOST" (of that login when `user` is
// given), else the default entry; nothing when neither is there.
std::optional<NetrcLogin> netrc_login(std::string_view text, std::string_view host,
                                      std::string_view user);

}  // namespace nw::platform
