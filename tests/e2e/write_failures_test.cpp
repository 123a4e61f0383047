// Writes that fail under the dialogues: on a full file system (a small tmpfs as the home folder)
// an add, an edit and a deletion each say in one line that the change was not kept before the
// next "ready>", the file keeps nothing of it, and the session goes on: once there is room
// again, a contact is added and a stored one found in the same session.
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include <namewell/store.h>
#include <namewell/value.h>

#include "scenario.h"

namespace nw::e2e {
namespace {

// The book's table of contacts, as the address book names it.
constexpr const char* contacts_table_name = "Contact Information";

class FullDisk : public HomeFolder {
 protected:
  void SetUp() override {
    HomeFolder::SetUp();
    disk = home + "/disk";
    std::filesystem::create_directory(disk);
    if (::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=1m") != 0) {
      GTEST_SKIP() << "no tmpfs can be mounted here";
    }
    mounted = true;
  }

  void TearDown() override {
    if (mounted) ::umount2(disk.c_str(), MNT_DETACH);
    HomeFolder::TearDown();
  }

  std::vector<std::string> disk_environment() const {
    return {"HOME=" + disk, "TERM=xterm", "PATH=/usr/bin:/bin"};
  }
  std::string book() const { return disk + "/contacts.edb"; }
  std::string book_bytes() const {
    std::ifstream file(book(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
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
  void make_room() const { std::filesystem::remove(disk + "/filler"); }

  std::string disk;
  bool mounted = false;
};

// What the session shows after a change that was not kept: the message, the system's reason, a
// period, and the prompt.
::testing::AssertionResult refused_before_prompt(Session& session, const std::string& message) {
  if (auto said = expect(session, message); !said) return said;
  if (auto prompt = expect(session, "ready>"); !prompt) return prompt;
  if (!std::regex_match(session.skipped, std::regex(": No space left on device\\.\r\n"))) {
    return ::testing::AssertionFailure()
           << "after \"" << message << "\": \"" << session.skipped << "\"";
  }
  return ::testing::AssertionSuccess();
}

Fields named(const std::string& first) {
  return contact(first, "B", first);
}

TEST_F(FullDisk, AChangeThatCannotBeWrittenIsSaidAndTheSessionGoesOn) {
  struct Case {
    const char* what;
    bool filled_before_start;
    std::string input;  // redirected standard input; empty: the fields are typed
    std::function<::testing::AssertionResult(Session&)> change;
    std::string message;
    std::vector<std::string> kept;  // the contacts' first names at the end
  };
  const std::string huge(100000, 'h');
  const std::vector<Case> cases = {
      {"an add on a full disk",
       true,
       "",
       [](Session& s) { return add_contact(s, named("Ann")); },
       "I couldn't save this contact",
       {"A1", "A2", "A3", "Bob"}},
      {"an edit on a full disk",
       true,
       "",
       [](Session& s) {
         if (auto found = start_find(s, "A1", "B"); !found) return found;
         if (auto shown = expect(s, "continue."); !shown) return shown;
         type(s, "e");
         for (int k = 0; k < 8; ++k) {
           if (auto asked = expect(s, "unchanged."); !asked) return asked;
           type(s, k == 2 ? "New Street\r" : "\r");
         }
         return ::testing::AssertionSuccess();
       },
       "I couldn't change this contact",
       {"A1", "A2", "A3", "Bob"}},
      {"a deletion on a full disk",
       true,
       "",
       [](Session& s) {
         if (auto found = start_find(s, "A2", "B"); !found) return found;
         if (auto shown = expect(s, "continue."); !shown) return shown;
         type(s, "d");
         return ::testing::AssertionSuccess();
       },
       "I couldn't delete this contact",
       {"A1", "A2", "A3", "Bob"}},
      {"an add larger than the room left once the book is open",
       false,
       huge + "\nLee\n\n\n\n\n\n\nBob\nB\n\n\n\n\n\n\nA1\nB\n",
       [](Session& s) {
         if (auto prompt = at_prompt(s); !prompt) return prompt;
         type(s, "n");
         return ::testing::AssertionSuccess();
       },
       "I couldn't save this contact",
       {"A1", "A2", "A3", "Bob"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::filesystem::remove(book());
    {
      Session first;
      ASSERT_TRUE(start(first, disk_environment(), disk));
      for (const char* name : {"A1", "A2", "A3"}) ASSERT_TRUE(add_contact(first, named(name)));
      ASSERT_TRUE(quit(first));
    }
    const std::string input_path = home + "/input";
    if (!c.input.empty()) std::ofstream(input_path, std::ios::binary) << c.input;
    if (c.filled_before_start) fill();
    Session session;
    ASSERT_TRUE(start(session, disk_environment(), disk, c.input.empty() ? "" : input_path));
    ASSERT_TRUE(at_prompt(session));
    if (!c.filled_before_start) fill();
    const std::string before = book_bytes();
    ASSERT_TRUE(c.change(session));
    ASSERT_TRUE(refused_before_prompt(session, c.message));
    EXPECT_EQ(book_bytes(), before);

    // The session goes on: with room again a contact is added, and a stored one is found.
    make_room();
    if (c.input.empty()) {
      ASSERT_TRUE(add_contact(session, named("Bob")));
      ASSERT_TRUE(start_find(session, "A1", "B"));
    } else {
      type(session, "n");
      ASSERT_TRUE(expect(session, "Email:"));
      ASSERT_TRUE(at_prompt(session));
      type(session, "N");
    }
    ASSERT_TRUE(expect(session, "First Name: A1\r\n"));
    ASSERT_TRUE(expect(session, "continue."));
    type(session, "x");
    ASSERT_TRUE(at_prompt(session));
    EXPECT_EQ(session.skipped.find("I couldn't"), std::string::npos) << session.skipped;
    ASSERT_TRUE(quit(session));

    const StoredFile stored = read_stored(book());
    ASSERT_TRUE(stored.sound);
    std::vector<std::string> names;
    for (const Fields& fields : stored.records) {
      names.push_back(fields[0]);
      if (fields[0] == "A1") {
        EXPECT_EQ(fields[2], "A1 Street");
      }
    }
    EXPECT_EQ(names, c.kept);
  }
}

// A writer killed after a change it committed but did not yet write into the file (durable mode,
// before its next sync), on a disk with no room for the file to take it: the address book's
// start-up says it could not complete the change and why.
TEST_F(FullDisk, AChangeThatCannotBeCompletedIsRefusedWithItsReasonAtStartUp) {
  {
    Session first;
    ASSERT_TRUE(start(first, disk_environment(), disk));
    ASSERT_TRUE(expect(first, "ready>"));
    ASSERT_TRUE(quit(first));
  }
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<Value> fields(8, Value(""));
    fields[0] = Value("Bo");
    fields[2] = Value(std::string(300000, 's'));
    const Value table(contacts_table_name);
    const bool changed =
        store::db_open_file(book(), store::lock_exclusive) == store::status_ok &&
        store::db_sync() == store::status_ok && store::db_choose_table(table) == store::status_ok &&
        store::db_add_record(Value(1), Value::sequence_of(std::move(fields)), table) ==
            store::status_ok;
    ::_exit(changed ? 0 : 1);  // killed before its sync: the change is in the journal only
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  fill();
  Session session;
  ASSERT_TRUE(start(session, disk_environment(), disk));
  ASSERT_TRUE(wait_for_end(session));
  EXPECT_EQ(exit_status(session), 1);
  EXPECT_EQ(session.screen,
            "I couldn't complete the last change to the database file: No space left on "
            "device.\r\nI will now exit.\r\n");
}

}  // namespace
}  // namespace nw::e2e
