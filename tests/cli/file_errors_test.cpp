// Every message about a file the command line could not read or write ends with the system's
// reason: real faults met by the real binary (a folder that does not exist, a name taken by a
// file or a folder), each refused with exit status 2, nothing written beside it and no
// temporary file left behind.
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "run_namewell.h"

namespace nw::cli_test {
namespace {

using FileErrors = CommandLineTest;

// A card as another program writes it: Bob with a phone number where the book has his email.
const std::string bob_card =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob-1\r\nN:Ng;Bob;;;\r\nFN:Bob Ng\r\nTEL:12\r\n"
    "END:VCARD\r\n";

TEST_F(FileErrors, EachMessageEndsWithTheSystemsReason) {
  run({"add", "--first", "Ann", "--last", "Lee"});
  run({"add", "--first", "Bob", "--last", "Ng", "--email", "b@example.org"});
  const std::string cards = home + "/cards";
  ASSERT_EQ(run({"export", "--vdir", cards}).status, 0);
  const std::string card = folder_entries(cards)[0];
  write_file(home + "/plain", "not a folder");
  std::filesystem::create_directory(home + "/vdir");
  write_file(home + "/vdir/bob.vcf", bob_card);
  write_file(home + "/vdir.conflicts", "not a folder");

  const struct {
    std::string name;
    std::function<void()> prepare;
    std::vector<std::string> words;
    std::string err;
  } cases[] = {
      {"export -o into a missing folder",
       [] {},
       {"export", "-o", home + "/missing/book.vcf"},
       "cannot write " + home + "/missing/book.vcf: No such file or directory"},
      {"export --vdir into a missing folder",
       [] {},
       {"export", "--vdir", home + "/missing/cards"},
       "cannot make the folder " + home + "/missing/cards: No such file or directory"},
      {"export --vdir onto a file",
       [] {},
       {"export", "--vdir", home + "/plain"},
       "cannot make the folder " + home + "/plain: Not a directory"},
      {"export --vdir onto a card name taken by a folder",
       [&] {
         std::filesystem::remove(cards + "/" + card);
         std::filesystem::create_directory(cards + "/" + card);
       },
       {"export", "--vdir", cards},
       "cannot write " + cards + "/" + card + ": Is a directory"},
      {"import of a missing file",
       [] {},
       {"import", home + "/missing.vcf"},
       "cannot read " + home + "/missing.vcf: No such file or directory"},
      {"sync's conflict copies onto a file",
       [] {},
       {"sync", "--vdir", home + "/vdir"},
       "cannot create the folder " + home + "/vdir.conflicts: Not a directory"},
      {"check of a missing file",
       [] {},
       {"-f", home + "/none.edb", "check"},
       "cannot open " + home + "/none.edb: No such file or directory"},
      {"recover of a missing file",
       [] {},
       {"-f", home + "/none.edb", "recover"},
       "cannot open " + home + "/none.edb: No such file or directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.prepare();
    const std::string book_before = read_file(book());
    const std::vector<std::string> home_before = folder_entries(home);
    const std::vector<std::string> cards_before = folder_entries(cards);
    const Outcome outcome = run(c.words);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, "namewell: " + c.err + "\n");
    EXPECT_EQ(read_file(book()), book_before);
    EXPECT_EQ(folder_entries(home), home_before);
    EXPECT_EQ(folder_entries(cards), cards_before) << "no temporary file is left behind";
  }
}

}  // namespace
}  // namespace nw::cli_test
