// Start-up through the real binary: the home folder, the database file and the greeting, and
// the true cause when the book cannot be used.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

#include "pty_driver.h"
#include "scenario.h"

namespace nw::e2e {
namespace {

using StartUp = HomeFolder;

TEST_F(StartUp, FirstRunCreatesTheDatabaseAndGreetsANewUser) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(expect(session, "ready>"));
  // Nothing was matched before the prompt, so skipped holds all output from the start of the
  // program. An extra or missing line therefore fails the test.
  EXPECT_EQ(session.skipped,
            "Namewell address book\r\n"
            "It looks like You are using Namewell for the first time.\r\n"
            "Type n to add a new contact.\r\n");
  ASSERT_TRUE(quit(session));
  // The file is read only after quit has seen the program end, so the comparison covers what a
  // finished run leaves behind.
  EXPECT_EQ(database(), fresh_database());
}

TEST_F(StartUp, SecondRunPointsToTheHelp) {
  {
    // This session has to end before the next one starts, since a copy still running would make
    // the second one report the file as in use.
    Session first;
    ASSERT_TRUE(start_at_home(first));
    ASSERT_TRUE(quit(first));
  }
  Session second;
  ASSERT_TRUE(start_at_home(second));
  ASSERT_TRUE(expect(second, "ready>"));
  EXPECT_EQ(second.skipped, "Namewell address book\r\nType the questionmark for help.\r\n");
  ASSERT_TRUE(quit(second));
  // A second run without any contact added must not change a single byte.
  EXPECT_EQ(database(), fresh_database());
}

TEST_F(StartUp, ADatabaseWithoutTheContactsTableGetsIt) {
  // The file as db_new_file("contacts", 2, 5, 5) leaves it: no table yet.
  std::string empty_database = fresh_database().substr(0, 147);
  // The bytes from 147 on are already cut off, and this clears bytes 19 to 38. The range includes
  // byte 27, the record count that the damage test below alters. The count constructor is needed
  // because a literal would end at its first zero byte.
  empty_database.replace(19, 20, std::string(20, '\0'));
  // The temporary stream closes at the end of this statement, so the whole file is on disk before
  // the program starts.
  std::ofstream(database_path(), std::ios::binary) << empty_database;
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, {"Ann", "Lee", "", "", "", "", "", ""}));
  ASSERT_TRUE(quit(session));
  // add_contact has moved the matches past the greeting, so skipped no longer holds it. The
  // greeting is cut from the full screen instead, up to the first prompt. It is the one for a
  // returning user because the file already exists.
  EXPECT_EQ(session.screen.substr(0, session.screen.find("ready>")),
            "Namewell address book\r\nType the questionmark for help.\r\n");
  EXPECT_EQ(database(), database_with_ann_lee());
}

TEST_F(StartUp, AForeignFileIsLeftUntouched) {
  const std::string foreign = "not an address book\n";
  std::ofstream(database_path(), std::ios::binary) << foreign;
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(wait_for_end(session));
  EXPECT_EQ(exit_status(session), 1);
  EXPECT_EQ(session.screen, "I couldn't create the database.\r\nI will now exit.\r\n");
  EXPECT_EQ(database(), foreign);
}

TEST_F(StartUp, ADamagedDatabaseIsReportedAndLeftUntouched) {
  // One byte to overwrite in an otherwise sound book, so each round shows that a single fault is
  // enough to be refused.
  struct Damage {
    const char* what;
    size_t position;
    char byte;
  };
  // The book holds Ann Lee alone, so a count of 2 at byte 27 claims one record more than there is.
  const Damage damages[] = {
      {"record count above the records held", 27, '\x02'},
      {"FreeList pointer outside the file", 14, '\x7F'},
      {"IndexBlock size word too small", 147, '\x08'},
  };
  for (const Damage& damage : damages) {
    // Each round starts from a sound copy and the stream below truncates the file, so damage from
    // earlier rounds does not add up.
    std::string damaged = database_with_ann_lee();
    damaged[damage.position] = damage.byte;
    std::ofstream(database_path(), std::ios::binary) << damaged;
    Session session;
    ASSERT_TRUE(start_at_home(session)) << damage.what;
    ASSERT_TRUE(wait_for_end(session)) << damage.what;
    EXPECT_EQ(exit_status(session), 1) << damage.what;
    // The three lines point the user to namewell recover.
    EXPECT_EQ(session.screen,
              "The database file is damaged.\r\n"
              "Run namewell recover to save the contacts that can still be read.\r\n"
              "I will now exit.\r\n")
        << damage.what;
    EXPECT_EQ(database(), damaged) << damage.what;
  }
}

TEST_F(StartUp, AHomeFolderThatCannotBeEnteredEndsTheProgram) {
  // The third entry has a usable HOME, but OS=Windows_NT makes the program look at HOMEPATH, which
  // is not set.
  const std::vector<std::string> environments[] = {
      {"HOME=" + home + "/missing", "TERM=xterm"},
      {"TERM=xterm"},
      {"OS=Windows_NT", "HOME=" + home, "TERM=xterm"},
  };
  for (const std::vector<std::string>& environment : environments) {
    Session session;
    ASSERT_TRUE(start(session, environment, home));
    ASSERT_TRUE(wait_for_end(session));
    EXPECT_EQ(exit_status(session), 1) << environment.front();
    EXPECT_EQ(session.screen, "I can't change to your home directory.\r\nI will now exit.\r\n")
        << environment.front();
    // The program was started in home, so a book here would mean that it carried on in its working
    // folder after the failed change.
    EXPECT_FALSE(std::filesystem::exists(database_path())) << environment.front();
  }
}

TEST_F(StartUp, ASecondCopyCannotUseTheDatabase) {
  Session first;
  ASSERT_TRUE(start_at_home(first));
  // Waiting for the prompt makes sure the first copy has the file in use before the second starts;
  // without it either copy could come first.
  ASSERT_TRUE(expect(first, "ready>"));
  Session second;
  ASSERT_TRUE(start_at_home(second));
  ASSERT_TRUE(wait_for_end(second));
  EXPECT_EQ(exit_status(second), 1);
  EXPECT_EQ(second.screen,
            "The database file is in use by another program.\r\nI will now exit.\r\n");
  ASSERT_TRUE(quit(first));
  EXPECT_EQ(database(), fresh_database());
}

// Everything in the folder: names, and the bytes of each regular file.
std::vector<std::string> snapshot(const std::string& folder) {
  std::vector<std::string> state;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    state.push_back(entry.path().filename().string());
    // is_regular_file follows links, hence the separate link test. A FIFO is listed by name only,
    // as opening one for reading would block until a writer came.
    if (entry.is_regular_file() && !entry.is_symlink()) {
      std::ifstream file(entry.path(), std::ios::binary);
      state.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    }
  }
  // Directory order is unspecified, so two snapshots can be compared only once sorted.
  std::sort(state.begin(), state.end());
  return state;
}

// A book that cannot be used is named for what it is; the program ends with status 1 and
// changes nothing. Files this user may not write are made for the user 65534.
TEST_F(StartUp, EachCauseThatTheBookCannotBeUsedIsNamed) {
  constexpr unsigned nobody = 65534;
  // Root is needed to give files to another user and to switch to that user.
  if (::geteuid() != 0 || ::access("/usr/bin/setpriv", X_OK) != 0) {
    GTEST_SKIP() << "needs root and setpriv to run namewell as another user";
  }
  const std::string read_only = "The database file is read-only.\r\nI will now exit.\r\n";
  const std::string not_regular =
      "The database file is not a regular file.\r\nI will now exit.\r\n";
  struct Case {
    const char* what;
    std::function<void(const std::string& folder)> make;
    // Root passes over permission bits, so the cases that depend on a file or folder mode must run
    // as the other user.
    bool as_nobody;
    std::string screen;
  };
  // The book is made by the current user and then handed over, so that the later run as the other
  // user finds a file it owns.
  const auto make_book = [this](const std::string& folder) {
    Session first;
    ASSERT_TRUE(start(first, {"HOME=" + folder, "TERM=xterm"}, folder));
    ASSERT_TRUE(quit(first));
    ASSERT_EQ(::chown((folder + "/contacts.edb").c_str(), nobody, nobody), 0);
  };
  const std::vector<Case> cases = {
      {"a file this user may not write",
       [&](const std::string& folder) {
         // The folder stays writable to its owner, so only the mode of the file stands in the way.
         make_book(folder);
         ::chmod((folder + "/contacts.edb").c_str(), 0444);
       },
       true, read_only},
      {"a folder that takes no journal beside the file",
       [&](const std::string& folder) {
         // Here the file stays writable, but mode 0555 on the folder lets its owner create nothing
         // beside it.
         make_book(folder);
         ::chmod(folder.c_str(), 0555);
       },
       true, read_only},
      {"no file, in a folder this user may not write",
       [](const std::string& folder) { ::chmod(folder.c_str(), 0555); }, true,
       "I couldn't create the database.\r\nI will now exit.\r\n"},
      {"a folder",
       [](const std::string& folder) { ::mkdir((folder + "/contacts.edb").c_str(), 0700); }, false,
       not_regular},
      {"a FIFO",
       [](const std::string& folder) { ::mkfifo((folder + "/contacts.edb").c_str(), 0600); }, false,
       not_regular},
      {"a link to a device",
       [](const std::string& folder) {
         ::symlink("/dev/null", (folder + "/contacts.edb").c_str());
       },
       false, not_regular},
      {"a link to nothing",
       [](const std::string& folder) {
         ::symlink((folder + "/gone.edb").c_str(), (folder + "/contacts.edb").c_str());
       },
       false, not_regular},
      {"a file everyone may write",
       [&](const std::string& folder) {
         // The owner can read and write this file, so the refusal comes from the access that
         // others have.
         make_book(folder);
         ::chmod((folder + "/contacts.edb").c_str(), 0666);
       },
       true,
       "The database file is not yours alone: another user could read or change it.\r\n"
       "I will now exit.\r\n"},
  };
  // The other user must be able to pass through home to reach the case folders inside it.
  ASSERT_EQ(::chown(home.c_str(), nobody, nobody), 0);
  for (size_t k = 0; k < cases.size(); ++k) {
    const Case& c = cases[k];
    SCOPED_TRACE(c.what);
    const std::string folder = home + "/case" + std::to_string(k);
    std::filesystem::create_directory(folder);
    ASSERT_EQ(::chown(folder.c_str(), nobody, nobody), 0);
    c.make(folder);
    // Taken after the preparation, so the later comparison shows only what the program did. A
    // journal left behind, or a gone.edb created through the dangling link, would appear as a new
    // name.
    const std::vector<std::string> before = snapshot(folder);
    Session session;
    const std::vector<std::string> environment = {"HOME=" + folder, "TERM=xterm"};
    ASSERT_TRUE(c.as_nobody ? start_as(session, nobody, environment, folder)
                            : start(session, environment, folder));
    ASSERT_TRUE(wait_for_end(session));
    EXPECT_EQ(exit_status(session), 1);
    EXPECT_EQ(session.screen, c.screen);
    EXPECT_EQ(snapshot(folder), before);
    ::chmod(folder.c_str(), 0700);
  }
}

TEST_F(StartUp, TheSystemFamilyChoosesTheHomeFolderVariable) {
  struct Case {
    const char* os;  // nullptr: not set
    bool from_homepath;
  };
  // The value is compared exactly: windows_nt in small letters still leads to HOME.
  const Case cases[] = {
      {"Windows_NT", true}, {"windows_nt", false}, {"Linux", false}, {nullptr, false}};
  for (const Case& c : cases) {
    const std::string windows_home = home + "/windows";
    const std::string posix_home = home + "/posix";
    // A book left by the previous round would satisfy the existence checks below, so both folders
    // start empty.
    std::filesystem::remove_all(windows_home);
    std::filesystem::remove_all(posix_home);
    std::filesystem::create_directory(windows_home);
    std::filesystem::create_directory(posix_home);
    // Both variables are set and name different folders, so the place where the book appears tells
    // which one was used.
    std::vector<std::string> environment = {"HOMEPATH=" + windows_home, "HOME=" + posix_home,
                                            "TERM=xterm"};
    if (c.os != nullptr) environment.push_back(std::string("OS=") + c.os);
    const std::string name = c.os != nullptr ? c.os : "OS not set";
    Session session;
    ASSERT_TRUE(start(session, environment, home)) << name;
    ASSERT_TRUE(quit(session)) << name;
    EXPECT_EQ(std::filesystem::exists(windows_home + "/contacts.edb"), c.from_homepath) << name;
    EXPECT_EQ(std::filesystem::exists(posix_home + "/contacts.edb"), !c.from_homepath) << name;
  }
}

}  // namespace
}  // namespace nw::e2e
