// What the end-to-end scenarios share: a fresh home folder per test, the dialogue steps a person
// goes through, and the database files that the first run and the first contact must produce.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "pty_driver.h"

namespace nw::e2e {

using Fields = std::array<std::string, 8>;

class HomeFolder : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // HOME naming the fresh folder, a terminal type and a search path; nothing else.
  std::vector<std::string> environment() const;
  ::testing::AssertionResult start_at_home(Session& session) const;
  std::string database_path() const { return home + "/contacts.edb"; }
  // The database file's bytes; empty when it does not exist.
  std::string database() const;

  std::string home;
};

// A contact with the two names and the other six fields derived from the tag, so that contacts
// of the same names can be told apart.
Fields contact(const std::string& first, const std::string& last, const std::string& tag);

// Waits for the "ready>" prompt; a prompt just matched, with nothing typed since, counts.
::testing::AssertionResult at_prompt(Session& session);
// At the prompt: "n" and every field typed with Enter.
::testing::AssertionResult add_contact(Session& session, const Fields& fields);
// At the prompt: "N" and the two names typed with Enter.
::testing::AssertionResult start_find(Session& session, const std::string& first,
                                      const std::string& last);
// The eight display lines and the three choice lines of a found contact, as on the screen.
std::string shown_contact(const Fields& fields);
// At the prompt: "q"; the program must end with status 0.
::testing::AssertionResult quit(Session& session);

// The file after the first run: db_new_file("contacts", 2, 5, 5) and the table of 50 slots.
std::string fresh_database();
// That file after adding Ann Lee with the six other fields empty.
std::string database_with_ann_lee();
// The keys of the contacts table's records in record order (keys of one packed byte only).
std::vector<int> stored_keys(const std::string& database);
// The record count of the contacts table.
unsigned record_count(const std::string& database);

// The contacts file as another program reads it, without locking it.
struct StoredFile {
  bool opened = false;
  bool sound = false;           // the record store finds the file sound
  std::vector<Fields> records;  // the contacts in record (key) order, when sound
};
StoredFile read_stored(const std::string& path);

}  // namespace nw::e2e
