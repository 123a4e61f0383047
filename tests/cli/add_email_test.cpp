// namewell add-email as a mail client's key runs it: a message on standard input, written by
// hand; the sender added once, someone already present left alone and said so, status 0 both
// ways; a message without a sender refused before any book is made.
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

using AddEmail = CommandLineTest;

// The header covers encoded words in two charsets (=FC would be ISO-8859-1, =C3=BC is UTF-8), a
// quoted name with a comma, a folded To line and a named group. The From line after the blank line
// is body text and must not count as a sender.
const std::string message =
    "Return-Path: <j@example.de>\r\n"
    "From: =?UTF-8?Q?J=C3=BCrgen_M=C3=BCller?= <j@example.de>\r\n"
    "To: \"Lee, Ann\" <ann@example.org>,\r\n"
    " Team: bob@example.org;\r\n"
    "Cc: =?ISO-8859-1?Q?Fran=E7ois?= Roy <f@example.fr>\r\n"
    "Subject: =?UTF-8?B?SGFsbG8=?=\r\n"
    "\r\n"
    "From: someone@in.the.body\r\n";

TEST_F(AddEmail, AddsTheSenderOnceAndSaysWhoIsThere) {
  const Outcome first = run({"add-email"}, message);
  EXPECT_EQ(first.status, cli::exit_ok);
  EXPECT_EQ(first.out, "Added J\xC3\xBCrgen M\xC3\xBCller <j@example.de>.\n");
  EXPECT_EQ(first.err, "");
  const std::string before = read_file(book());

  // The address matches despite its capitals and the differing name, and the answer repeats this
  // message's spelling, not the stored one. Comparing the file's bytes also catches a rewrite that
  // would leave the same contacts.
  const Outcome again = run({"add-email"}, "From: Jurgen <J@EXAMPLE.DE>\n\n");
  EXPECT_EQ(again.status, cli::exit_ok);
  EXPECT_EQ(again.out, "Jurgen <J@EXAMPLE.DE> is already in the address book.\n");
  EXPECT_EQ(read_file(book()), before);

  // With --all the To and Cc addresses follow the sender, in header order. The sender is already
  // stored by the first run, so three of the four are added.
  const Outcome all = run({"add-email", "--all"}, message);
  EXPECT_EQ(all.status, cli::exit_ok);
  EXPECT_EQ(all.out,
            "J\xC3\xBCrgen M\xC3\xBCller <j@example.de> is already in the address book.\n"
            "Added Ann Lee <ann@example.org>.\n"
            "Added bob@example.org.\n"
            "Added Fran\xC3\xA7ois Roy <f@example.fr>.\n");
  const std::vector<contacts::Contact> stored = stored_contacts(book());
  ASSERT_EQ(stored.size(), 4u);
  // "Lee, Ann" is turned round at its comma: Ann becomes the first name, Lee the last.
  EXPECT_EQ(stored[1], (contacts::Contact{{"Ann", "Lee", "", "", "", "", "", "ann@example.org"}}));
  // With no display name, the address itself fills the first name as well as the email field.
  EXPECT_EQ(stored[2],
            (contacts::Contact{{"bob@example.org", "", "", "", "", "", "", "bob@example.org"}}));

  // The same two names with another address: left alone too.
  const Outcome by_name = run({"add-email"}, "From: Ann Lee <ann@elsewhere.org>\n\n");
  EXPECT_EQ(by_name.status, cli::exit_ok);
  EXPECT_EQ(by_name.out,
            "Ann Lee <ann@elsewhere.org> is already in the address book by that name.\n");
  EXPECT_EQ(stored_contacts(book()).size(), 4u);
}

TEST_F(AddEmail, AMessageWithoutASenderIsRefusedAndMakesNoBook) {
  const struct {
    const char* input;
    const char* err;
  } cases[] = {
      {"", "namewell: standard input holds no mail message header\n"},
      {"Subject: hi\nTo: a@x.org\n\nbody\n",
       "namewell: the message names no sender with an address\n"},
      {"From: undisclosed-recipients:;\n\n",
       "namewell: the message names no sender with an address\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    const Outcome outcome = run({"add-email"}, c.input);
    EXPECT_EQ(outcome.status, cli::exit_failed);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err, c.err);
    // The cases share one home folder, so a book left by any of them would show here.
    EXPECT_EQ(folder_entries(home), std::vector<std::string>{});
  }
}

}  // namespace
}  // namespace nw::cli_test
