// A long random session through the real binary, checked step by step against a model of the
// address book: adds (duplicates refused), finds showing every match in key order, deletions,
// edits that may give two contacts the same names, and restarts that recompute the next key.
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "scenario.h"

namespace nw::e2e {
namespace {

struct StoredContact {
  int key;
  Fields fields;
};

// The address book as the dialogues describe it.
struct Model {
  std::vector<StoredContact> contacts;  // in key order
  int next_key = 1;

  bool has_names(const std::string& first, const std::string& last) const {
    return std::any_of(contacts.begin(), contacts.end(), [&](const StoredContact& c) {
      return c.fields[0] == first && c.fields[1] == last;
    });
  }
  bool has_key(int key) const {
    return std::any_of(contacts.begin(), contacts.end(),
                       [key](const StoredContact& c) { return c.key == key; });
  }
  // The key the store accepts: the next key, or the first free one after it.
  void add(const Fields& fields) {
    int key = next_key;
    while (has_key(key)) ++key;
    const auto place = std::find_if(contacts.begin(), contacts.end(),
                                    [key](const StoredContact& c) { return c.key > key; });
    contacts.insert(place, StoredContact{key, fields});
    next_key = key + 1;
  }
  void restart() { next_key = static_cast<int>(contacts.size()) + 1; }
};

class RandomSession : public HomeFolder {
 protected:
  void check_file(const Model& model) {
    const StoredFile stored = read_stored(database_path());
    ASSERT_TRUE(stored.sound);
    std::vector<Fields> expected;
    std::vector<int> keys;
    for (const StoredContact& c : model.contacts) {
      expected.push_back(c.fields);
      keys.push_back(c.key);
    }
    EXPECT_EQ(stored.records, expected);
    EXPECT_EQ(stored_keys(database()), keys);
  }
};

const char* const first_names[] = {"Ann", "Bob", "Cy"};
const char* const last_names[] = {"Lee", "Ng"};

TEST_F(RandomSession, ARandomSessionMatchesTheModel) {
  std::mt19937 random(2026);
  Model model;
  auto pick = [&](auto& names) { return std::string(names[random() % std::size(names)]); };
  int tag = 0;
  auto session = std::make_unique<Session>();
  ASSERT_TRUE(start_at_home(*session));
  for (int step = 0; step < 120; ++step) {
    Session& s = *session;
    const unsigned action = random() % 10;
    if (action < 4) {
      const Fields fields =
          contact(pick(first_names), pick(last_names), "t" + std::to_string(++tag));
      if (model.has_names(fields[0], fields[1])) {
        ASSERT_TRUE(at_prompt(s));
        type(s, "n");
        ASSERT_TRUE(expect(s, "First Name:"));
        type(s, fields[0] + "\r");
        ASSERT_TRUE(expect(s, "Last Name:"));
        type(s, fields[1] + "\r");
        ASSERT_TRUE(expect(s, "You already added this contact.\r\nready>")) << step;
      } else {
        ASSERT_TRUE(add_contact(s, fields)) << step;
        model.add(fields);
      }
    } else if (action < 9) {
      const std::string first = pick(first_names);
      const std::string last = pick(last_names);
      ASSERT_TRUE(start_find(s, first, last)) << step;
      std::vector<size_t> matches;
      for (size_t i = 0; i < model.contacts.size(); ++i) {
        if (model.contacts[i].fields[0] == first && model.contacts[i].fields[1] == last) {
          matches.push_back(i);
        }
      }
      // Answers are applied to the model after the scan, from the last match back, so the
      // indexes of the earlier matches stay valid.
      std::vector<size_t> deleted;
      for (size_t i : matches) {
        Fields& fields = model.contacts[i].fields;
        ASSERT_TRUE(expect(s, shown_contact(fields))) << step;
        const unsigned choice = random() % 3;
        if (choice == 0) {
          type(s, "d");
          deleted.push_back(i);
        } else if (choice == 1) {
          type(s, "e");
          const bool rename = random() % 2 == 0;
          for (size_t k = 0; k < 8; ++k) {
            ASSERT_TRUE(expect(s, "Press enter to leave unchanged.\r\n")) << step;
            if (k == 3) {
              fields[3] = "edited " + std::to_string(++tag);
              type(s, fields[3] + "\r");
            } else if (k == 1 && rename) {
              fields[1] = pick(last_names);
              type(s, fields[1] + "\r");
            } else {
              type(s, "\r");
            }
          }
        } else {
          type(s, " ");
        }
      }
      ASSERT_TRUE(at_prompt(s)) << step;
      EXPECT_EQ(s.skipped.find("Type the d key"), std::string::npos) << "an unexpected match";
      for (auto i = deleted.rbegin(); i != deleted.rend(); ++i) {
        model.contacts.erase(model.contacts.begin() + static_cast<std::ptrdiff_t>(*i));
      }
    } else {
      ASSERT_TRUE(quit(s)) << step;
      check_file(model);
      model.restart();
      session = std::make_unique<Session>();
      ASSERT_TRUE(start_at_home(*session));
    }
  }
  ASSERT_TRUE(quit(*session));
  check_file(model);
}

}  // namespace
}  // namespace nw::e2e
