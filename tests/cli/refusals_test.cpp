// The true cause of every refusal: for each way a book's file can be unusable, a command that
// only reads (list), one that writes (add), check and recover each say why in one line, change
// nothing and never hang (a FIFO or a device at the name is refused without being opened).
// Recover leaves a sound book as it is, whatever its mode. And the commands that change the book
// say so when a write fails on a full file system (a small tmpfs), leaving the file as it was.
//
// Read-only files and folders are made for the user 65534, who runs namewell through setpriv
// (the tests run as root, whom no mode stops; without root they are skipped).
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <namewell/store.h>

#include "cli/exit_status.h"
#include "contacts/book.h"
#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

constexpr unsigned nobody = 65534;

struct Expected {
  int status = 0;
  std::string out;
  std::string err;
};

Expected refused(const std::string& message, int status = cli::exit_failed) {
  return Expected{status, "", "namewell: " + message + "\n"};
}

// Everything in the folder as it is: names, and the bytes of each regular file.
std::vector<std::string> snapshot(const std::string& folder) {
  std::vector<std::string> state;
  for (const std::string& name : folder_entries(folder)) {
    const std::string path = folder + "/" + name;
    state.push_back(name);
    if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path))) {
      state.push_back(read_file(path));
    }
  }
  return state;
}

void give_to(const std::string& path, unsigned id) {
  ASSERT_EQ(::chown(path.c_str(), id, id), 0) << path;
}

class Refusals : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    if (::geteuid() != 0 || setpriv_path().empty()) {
      GTEST_SKIP() << "needs root and setpriv to run namewell as another user";
    }
    give_to(home, nobody);
  }

  // A sound book of one contact at path.
  void make_book(const std::string& path) const {
    ASSERT_EQ(run({"-f", path, "add", "--first", "Ann", "--last", "Lee"}).status, 0);
  }

  // A book whose journal holds a committed change, as a process that ended without closing it
  // leaves it: the next opening must apply the journal and then remove it.
  void make_book_with_journal(const std::string& path) const {
    make_book(path);
    store::db_close();
    const pid_t child = ::fork();
    if (child == 0) {
      const bool changed =
          store::db_open_file(path, store::lock_exclusive) == store::status_ok &&
          store::db_sync() == store::status_ok &&
          store::db_choose_table(Value(contacts::table_name)) == store::status_ok &&
          store::db_add_record(Value(2), contacts::record_of(make_contact("Bo", "Ek")),
                               Value(contacts::table_name)) == store::status_ok &&
          store::db_sync() == store::status_ok;
      ::_exit(changed ? 0 : 1);  // no clean end: the journal stays
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    ASSERT_TRUE(file_exists(path + "-journal"));
  }
};

// Each expected text names the book's file as BOOK.
std::string with_book(std::string text, const std::string& book) {
  for (size_t at = text.find("BOOK"); at != std::string::npos; at = text.find("BOOK", at)) {
    text.replace(at, 4, book);
    at += book.size();
  }
  return text;
}

TEST_F(Refusals, EachCauseHasItsOwnMessageAndNothingChanges) {
  using Make = std::function<void(const std::string& folder, const std::string& book)>;
  struct Case {
    const char* what;
    Make make;
    bool as_nobody;
    // list, add, check and recover; nothing where the command is no refusal of this file.
    std::optional<Expected> list, add, check, recover;
  };
  const Expected not_regular = refused("BOOK is not a regular file");
  const Expected dangling = refused("BOOK is a symbolic link to a file that does not exist");
  const Expected unreachable = refused("cannot reach BOOK: Permission denied");
  const Expected read_only = refused("BOOK is read-only");
  const Expected no_journal =
      refused("the folder of BOOK is read-only: no journal can be made beside it");
  const Expected damaged =
      refused("BOOK is damaged; run namewell recover to save what can be read", cli::exit_damaged);
  const Expected needs_recovery =
      refused("BOOK needs recovery: the unfinished change in its journal could not be completed");
  const Expected missing = refused("no address book at BOOK");
  const Expected foreign = refused("BOOK is not a database file");
  const std::vector<Case> cases = {
      {"no file", [](const std::string&, const std::string&) {}, false, missing, std::nullopt,
       missing, missing},
      {"a file this user may not write",
       [this](const std::string&, const std::string& book) {
         make_book(book);
         ::chmod(book.c_str(), 0444);
         give_to(book, nobody);
       },
       true,
       Expected{0,
                "first_name\tlast_name\tstreet\tcity\tstate\tzip_"
                "code\tphone\temail\tkey\nAnn\tLee\t\t\t\t\t\t\t1\n",
                ""},
       read_only, Expected{0, "BOOK: sound, 1 table, 1 record\n", ""},
       Expected{0, "BOOK is sound; nothing to recover.\n", ""}},
      {"a folder that takes no journal",
       [this](const std::string& folder, const std::string& book) {
         make_book(book);
         give_to(book, nobody);
         ::chmod(folder.c_str(), 0555);
       },
       true, std::nullopt, no_journal, Expected{0, "BOOK: sound, 1 table, 1 record\n", ""},
       Expected{0, "BOOK is sound; nothing to recover.\n", ""}},
      {"a folder", [](const std::string&, const std::string& book) { ::mkdir(book.c_str(), 0700); },
       false, not_regular, not_regular, not_regular, not_regular},
      {"a FIFO", [](const std::string&, const std::string& book) { ::mkfifo(book.c_str(), 0600); },
       false, not_regular, not_regular, not_regular, not_regular},
      {"a link to a device",
       [](const std::string&, const std::string& book) { ::symlink("/dev/null", book.c_str()); },
       false, not_regular, not_regular, not_regular, not_regular},
      {"a link to nothing",
       [](const std::string& folder, const std::string& book) {
         ::symlink((folder + "/gone.edb").c_str(), book.c_str());
       },
       false, dangling, dangling, dangling, dangling},
      {"a folder this user may not enter",
       [this](const std::string& folder, const std::string& book) {
         make_book(book);
         give_to(folder, 0);
         ::chmod(folder.c_str(), 0700);
       },
       true, unreachable, unreachable, unreachable, unreachable},
      {"a file that is no database",
       [](const std::string&, const std::string& book) { write_file(book, "hello\n"); }, false,
       foreign, foreign, foreign, refused("BOOK is not a database file; nothing to recover")},
      {"a damaged file",
       [this](const std::string&, const std::string& book) {
         make_book(book);
         std::string bytes = read_file(book);
         bytes[27] = '\x02';  // a record count above the records held
         write_file(book, bytes);
       },
       false, damaged, damaged, std::nullopt, std::nullopt},
      {"a journal that cannot be removed once applied",
       [this](const std::string& folder, const std::string& book) {
         make_book_with_journal(book);
         give_to(book, nobody);
         give_to(book + "-journal", nobody);
         ::chmod(folder.c_str(), 0555);
       },
       true,
       Expected{0,
                "first_name\tlast_name\tstreet\tcity\tstate\tzip_code\tphone\temail\tkey\n"
                "Ann\tLee\t\t\t\t\t\t\t1\nBo\tEk\t\t\t\t\t\t\t2\n",
                ""},
       no_journal,
       refused("BOOK needs recovery: its journal holds an unfinished change, which the next "
               "command that changes the book completes"),
       needs_recovery},
      {"a journal planted by another user",
       [this](const std::string&, const std::string& book) {
         make_book(book);
         give_to(book, nobody);
         write_file(book + "-journal", "planted");
         give_to(book + "-journal", 0);
       },
       true,
       Expected{0,
                "first_name\tlast_name\tstreet\tcity\tstate\tzip_"
                "code\tphone\temail\tkey\nAnn\tLee\t\t\t\t\t\t\t1\n",
                ""},
       refused("BOOK-journal is not a regular file of the book's owner: it is never read; "
               "remove it to go on"),
       Expected{0, "BOOK: sound, 1 table, 1 record\n", ""},
       Expected{0, "BOOK is sound; nothing to recover.\n", ""}},
  };
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::string folder = home + "/case" + std::to_string(k);
    const std::string book = folder + "/contacts.edb";
    std::filesystem::create_directory(folder);
    give_to(folder, nobody);
    c.make(folder, book);
    const std::vector<std::string> before = snapshot(folder);
    const std::pair<const char*, const std::optional<Expected>*> commands[] = {
        {"list", &c.list}, {"add", &c.add}, {"check", &c.check}, {"recover", &c.recover}};
    for (const auto& [command, expected] : commands) {
      if (!expected->has_value()) continue;
      SCOPED_TRACE(command);
      std::vector<std::string> words = {"-f", book, command};
      if (std::string(command) == "add") {
        words.insert(words.end(), {"--first", "Cy", "--last", "Do"});
      }
      const Outcome outcome = c.as_nobody ? run_namewell_as(nobody, words, home) : run(words);
      EXPECT_EQ(outcome.status, (*expected)->status);
      EXPECT_EQ(outcome.out, with_book((*expected)->out, book));
      EXPECT_EQ(outcome.err, with_book((*expected)->err, book));
      EXPECT_EQ(snapshot(folder), before);
    }
  }
}

// check writes nothing, ever: beside a journal of an unfinished change it says the book needs
// recovery and leaves both files as they are; the next command that reads completes the change.
TEST_F(Refusals, CheckLeavesAPendingJournalAsItIs) {
  make_book_with_journal(book());
  const std::vector<std::string> before = snapshot(home);
  const Outcome checked = run({"check"});
  EXPECT_EQ(checked.status, 2);
  EXPECT_EQ(checked.err, "namewell: " + book() +
                             " needs recovery: its journal holds an unfinished change, which the "
                             "next command that changes the book completes\n");
  EXPECT_EQ(snapshot(home), before);
  EXPECT_EQ(run({"list"}).out,
            "first_name\tlast_name\tstreet\tcity\tstate\tzip_code\tphone\temail\tkey\n"
            "Ann\tLee\t\t\t\t\t\t\t1\nBo\tEk\t\t\t\t\t\t\t2\n");
  EXPECT_FALSE(file_exists(book() + "-journal"));
  EXPECT_EQ(run({"check"}).out, book() + ": sound, 1 table, 2 records\n");
}

// While a writer holds the book, every command that writes is refused as in use (after its
// --wait, here none) and every command that reads reads beside it.
TEST_F(Refusals, AFileInUseRefusesWritersAndLetsReadersRead) {
  make_book(book());
  write_file(home + "/in.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Do;Cy;;;\r\nEND:VCARD\r\n");
  std::filesystem::create_directory(home + "/vdir");
  const std::string before = read_file(book());
  ASSERT_EQ(store::db_open_file(book(), store::lock_exclusive), store::status_ok);
  const std::vector<std::vector<std::string>> writers = {
      {"add", "--first", "Cy", "--last", "Do", "--wait", "0"},
      {"remove", "--first", "Ann", "--last", "Lee", "--wait", "0"},
      {"import", home + "/in.vcf", "--wait", "0"},
      {"sync", "--vdir", home + "/vdir", "--wait", "0"},
  };
  for (const std::vector<std::string>& words : writers) {
    SCOPED_TRACE(words[0]);
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.status, cli::exit_refused);
    EXPECT_EQ(outcome.err, "namewell: " + book() + " is in use by another program\n");
  }
  for (const char* command : {"list", "check", "search", "export"}) {
    SCOPED_TRACE(command);
    std::vector<std::string> words = {command};
    if (std::string(command) == "search") words.emplace_back("Ann");
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
  }
  store::db_close();
  EXPECT_EQ(read_file(book()), before);
}

// Whatever the file's mode, recover changes nothing of a sound book: it checks the book without
// writing and says it is sound, also to a user who may not write the file.
TEST_F(Refusals, RecoverLeavesASoundBookAsItIsWhateverItsMode) {
  make_book(book());
  give_to(book(), nobody);
  const std::string before = read_file(book());
  for (const mode_t mode : {0644, 0444, 0400}) {
    SCOPED_TRACE(mode);
    ::chmod(book().c_str(), mode);
    const Outcome outcome = run({"recover"});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.out, book() + " is sound; nothing to recover.\n");
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(read_file(book()), before);
    EXPECT_EQ(folder_entries(home), std::vector<std::string>{"contacts.edb"});
  }
  ::chmod(book().c_str(), 0444);
  const Outcome as_nobody = run_namewell_as(nobody, {"recover"}, home);
  EXPECT_EQ(as_nobody.status, 0);
  EXPECT_EQ(as_nobody.out, book() + " is sound; nothing to recover.\n");
  EXPECT_EQ(as_nobody.err, "");
  EXPECT_EQ(read_file(book()), before);
  EXPECT_EQ(folder_entries(home), std::vector<std::string>{"contacts.edb"});
}

class FullDisk : public CommandLineTest {
 protected:
  void SetUp() override {
    CommandLineTest::SetUp();
    disk = home + "/disk";
    std::filesystem::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    mounted = true;
  }

  void TearDown() override {
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
    CommandLineTest::TearDown();
  }

  // Writes a file that takes every free byte of the disk.
  void fill() const {
    const int fd = ::open((disk + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    const std::string block(4096, 'x');
    while (::write(fd, block.data(), block.size()) > 0) {
    }
    ::close(fd);
  }

  std::string disk;
  bool mounted = false;
};

TEST_F(FullDisk, ChangesThatCannotBeWrittenAreRefusedAndLeaveTheFileAsItWas) {
  const std::string path = disk + "/contacts.edb";
  for (const char* first : {"Ann", "Bo"}) {
    ASSERT_EQ(run({"-f", path, "add", "--first", first, "--last", "Lee"}).status, 0);
  }
  write_file(home + "/card.vcf",
             "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Zed;Cy;;;\r\nFN:Cy Zed\r\nEND:VCARD\r\n");
  fill();
  struct Case {
    std::vector<std::string> words;
    std::string refusal;  // the message up to the system's reason, if any
    std::string after;    // what the message says after the reason
  };
  const std::vector<Case> cases = {
      {{"add", "--first", "Cy", "--last", "Zed"}, "could not store Cy Zed in " + path, ""},
      {{"remove", "--first", "Ann", "--last", "Lee"}, "could not remove Ann Lee from " + path, ""},
      {{"import", home + "/card.vcf"},
       "could not store the contacts in " + path,
       "; nothing was imported"},
  };
  const std::vector<std::string> before = snapshot(disk);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words.front());
    std::vector<std::string> words = {"-f", path};
    words.insert(words.end(), c.words.begin(), c.words.end());
    const Outcome outcome = run(words);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    // "namewell: REFUSAL", the system's reason after ": ", then AFTER.
    EXPECT_EQ(outcome.err, "namewell: " + c.refusal + ": No space left on device" + c.after + "\n");
    EXPECT_EQ(snapshot(disk), before);
  }
}

// A writer killed after a change it committed but did not yet write into the file (durable mode,
// before its next sync), on a disk with no room for the file to take the change: readers read the
// committed state without writing, a writer says why it cannot complete it, check reports it, and
// once there is room the next command completes it.
TEST_F(FullDisk, ReadersReadAChangeThatCannotBeCompletedForWantOfRoom) {
  const std::string path = disk + "/contacts.edb";
  ASSERT_EQ(run({"-f", path, "add", "--first", "Ann", "--last", "Lee"}).status, 0);
  const pid_t child = ::fork();
  if (child == 0) {
    contacts::Contact big = make_contact("Bo", "Ek");
    big.fields[2] = std::string(300000, 's');
    const bool changed = store::db_open_file(path, store::lock_exclusive) == store::status_ok &&
                         store::db_sync() == store::status_ok &&
                         store::db_choose_table(Value(contacts::table_name)) == store::status_ok &&
                         store::db_add_record(Value(2), contacts::record_of(big),
                                              Value(contacts::table_name)) == store::status_ok;
    ::_exit(changed ? 0 : 1);  // killed before its sync: the change is in the journal only
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fill();
  const auto names_listed = [](const Outcome& listed) {
    std::vector<std::string> names;
    for (size_t at = listed.out.find('\n'); at != std::string::npos && at + 1 < listed.out.size();
         at = listed.out.find('\n', at + 1)) {
      names.push_back(listed.out.substr(at + 1, listed.out.find('\t', at + 1) - at - 1));
    }
    return names;
  };
  const std::vector<std::string> both = {"Ann", "Bo"};
  const Outcome listed = run({"-f", path, "list"});
  EXPECT_EQ(listed.status, 0);
  EXPECT_EQ(listed.err, "");
  EXPECT_EQ(names_listed(listed), both) << "the committed state";
  const Outcome added = run({"-f", path, "add", "--first", "Cy", "--last", "Do"});
  EXPECT_EQ(added.status, 2);
  EXPECT_EQ(added.err, "namewell: " + path +
                           " needs recovery: the unfinished change in its journal could not be "
                           "completed: No space left on device\n");
  EXPECT_EQ(run({"-f", path, "check"}).status, 2);
  std::filesystem::remove(disk + "/filler");
  EXPECT_EQ(names_listed(run({"-f", path, "list"})), both);
  EXPECT_FALSE(file_exists(path + "-journal")) << "completed once there was room";
  EXPECT_EQ(run({"-f", path, "check"}).out, path + ": sound, 1 table, 2 records\n");
}

}  // namespace
}  // namespace nw::cli_test
