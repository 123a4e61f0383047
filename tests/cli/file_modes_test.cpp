// The modes of what the command line writes, under umask 022 as most systems set it: a table
// over the commands that write files by name (export -o, export --vdir, sync's cards and
// conflict copies, recover's kept file), each run by the real binary. Every file a command makes
// is 0600 and every folder 0700; a file it rewrites (a khard card at 0600, one at 0640, an
// export over an earlier one) and a folder that was there keep their modes; nothing else appears
// beside them. The book's own file is the record store's and is not looked at here.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

std::string octal(unsigned mode) {
  char digits[8];
  std::snprintf(digits, sizeof digits, "%04o", mode);
  return digits;
}

// Public throughout: the cases of the table work on it from outside.
class FileModes : public CommandLineTest {
 public:
  using CommandLineTest::book;
  using CommandLineTest::run;

  void SetUp() override {
    CommandLineTest::SetUp();
    found_umask_ = ::umask(022);
  }
  void TearDown() override {
    ::umask(found_umask_);
    CommandLineTest::TearDown();
  }

  std::string at(const std::string& name) const { return home + "/" + name; }
  void add(const std::string& first, const std::string& last) const {
    const std::string email = first + "@example.org";
    ASSERT_EQ(run({"add", "--first", first, "--last", last, "--email", email}).status, 0);
  }
  void set_mode(const std::string& name, unsigned mode) const {
    ASSERT_EQ(::chmod(at(name).c_str(), mode), 0) << name;
  }
  // The name of the card in the folder whose contact has the first name.
  std::string card_of(const std::string& folder, const std::string& first) const {
    for (const std::string& name : folder_entries(at(folder))) {
      if (read_file(at(folder + "/" + name)).find("FN:" + first + " ") != std::string::npos) {
        return folder + "/" + name;
      }
    }
    ADD_FAILURE() << "no card of " << first << " in " << folder;
    return folder + "/none";
  }
  // Every file and folder under home by its path from there, with its mode.
  std::map<std::string, std::string> modes() const {
    std::map<std::string, std::string> found;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(home)) {
      struct stat info {};
      ::lstat(entry.path().c_str(), &info);
      found[entry.path().lexically_relative(home).string()] = octal(info.st_mode & 07777);
    }
    return found;
  }
  void empty_home() const {
    for (const auto& entry : std::filesystem::directory_iterator(home)) {
      std::filesystem::remove_all(entry.path());
    }
  }

 private:
  mode_t found_umask_ = 0;
};

// A file or folder a command makes: its path from home (a regular expression) and its mode.
struct Made {
  std::string path;
  std::string mode;
};

struct ModeCase {
  const char* name;
  std::function<void(FileModes&)> before;  // after Ann, Bob and Cy are added
  std::vector<std::string> words;          // "@/" stands for the home folder
  std::vector<Made> made;
  std::function<void(FileModes&)> check = nullptr;  // anything more to check
};

// The contact as add made it, with a phone number the card will show once it is rewritten.
contacts::Contact with_phone(const std::string& first, const std::string& last) {
  contacts::Contact contact;
  contact[contacts::first_name] = first;
  contact[contacts::last_name] = last;
  contact[contacts::email] = first + "@example.org";
  contact[contacts::phone] = "555-0199";
  return contact;
}

const std::vector<ModeCase>& mode_cases() {
  const std::string card = "[0-9a-f-]+\\.vcf";
  static const std::vector<ModeCase> cases = {
      {"export -o a new file",
       [](FileModes&) {},
       {"export", "-o", "@/out.vcf"},
       {{"out.vcf", "0600"}}},
      {"export -o over a file at 0640",
       [](FileModes& t) {
         write_file(t.at("out.csv"), "old");
         t.set_mode("out.csv", 0640);
       },
       {"export", "--format", "csv", "-o", "@/out.csv"},
       {},
       [](FileModes& t) { EXPECT_NE(read_file(t.at("out.csv")), "old"); }},
      {"export --vdir into a new folder",
       [](FileModes&) {},
       {"export", "--vdir", "@/cards"},
       {{"cards", "0700"}, {"cards/" + card, "0600"}}},
      {"export --vdir again, into a folder at 0755 over a card at 0640",
       [](FileModes& t) {
         ASSERT_EQ(t.run({"export", "--vdir", t.at("cards")}).status, 0);
         t.set_mode("cards", 0755);
         t.set_mode(t.card_of("cards", "Bob"), 0640);
         ASSERT_TRUE(edit_stored_contact(t.book(), "Bob", "Ng", with_phone("Bob", "Ng")));
       },
       {"export", "--vdir", "@/cards"},
       {},
       [](FileModes& t) {
         EXPECT_NE(read_file(t.at(t.card_of("cards", "Bob"))).find("555-0199"), std::string::npos);
       }},
      {"sync: the first, into a folder at 0755",
       [](FileModes& t) {
         std::filesystem::create_directory(t.at("vdir"));
         t.set_mode("vdir", 0755);
       },
       {"sync", "--vdir", "@/vdir"},
       {{"vdir/" + card, "0600"}}},
      {"sync: cards at 0600 and 0640 rewritten, a conflict copy kept",
       [](FileModes& t) {
         std::filesystem::create_directory(t.at("vdir"));
         ASSERT_EQ(t.run({"sync", "--vdir", t.at("vdir")}).status, 0);
         t.set_mode(t.card_of("vdir", "Ann"), 0600);
         t.set_mode(t.card_of("vdir", "Bob"), 0640);
         for (const char* first : {"Ann", "Bob", "Cy"}) {
           const std::string last = first[0] == 'A' ? "Lee" : first[0] == 'B' ? "Ng" : "Oh";
           ASSERT_TRUE(edit_stored_contact(t.book(), first, last, with_phone(first, last)));
         }
         // Cy's e-mail changed in the book and, differently, in the card: a conflict.
         contacts::Contact cy_edited = with_phone("Cy", "Oh");
         cy_edited[contacts::email] = "cy@book.example";
         ASSERT_TRUE(edit_stored_contact(t.book(), "Cy", "Oh", cy_edited));
         const std::string cy = t.at(t.card_of("vdir", "Cy"));
         std::string bytes = read_file(cy);
         bytes.replace(bytes.find("Cy@example.org"), 14, "cy@elsewhere.example");
         write_file(cy, bytes);
       },
       {"sync", "--vdir", "@/vdir"},
       {{"vdir.conflicts", "0700"}, {"vdir.conflicts/CONFLICT-" + card, "0600"}},
       [](FileModes& t) {
         for (const char* first : {"Ann", "Bob"}) {
           const std::string bytes = read_file(t.at(t.card_of("vdir", first)));
           EXPECT_NE(bytes.find("555-0199"), std::string::npos) << first << "'s card rewritten";
         }
       }},
      {"recover: the damaged file is kept with its mode",
       [](FileModes& t) {
         std::filesystem::resize_file(t.book(), std::filesystem::file_size(t.book()) - 8);
         ASSERT_NE(t.run({"check"}).status, 0) << "the book is damaged";
         t.set_mode("contacts.edb", 0640);
       },
       {"recover"},
       {{"contacts\\.edb\\.damaged-[0-9]{8}-[0-9]{6}", "0640"}}},
  };
  return cases;
}

std::vector<std::string> in_home(const std::vector<std::string>& words, const std::string& home) {
  std::vector<std::string> placed;
  for (const std::string& word : words) {
    placed.push_back(word.starts_with("@/") ? home + word.substr(1) : word);
  }
  return placed;
}

TEST_F(FileModes, WhatACommandMakesIsTheOwnersAloneAndWhatItRewritesKeepsItsMode) {
  for (const ModeCase& c : mode_cases()) {
    SCOPED_TRACE(c.name);
    empty_home();
    add("Ann", "Lee");
    add("Bob", "Ng");
    add("Cy", "Oh");
    c.before(*this);
    if (HasFatalFailure()) return;
    const std::map<std::string, std::string> before = modes();
    const Outcome outcome = run(in_home(c.words, home));
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    const std::map<std::string, std::string> after = modes();
    for (const auto& [path, mode] : before) {
      if (path == "contacts.edb" || after.count(path) == 0) continue;
      EXPECT_EQ(after.at(path), mode) << path << " was there before";
    }
    std::vector<bool> seen(c.made.size());
    for (const auto& [path, mode] : after) {
      if (before.count(path) != 0) continue;
      size_t k = 0;
      while (k < c.made.size() && !std::regex_match(path, std::regex(c.made[k].path))) ++k;
      if (k == c.made.size()) {
        ADD_FAILURE() << path << " was made, but not expected";
        continue;
      }
      EXPECT_EQ(mode, c.made[k].mode) << path;
      seen[k] = true;
    }
    for (size_t k = 0; k < c.made.size(); ++k) {
      EXPECT_TRUE(seen[k]) << "nothing made like " << c.made[k].path;
    }
    if (c.check) c.check(*this);
  }
}

}  // namespace
}  // namespace nw::cli_test
