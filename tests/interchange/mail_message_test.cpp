// The people of mail headers written by hand as mail clients write them: encoded names in
// several charsets, quoted names with commas, comments, groups, folded lines and several From.
#include "interchange/mail_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/charset.h"

namespace nw::interchange {
namespace {

using People = std::vector<std::pair<std::string, std::string>>;  // name, address

// Reduces the result of message_people to name and address pairs in the order found, so a case can
// state its expectation as a brace list. It passes the platform's charset converter, which the
// KOI8-R case depends on: its six encoded bytes come back as six Cyrillic letters in twelve UTF-8
// bytes.
People people_of(const std::string& message, bool all) {
  People people;
  // The loop names the mailboxes member of the temporary result directly, which keeps that result
  // alive until the loop ends. Going through a function that returns a reference into it could
  // leave the loop reading a destroyed object.
  for (const Mailbox& mailbox :
       message_people(message, all, platform::append_charset_as_utf8).mailboxes) {
    people.emplace_back(mailbox.name, mailbox.address);
  }
  return people;
}

// Each case is a header block and the exact list of people it must give. In the Q-encoded case the
// blank between the two encoded words is dropped and the one in the name comes from the
// underscore, so "J=C3=BCrgen" and "_M=C3=BCller" join with a single space.
TEST(MailMessage, EachFormOfAddressGivesItsPeople) {
  const struct {
    const char* what;
    // Must end in a line break, because the loop below adds just one more to make the blank line
    // that closes the header.
    std::string header;  // the message's header, before a body
    bool all;
    People people;
  } cases[] = {
      {"a plain sender",
       "From: Ann Lee <ann@example.org>\r\nTo: bob@example.org\r\n",
       false,
       {{"Ann Lee", "ann@example.org"}}},
      {"a bare address", "From: ann@example.org\n", false, {{"", "ann@example.org"}}},
      {"the old form with a comment",
       "From: ann@example.org (Ann Lee)\n",
       false,
       {{"Ann Lee", "ann@example.org"}}},
      {"a quoted name with a comma and an escape",
       "From: \"Lee, Ann \\\"Nan\\\"\" <ann@example.org>\n",
       false,
       {{"Lee, Ann \"Nan\"", "ann@example.org"}}},
      {"Q-encoded UTF-8 over two words",
       "From: =?UTF-8?Q?J=C3=BCrgen?= =?UTF-8?Q?_M=C3=BCller?= <j@example.de>\n",
       false,
       {{"J\xC3\xBCrgen M\xC3\xBCller", "j@example.de"}}},
      {"B-encoded ISO-8859-1 beside a plain word",
       "From: =?iso-8859-1?b?RnJhbudvaXM=?= Lef\xC3\xA8vre <f@example.fr>\n",
       false,
       {{"Fran\xC3\xA7ois Lef\xC3\xA8vre", "f@example.fr"}}},
      {"a charset only the platform converts",
       "From: =?KOI8-R?B?8MXU0s/X?= <p@example.ru>\n",
       false,
       {{"\xD0\x9F\xD0\xB5\xD1\x82\xD1\x80\xD0\xBE\xD0\xB2", "p@example.ru"}}},
      {"an encoded word in a charset no one knows stays as written",
       "From: =?x-nothing?Q?Ann?= <ann@example.org>\n",
       false,
       {{"=?x-nothing?Q?Ann?=", "ann@example.org"}}},
      {"a folded header, its field name in another case",
       "FROM: Ann\n  Lee\n\t<ann@example.org>\n",
       false,
       {{"Ann Lee", "ann@example.org"}}},
      {"several From fields and several mailboxes in one",
       "From: Ann <a@x.org>, Bob <b@x.org>\nFrom: Cy <c@x.org>\n",
       false,
       {{"Ann", "a@x.org"}, {"Bob", "b@x.org"}, {"Cy", "c@x.org"}}},
      {"--all: To and Cc, groups read for their members, each address once",
       "From: Ann <a@x.org>\nTo: Team: Bob <b@x.org>, c@x.org;, undisclosed-recipients:;\n"
       "Cc: A. N. Other <A@X.org>, \"Dee\" <d@x.org>\nBcc: e@x.org\n",
       true,
       {{"Ann", "a@x.org"}, {"Bob", "b@x.org"}, {"", "c@x.org"}, {"Dee", "d@x.org"}}},
      {"without --all, only From",
       "To: b@x.org\nFrom: a@x.org\nCc: c@x.org\n",
       false,
       {{"", "a@x.org"}}},
      {"a mailbox without an @ is no address",
       "From: Ann <ann>, b@x.org\n",
       false,
       {{"", "b@x.org"}}},
      {"a name whose angle brackets were left out",
       "From: Ann Lee ann@example.org, \"Bo\" b@x.org Bee\n",
       false,
       {{"Ann Lee", "ann@example.org"}, {"Bo Bee", "b@x.org"}}},
      {"a closing bracket without its opening one is passed over",
       "From: b@x.org>, Cy c@x.org>\n",
       false,
       {{"", "b@x.org"}, {"Cy", "c@x.org"}}},
      {"what is left of a quote never closed is no address",
       "From: Ann\" <ann@x.org>\nCc: c@x.org\n",
       true,
       {{"", "c@x.org"}}},
      {"a word of control characters alone leaves no blank behind",
       "From: Ann \x01 Lee <a@x.org>\n",
       false,
       {{"Ann Lee", "a@x.org"}}},
      {"a quoted local part keeps its escapes",
       "From: Ann <\"a\\\\b \\\"c\"@x.org>, \"d\\\\e\"@x.org\n",
       false,
       {{"Ann", "\"a\\\\b \\\"c\"@x.org"}, {"", "\"d\\\\e\"@x.org"}}},
      {"a name with a control character",
       "From: =?UTF-8?Q?Ann=1B[31m?= <a@x.org>\n",
       false,
       {{"Ann[31m", "a@x.org"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(people_of(c.header + "\nFrom: body@not.header\n", c.all), c.people);
  }
  // has_header tells text that is no message from a message that merely names nobody.
  EXPECT_FALSE(message_people("no header here", false, nullptr).has_header);
}

// With a comma the part before it is the last name; without one the last word is, and all words
// before it form the first name. A single word goes to the first name, and blanks around either
// part are trimmed.
TEST(MailMessage, DisplayNamesGiveFirstAndLastNames) {
  const struct {
    const char* name;
    const char* first;
    const char* last;
  } cases[] = {
      {"Ann Lee", "Ann", "Lee"},  {"Ann Marie Lee", "Ann Marie", "Lee"},
      {"Lee, Ann", "Ann", "Lee"}, {" Lee ,  Ann Marie ", "Ann Marie", "Lee"},
      {"Madonna", "Madonna", ""}, {"", "", ""},
      {" , ", ",", ""},  // a lone comma is the name, so that it is not lost
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // make_pair takes its types from its arguments, so without the conversions it would build a
    // pair of char pointers, not of strings.
    EXPECT_EQ(names_of(c.name), std::make_pair(std::string(c.first), std::string(c.last)));
  }
}

}  // namespace
}  // namespace nw::interchange
