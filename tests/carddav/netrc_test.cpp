// The netrc reading the Windows build signs in with (WinHTTP reads no netrc of its own).
#include "platform/netrc.h"

#include <gtest/gtest.h>

namespace nw::platform {
namespace {

TEST(Netrc, TheHostsLoginElseTheDefault) {
  // The macdef body runs up to the blank line, so mallory's entry is macro text; read as an entry,
  // it would come first and win for dav.example.
  const std::string text =
      "# a comment is no entry\n"
      "machine other.example login bob password b0b\n"
      "macdef init\nmachine dav.example login mallory password x\n\n"
      "machine DAV.example\n  login alice\n  password \"s3cret \\\"word\\\"\"\n"
      "machine dav.example login carol password c4rol\n"
      "default login anonymous password guest\n";
  const struct {
    // Hosts match in any case. With an empty user the first entry for the host wins, alice before
    // carol; naming carol passes over alice's entry.
    std::string_view host;
    std::string_view user;
    std::optional<NetrcLogin> login;
  } cases[] = {
      {"dav.example", "", NetrcLogin{"alice", "s3cret \"word\""}},
      {"Dav.Example", "carol", NetrcLogin{"carol", "c4rol"}},
      {"other.example", "", NetrcLogin{"bob", "b0b"}},
      {"elsewhere", "", NetrcLogin{"anonymous", "guest"}},
      {"dav.example", "dave", std::nullopt},  // no entry of that login, the default's is another
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.host) + " " + std::string(c.user));
    const std::optional<NetrcLogin> login = netrc_login(text, c.host, c.user);
    ASSERT_EQ(login.has_value(), c.login.has_value());
    // Past the assertion both sides are empty or both are set, so this keeps the reads below off
    // an empty optional.
    if (!login) continue;
    EXPECT_EQ(login->login, c.login->login);
    EXPECT_EQ(login->password, c.login->password);
  }
  EXPECT_FALSE(netrc_login("machine a login b password c\n", "d", ""));
  EXPECT_FALSE(netrc_login("", "d", ""));
  // The host asked for equals the keyword, yet a machine word with no name after it makes no
  // entry.
  EXPECT_FALSE(netrc_login("machine", "machine", ""));
}

}  // namespace
}  // namespace nw::platform
