// Every message about a file the command line could not read or write ends with the system's
// reason: real faults met by the real binary (a folder that does not exist, a name taken by a
// file or a folder), and faults no test can make the system give (a full disk, a failing sync
// or rename), made by the platform's failing-call hook in a command line run inside the test's
// own process. Each is refused with exit status 2, nothing written beside it and no temporary
// file left behind.
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/file.h"
#include "run_namewell.h"

namespace nw::cli_test {
namespace {

using FileErrors = CommandLineTest;

// A card as another program writes it: Bob with a phone number and another e-mail than the
// book's, so that a sync of it is a conflict.
const std::string bob_card =
    "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob-1\r\nN:Ng;Bob;;;\r\nFN:Bob Ng\r\nTEL:12\r\n"
    "EMAIL:bob@elsewhere.example\r\n"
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
      // A missing folder above the vdir is made; one that is a file cannot be.
      {"export --vdir under a file",
       [] {},
       {"export", "--vdir", home + "/plain/cards"},
       "cannot make the folder " + home + "/plain/cards: Not a directory"},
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
       "no address book at " + home + "/none.edb"},
      {"recover of a missing file",
       [] {},
       {"-f", home + "/none.edb", "recover"},
       "no address book at " + home + "/none.edb"},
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

// ---------------------------------------------------------------------------------------------

// The names and bytes of the files in a folder and in the folders in it.
std::string folder_state(const std::string& folder) {
  std::vector<std::string> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = std::filesystem::relative(entry.path(), folder).string();
    entries.push_back(entry.is_directory() ? name + "/" : name + ":" + read_file(entry.path()));
  }
  std::sort(entries.begin(), entries.end());
  std::string text;
  for (const std::string& entry : entries) text += entry + "\n";
  return text;
}

TEST_F(FileErrors, FaultsTheSystemCannotBeMadeToGiveCarryTheirReasonToo) {
  // A scene is made twice: once to count the calls of the kind its words make, once to fail one
  // of them.
  const auto book_of_ann = [this](const std::string& folder) {
    std::filesystem::create_directory(folder);
    run({"-f", folder + "/contacts.edb", "add", "--first", "Ann", "--last", "Lee"});
    std::filesystem::create_directory(folder + "/vdir");
  };
  const auto damaged_book = [&](const std::string& folder) {
    book_of_ann(folder);
    std::string damaged = read_file(folder + "/contacts.edb");
    damaged[3] = static_cast<char>(damaged[3] ^ 0xFF);
    write_file(folder + "/contacts.edb", damaged);
  };
  const struct {
    std::string name;
    std::function<void(const std::string& folder)> make_scene;
    std::vector<std::string> words;  // after -f FOLDER/contacts.edb; "@" stands for FOLDER
    platform::FileCall kind;
    int from_end;  // the failing call: 0 the last of its kind, 1 the one before; -1 the first
    int error;
    std::string err_start;  // "@" stands for FOLDER
    std::string err_end;
    bool changes_nothing;
  } cases[] = {
      {"export -o on a full disk",
       book_of_ann,
       {"export", "-o", "@/book.vcf"},
       platform::FileCall::write,
       0,
       ENOSPC,
       "namewell: cannot write @/book.vcf: No space left on device\n",
       "",
       true},
      {"export --vdir whose folder sync fails",
       book_of_ann,
       {"export", "--vdir", "@/cards"},
       platform::FileCall::folder_sync,
       0,
       EIO,
       "namewell: cannot write @/cards: Input/output error\n",
       "",
       false},
      {"sync writing a card on a full disk",
       book_of_ann,
       {"sync", "--vdir", "@/vdir"},
       platform::FileCall::create,
       -1,
       ENOSPC,
       "namewell: cannot write @/vdir/",
       ".vcf: No space left on device\n",
       true},
      {"recover whose new file cannot be synced",
       damaged_book,
       {"recover"},
       platform::FileCall::sync,
       0,
       EIO,
       "namewell: cannot write a new file beside @/contacts.edb: Input/output error; nothing was "
       "changed\n",
       "",
       true},
      {"recover that cannot rename the damaged file",
       damaged_book,
       {"recover"},
       platform::FileCall::rename,
       1,
       EACCES,
       "namewell: cannot rename @/contacts.edb: Permission denied; nothing was changed\n",
       "",
       true},
      {"recover that cannot give the new file its name",
       damaged_book,
       {"recover"},
       platform::FileCall::rename,
       0,
       EACCES,
       "namewell: cannot rename @/contacts.edb.recovering to @/contacts.edb: Permission denied; "
       "the damaged file is kept as @/contacts.edb.damaged-",
       " and the recovered contacts are in @/contacts.edb.recovering\n",
       false},
  };
  int scene = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto in = [](std::string text, const std::string& folder) {
      for (size_t at = text.find('@'); at != std::string::npos; at = text.find('@', at)) {
        text.replace(at, 1, folder);
        at += folder.size();
      }
      return text;
    };
    const auto words_in = [&](const std::string& folder) {
      std::vector<std::string> words = {"-f", folder + "/contacts.edb"};
      for (const std::string& word : c.words) words.push_back(in(word, folder));
      return words;
    };
    const std::string counted = home + "/" + std::to_string(++scene);
    c.make_scene(counted);
    platform::FaultPlan plan{c.kind, 0, 0};
    platform::inject_file_faults(&plan);
    const Outcome sound = run_here(words_in(counted));
    platform::inject_file_faults(nullptr);
    ASSERT_EQ(sound.status, 0) << sound.err;

    const std::string failed = home + "/" + std::to_string(++scene);
    c.make_scene(failed);
    const std::string before = folder_state(failed);
    plan = {c.kind, c.from_end < 0 ? 1 : plan.seen - c.from_end, c.error};
    platform::inject_file_faults(&plan);
    const Outcome outcome = run_here(words_in(failed));
    platform::inject_file_faults(nullptr);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_TRUE(outcome.err.starts_with(in(c.err_start, failed))) << outcome.err;
    EXPECT_TRUE(outcome.err.ends_with(in(c.err_end, failed))) << outcome.err;
    if (c.changes_nothing) {
      EXPECT_EQ(folder_state(failed), before);
    }
  }
}

}  // namespace
}  // namespace nw::cli_test
