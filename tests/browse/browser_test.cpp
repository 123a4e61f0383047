// The browser's logic on a real book file, without a terminal: the filter typed letter by letter
// (which only narrows what is shown) always shows what a filter made at once from the whole book
// shows, whatever the search rules are.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "browse/browser.h"
#include "contacts/book.h"
#include "terminal/keys.h"

namespace nw::browse {
namespace {

class BrowserOnABook : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string name = (std::filesystem::temp_directory_path() / "browse-XXXXXX").string();
    ASSERT_NE(::mkdtemp(name.data()), nullptr);
    folder = name;
    book = contacts::open_book(folder + "/book.edb", contacts::OpenRequest{});
    ASSERT_EQ(book.state, contacts::BookState::created);
    const std::vector<std::vector<std::string>> stored = {
        {"Ann", "Lee", "1 Main St", "Boston", "MA", "02101", "+1 555-0100", "ann@example.org"},
        {"José", "Müller", "Hauptstr. 5", "München", "", "", "+49 89 1234567", "jm@example.com"},
        {"Bob", "Ng", "", "Austin", "TX", "", "555-0199", "bob@example.net"},
        {"Jürgen", "Mann", "", "Bonn", "", "", "0228 555", "jm@example.de"},
        {"Ann", "Bonner", "", "Boston", "", "", "", "ab@example.org"},
    };
    for (const auto& fields : stored) {
      contacts::Contact contact;
      for (size_t k = 0; k < fields.size(); ++k) contact.fields[k] = fields[k];
      const contacts::StoredContact done =
          contacts::store_contact(contacts::record_of(contact), book.next_key);
      book.next_key = done.key + 1;
      ASSERT_TRUE(contacts::keep_change(book, done.stored).kept);
    }
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  // The names shown after the keys, in order.
  std::vector<std::string> names_after(const std::string& keys) {
    Browser browser = open_browser(book, terminal::TextMode::utf8, 80, 24);
    for (char c : keys) press_key(browser, static_cast<uint8_t>(c));
    std::vector<std::string> names;
    for (size_t index : browser.shown) {
      names.push_back(contacts::display_name(browser.entries[index].contact));
    }
    return names;
  }

  std::string folder;
  contacts::Book book;
};

TEST_F(BrowserOnABook, TypingLetterByLetterShowsWhatTheWholeFilterShows) {
  // Each is typed after "/" one key at a time; the same text typed into a fresh filter in one
  // piece goes through the whole book. Backspace (127) widens again.
  const std::vector<std::string> typed = {"bo",
                                          "boston",
                                          "ann b",
                                          "ann\x7f\x7f\x7f"
                                          "bob",
                                          "555",
                                          "555-01",
                                          "example.org",
                                          "m\xC3\xBC",
                                          "zz"};
  for (const std::string& keys : typed) {
    SCOPED_TRACE(keys);
    std::string whole;
    for (char c : keys) {
      if (c == '\x7f') {
        whole.pop_back();
      } else {
        whole.push_back(c);
      }
    }
    Browser fresh = open_browser(book, terminal::TextMode::utf8, 80, 24);
    fresh.filter = terminal::field_with(whole);
    press_key(fresh, '/');
    press_key(fresh, 'x');
    press_key(fresh, 127);  // the filter is made afresh for the whole text
    std::vector<std::string> at_once;
    for (size_t index : fresh.shown) {
      at_once.push_back(contacts::display_name(fresh.entries[index].contact));
    }
    EXPECT_EQ(names_after("/" + keys), at_once);
  }
  EXPECT_EQ(names_after("/boston"), (std::vector<std::string>{"Ann Bonner", "Ann Lee"}));
  EXPECT_TRUE(names_after("/zz").empty());
}

}  // namespace
}  // namespace nw::browse
