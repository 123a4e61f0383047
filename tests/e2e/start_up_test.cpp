// Start-up through the real binary: the home folder, the database file and the greeting.
#include <filesystem>
#include <fstream>

#include "pty_driver.h"
#include "scenario.h"

namespace nw::e2e {
namespace {

using StartUp = HomeFolder;

TEST_F(StartUp, FirstRunCreatesTheDatabaseAndGreetsANewUser) {
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(expect(session, "ready>"));
  EXPECT_EQ(session.skipped,
            "Namewell address book\r\n"
            "It looks like You are using Namewell for the first time.\r\n"
            "Type n to add a new contact.\r\n");
  ASSERT_TRUE(quit(session));
  EXPECT_EQ(database(), fresh_database());
}

TEST_F(StartUp, SecondRunPointsToTheHelp) {
  {
    Session first;
    ASSERT_TRUE(start_at_home(first));
    ASSERT_TRUE(quit(first));
  }
  Session second;
  ASSERT_TRUE(start_at_home(second));
  ASSERT_TRUE(expect(second, "ready>"));
  EXPECT_EQ(second.skipped, "Namewell address book\r\nType the questionmark for help.\r\n");
  ASSERT_TRUE(quit(second));
  EXPECT_EQ(database(), fresh_database());
}

TEST_F(StartUp, ADatabaseWithoutTheContactsTableGetsIt) {
  // The file as db_new_file("contacts", 2, 5, 5) leaves it: no table yet.
  std::string empty_database = fresh_database().substr(0, 147);
  empty_database.replace(19, 20, std::string(20, '\0'));
  std::ofstream(database_path(), std::ios::binary) << empty_database;
  Session session;
  ASSERT_TRUE(start_at_home(session));
  ASSERT_TRUE(add_contact(session, {"Ann", "Lee", "", "", "", "", "", ""}));
  ASSERT_TRUE(quit(session));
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
  struct Damage {
    const char* what;
    size_t position;
    char byte;
  };
  const Damage damages[] = {
      {"record count above the records held", 27, '\x02'},
      {"FreeList pointer outside the file", 14, '\x7F'},
      {"IndexBlock size word too small", 147, '\x08'},
  };
  for (const Damage& damage : damages) {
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
    EXPECT_FALSE(std::filesystem::exists(database_path())) << environment.front();
  }
}

TEST_F(StartUp, ASecondCopyCannotUseTheDatabase) {
  Session first;
  ASSERT_TRUE(start_at_home(first));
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

TEST_F(StartUp, TheSystemFamilyChoosesTheHomeFolderVariable) {
  struct Case {
    const char* os;  // nullptr: not set
    bool from_homepath;
  };
  const Case cases[] = {
      {"Windows_NT", true}, {"windows_nt", false}, {"Linux", false}, {nullptr, false}};
  for (const Case& c : cases) {
    const std::string windows_home = home + "/windows";
    const std::string posix_home = home + "/posix";
    std::filesystem::remove_all(windows_home);
    std::filesystem::remove_all(posix_home);
    std::filesystem::create_directory(windows_home);
    std::filesystem::create_directory(posix_home);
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
