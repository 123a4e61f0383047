// namewell add, remove and import killed at random instants over their whole run, most of which
// is spent opening (and recovering) the book, changing it, syncing and closing it: the next
// command must find a sound book that holds every command that had completed and the killed one
// wholly or not at all (for import: every contact of its input, or none). And export -o, export
// --vdir and sync asked to end (SIGTERM) while they write a file: no temporary file is left, and
// the exit status is the request's own.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

// Starts namewell with the words, its output thrown away; returns its process.
pid_t start_namewell(const std::vector<std::string>& words, const std::string& home) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
    exec_namewell(words, home);
  }
  return child;
}

using Book = std::map<std::string, contacts::Contact>;

Book book_of(const std::vector<contacts::Contact>& stored) {
  Book book;
  for (const contacts::Contact& contact : stored) book[contact.fields[0]] = contact;
  return book;
}

TEST_F(CommandLineTest, KilledCommandsNeverDamageTheBookNorHalfDoIt) {
  std::mt19937 random(31);
  Book held;  // what the book held after the last command
  int runs = 0, refused = 0, damaged = 0, half_done = 0, lost = 0, done = 0;
  for (int k = 0; k < 250; ++k) {
    const bool add = held.size() < 5 || random() % 3 != 0;
    std::string first = "K" + std::to_string(k);
    if (!add) {
      auto chosen = held.begin();
      std::advance(chosen, static_cast<long>(random() % held.size()));
      first = chosen->first;
    }
    const contacts::Contact contact = make_contact(first, "Q", "run " + std::to_string(k));
    std::vector<std::string> words = {add ? "add" : "remove", "--first", first, "--last", "Q"};
    if (add)
      words.insert(words.end(), {"--email", contact.fields[7], "--phone", contact.fields[6]});
    const pid_t child = start_namewell(words, home);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 4000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ++runs;

    // A first command killed before it made the book leaves no file: nothing to check.
    if (held.empty() && !file_exists(book())) continue;
    // check writes nothing: the next reader completes what the killed command left in its
    // journal, then the check looks at the file.
    if (run({"list"}).status != 0 || run({"check"}).status != 0) {
      ++refused;
      continue;
    }
    const Book now = book_of(stored_contacts(book()));
    if (now.empty() && !held.empty()) ++damaged;
    for (const auto& [name, fields] : held) {
      if (name != first && (now.count(name) == 0 || now.at(name).fields != fields.fields)) ++lost;
    }
    const bool present = now.count(first) > 0;
    const bool whole = present && now.at(first).fields[6] == contact.fields[6] &&
                       now.at(first).fields[7] == contact.fields[7];
    if (add && present && !whole) ++half_done;
    if (add ? present : !present) ++done;
    held = now;
  }
  std::printf(
      "namewell add/remove killed: %d runs, %d refused restarts, %d damaged books, %d half-done, "
      "%d lost, killed command done %d / not done %d\n",
      runs, refused, damaged, half_done, lost, done, runs - done);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(damaged, 0);
  EXPECT_EQ(half_done, 0);
  EXPECT_EQ(lost, 0);
}

// A vCard file of `count` contacts whose first names start with the prefix.
std::string cards_named(const std::string& prefix, int count) {
  std::string text;
  for (int j = 0; j < count; ++j) {
    const std::string first = prefix + std::to_string(j);
    text += "BEGIN:VCARD\r\nVERSION:3.0\r\nN:Batch;" + first + ";;;\r\nFN:" + first +
            " Batch\r\nEMAIL:" + first + "@example.org\r\nEND:VCARD\r\n";
  }
  return text;
}

TEST_F(CommandLineTest, AKilledImportLeavesAllOfItsContactsOrNone) {
  constexpr int per_import = 100;
  std::mt19937 random(47);
  ASSERT_EQ(run({"add", "--first", "Ada", "--last", "Lovelace"}).status, 0);
  size_t held = 1;
  int runs = 0, refused = 0, partial = 0, whole = 0;
  for (int k = 0; k < 60; ++k) {
    const std::string input = home + "/batch.vcf";
    write_file(input, cards_named("I" + std::to_string(k) + "-", per_import));
    const pid_t child = start_namewell({"import", input}, home);
    std::this_thread::sleep_for(std::chrono::microseconds(random() % 12000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ++runs;
    // check writes nothing: the next reader completes what the killed command left in its
    // journal, then the check looks at the file.
    if (run({"list"}).status != 0 || run({"check"}).status != 0) {
      ++refused;
      continue;
    }
    const size_t now = stored_contacts(book()).size();
    if (now == held + per_import) {
      ++whole;
    } else if (now != held) {
      ++partial;
    }
    held = now;
  }
  std::printf("namewell import killed: %d runs, %d refused restarts, %d partial, %d whole\n", runs,
              refused, partial, whole);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(partial, 0);
}

// True when the folder holds a name that starts with '.': a temporary file, as every file the
// commands write is made under such a name first.
bool holds_temporary(const std::string& folder) {
  std::error_code missing;
  for (const auto& entry : std::filesystem::directory_iterator(folder, missing)) {
    if (entry.path().filename().string().starts_with(".")) return true;
  }
  return false;
}

size_t cards_in(const std::string& folder) {
  return file_exists(folder) ? folder_entries(folder).size() : 0;
}

// How a command asked to end while it was writing ended.
struct Ending {
  bool asked = false;       // a temporary file of it was seen, and the request went at once
  bool by_request = false;  // it ended by the signal, as it would have without a handler
};

// Runs namewell with the words until a temporary file appears in the folder, then sends SIGTERM.
Ending terminate_while_writing(const std::vector<std::string>& words, const std::string& home,
                               const std::string& folder) {
  const pid_t child = start_namewell(words, home);
  int status = 0;
  while (!holds_temporary(folder)) {
    if (::waitpid(child, &status, WNOHANG) == child) return {};  // done before it wrote a file
  }
  ::kill(child, SIGTERM);
  ::waitpid(child, &status, 0);
  return {true, WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM};
}

TEST_F(CommandLineTest, ACommandAskedToEndWhileWritingLeavesNoTemporaryFile) {
  constexpr size_t contacts = 20000;  // an export of several megabytes, sync's cards one by one
  write_file(home + "/big.vcf", cards_named("T", static_cast<int>(contacts)));
  ASSERT_EQ(run({"import", home + "/big.vcf"}).status, 0);
  std::filesystem::create_directory(home + "/vdir");
  const std::string out = home + "/out.vcf";
  const struct {
    const char* name;
    std::vector<std::string> words;
    std::string folder;                   // where it writes
    std::function<bool()> written_whole;  // whether it finished writing before it ended
  } cases[] = {
      {"export -o", {"export", "-o", out}, home, [&] { return file_exists(out); }},
      {"export --vdir",
       {"export", "--vdir", home + "/cards"},
       home + "/cards",
       [&] { return cards_in(home + "/cards") == contacts; }},
      {"sync",
       {"sync", "--vdir", home + "/vdir"},
       home + "/vdir",
       [&] { return cards_in(home + "/vdir") == contacts; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int cut_short = 0;
    for (int k = 0; k < 5; ++k) {
      std::filesystem::remove(out);
      const Ending ending = terminate_while_writing(c.words, home, c.folder);
      EXPECT_FALSE(holds_temporary(c.folder)) << "run " << k;
      if (!ending.asked) continue;
      EXPECT_TRUE(ending.by_request) << "run " << k;
      if (!c.written_whole()) ++cut_short;
    }
    std::printf("namewell %s asked to end while writing: %d of 5 runs cut short\n", c.name,
                cut_short);
    EXPECT_GT(cut_short, 0) << "no request came while a file was being written";
    EXPECT_EQ(run({"check"}).status, 0) << "the book is sound";
  }
}

}  // namespace
}  // namespace nw::cli_test
