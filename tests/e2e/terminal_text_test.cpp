// Text at the terminal in its two modes: on a UTF-8 terminal (LC_ALL=C.UTF-8) a typed letter is
// one character however many bytes it has, for Backspace and for the column limit alike; in the
// C locale every byte is a character, as it always was. Stored fields never reach the screen
// as control codes, in either mode, and keep every byte in the file.
#include <fstream>
#include <string>
#include <vector>

#include "pty_driver.h"
#include "scenario.h"

namespace nw::e2e {
namespace {

class TerminalText : public HomeFolder {
 protected:
  std::vector<std::string> environment_with(const std::string& locale) const {
    std::vector<std::string> entries = environment();
    entries.push_back("LC_ALL=" + locale);
    return entries;
  }

  // Adds a contact whose names are typed as the keys given, each name's echo checked.
  void add_typed(Session& session, const std::string& first_keys, const std::string& first_echo,
                 const std::string& last_keys, const std::string& last_echo) {
    ASSERT_TRUE(at_prompt(session));
    type(session, "n");
    ASSERT_TRUE(expect(session, "First Name:"));
    // The first key of a letter alone, then the rest: the program reads keys as they come.
    type(session, first_keys.substr(0, 4));
    type(session, first_keys.substr(4) + "\r");
    ASSERT_TRUE(expect(session, "\r\nLast Name:"));
    EXPECT_EQ(session.skipped, first_echo);
    type(session, last_keys + "\r");
    ASSERT_TRUE(expect(session, "\r\nStreet Address:"));
    EXPECT_EQ(session.skipped, last_echo);
    for (const char* prompt : {"City:", "State:", "zip Code:", "Phone:", "Email:"}) {
      type(session, "\r");
      ASSERT_TRUE(expect(session, prompt));
    }
    type(session, "\r");
  }
};

// "Jos" and "é", Backspace and "é" again; "M", the first byte of "ü", Backspace and "üller".
const std::string jose_keys =
    "Jos\xC3\xA9\x7f"
    "\xC3\xA9";
const std::string muller_keys =
    "M\xC3\x7f"
    "\xC3\xBCller";

TEST_F(TerminalText, BackspaceErasesWholeLettersOnAUtf8Terminal) {
  Session session;
  ASSERT_TRUE(start(session, environment_with("C.UTF-8"), home));
  // On a UTF-8 terminal a byte that starts no complete letter shows as "?".
  add_typed(session, jose_keys, "Jos\xC3\xA9\b \b\xC3\xA9", muller_keys, "M?\b \b\xC3\xBCller");
  ASSERT_TRUE(start_find(session, "Jos\xC3\xA9", "M\xC3\xBCller"));
  const Fields jose = {"Jos\xC3\xA9", "M\xC3\xBCller", "", "", "", "", "", ""};
  ASSERT_TRUE(expect(session, shown_contact(jose)));
  type(session, " ");
  ASSERT_TRUE(quit(session));
  const StoredFile stored = read_stored(database_path());
  ASSERT_TRUE(stored.sound);
  ASSERT_EQ(stored.records.size(), 1u);
  EXPECT_EQ(stored.records[0], jose);
}

TEST_F(TerminalText, TheSameKeysInTheCLocaleEraseOneByte) {
  Session session;
  ASSERT_TRUE(start(session, environment_with("C"), home));
  add_typed(session, jose_keys, "Jos\xC3\xA9\b \b\xC3\xA9", muller_keys, "M\xC3\b \b\xC3\xBCller");
  const Fields stored_bytes = {"Jos\xC3\xC3\xA9", "M\xC3\xBCller", "", "", "", "", "", ""};
  ASSERT_TRUE(start_find(session, stored_bytes[0], stored_bytes[1]));
  ASSERT_TRUE(expect(session, shown_contact(stored_bytes)));
  type(session, " ");
  ASSERT_TRUE(quit(session));
  const StoredFile stored = read_stored(database_path());
  ASSERT_TRUE(stored.sound);
  ASSERT_EQ(stored.records.size(), 1u);
  EXPECT_EQ(stored.records[0], stored_bytes);
}

TEST_F(TerminalText, TheColumnLimitCountsLettersNotBytes) {
  // "Email:" ends in column 6, so letters land in columns 7 to 78: 72 fit.
  std::string typed;
  for (int k = 0; k < 100; ++k) typed += "\xC3\xA9";
  for (const auto& [locale, kept] :
       {std::pair<std::string, size_t>{"C.UTF-8", 144}, std::pair<std::string, size_t>{"C", 72}}) {
    TearDown();
    SetUp();
    Session session;
    ASSERT_TRUE(start(session, environment_with(locale), home));
    Fields fields = {"Ann", "Lee", "", "", "", "", "", typed};
    ASSERT_TRUE(add_contact(session, fields));
    ASSERT_TRUE(quit(session));
    const StoredFile stored = read_stored(database_path());
    ASSERT_TRUE(stored.sound) << locale;
    ASSERT_EQ(stored.records.size(), 1u) << locale;
    EXPECT_EQ(stored.records[0][7], typed.substr(0, kept)) << locale;
  }
}

TEST_F(TerminalText, StoredControlCodesAreShownAsQuestionMarks) {
  const Fields hostile = {"Eve",
                          "Hack",
                          "\x1b[2J\x1b[31mred",
                          "bell\x07 back\b del\x7f tab\t",
                          "\xC2\x9B"
                          "31m",
                          "\x9b"
                          "0m",
                          "\x1b]0;title\x07",
                          "\xC3\xA9\xE6\x97\xA5"};
  struct Shown {
    std::string locale;
    Fields fields;
  };
  const Shown modes[] = {
      {"C",
       {"Eve", "Hack", "?[2J?[31mred", "bell? back? del? tab?",
        "\xC2\x9B"
        "31m",
        "\x9b"
        "0m",
        "?]0;title?", "\xC3\xA9\xE6\x97\xA5"}},
      {"C.UTF-8",
       {"Eve", "Hack", "?[2J?[31mred", "bell? back? del? tab?", "?31m", "?0m", "?]0;title?",
        "\xC3\xA9\xE6\x97\xA5"}},
  };
  for (const Shown& mode : modes) {
    TearDown();
    SetUp();
    // The contact is added from a redirected input, and the names to find follow it there.
    const std::string input_path = home + "/input";
    {
      std::ofstream input(input_path, std::ios::binary);
      for (const std::string& field : hostile) input << field << "\n";
      input << "Eve\nHack\n";
    }
    Session session;
    ASSERT_TRUE(start(session, environment_with(mode.locale), home, input_path));
    ASSERT_TRUE(at_prompt(session));
    type(session, "n");
    ASSERT_TRUE(expect(session, "Email:"));
    ASSERT_TRUE(at_prompt(session));
    type(session, "N");
    ASSERT_TRUE(expect(session, "Last Name:\r\n"));
    ASSERT_TRUE(expect(session, shown_contact(mode.fields))) << mode.locale;
    EXPECT_EQ(session.skipped, "") << mode.locale;
    // The edit dialogue shows the old values the same way.
    type(session, "e");
    for (size_t k = 0; k < hostile.size(); ++k) {
      ASSERT_TRUE(expect(session, "Press enter to leave unchanged.\r\n")) << mode.locale;
      EXPECT_EQ(session.skipped.find('\x1b'), std::string::npos) << mode.locale << " field " << k;
      EXPECT_NE(session.skipped.find(mode.fields[k] + "\r\n"), std::string::npos)
          << mode.locale << " field " << k;
      type(session, "\r");
    }
    ASSERT_TRUE(quit(session)) << mode.locale;
    const StoredFile stored = read_stored(database_path());
    ASSERT_TRUE(stored.sound) << mode.locale;
    ASSERT_EQ(stored.records.size(), 1u) << mode.locale;
    EXPECT_EQ(stored.records[0], hostile) << mode.locale;
  }
}

}  // namespace
}  // namespace nw::e2e
