/*
 * Plays a person at the program's terminal and supplies the byte images its file is compared with.
 * The dialogue steps wait for the program's text before they type and hand back the first failed
 * wait, so a test stops at the step that went wrong. The two expected images are written out byte
 * by byte without the store, which makes them an independent check of its layout. stored_keys and
 * record_count follow the positions inside such raw bytes, while read_stored goes through the
 * store itself.
 */
#include "scenario.h"

#include <namewell/store.h>

#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>

namespace nw::e2e {

namespace {

// at() throws for a position past the end, so the string must already have its full size; bytes
// are overwritten, never appended.
void put(std::string& file, size_t position, std::initializer_list<uint8_t> bytes) {
  for (uint8_t byte : bytes) file.at(position++) = static_cast<char>(byte);
}

// Words lie lowest byte first: B7 01 00 00 reads as 0xB7 + 0x100 = 439. The cast through uint8_t
// keeps bytes from 0x80 up from being sign-extended where char is signed.
uint32_t word_at(const std::string& file, size_t position) {
  uint32_t word = 0;
  for (size_t k = 0; k < 4; ++k) {
    word |= static_cast<uint32_t>(static_cast<uint8_t>(file.at(position + k))) << (8 * k);
  }
  return word;
}

// The TableHeader of the first table.
uint32_t first_table_header(const std::string& database) {
  // In fresh_database the word at 3 is 19, so the header starts at 23, just behind the word put at
  // 19.
  return word_at(database, 3) + 4;
}

}  // namespace

void HomeFolder::SetUp() {
  // mkdtemp writes the chosen name over the Xs, so this has to be a writable array.
  char name[] = "/tmp/namewell-e2e-XXXXXX";
  ASSERT_NE(::mkdtemp(name), nullptr);
  home = name;
}

void HomeFolder::TearDown() {
  std::filesystem::remove_all(home);
}

std::vector<std::string> HomeFolder::environment() const {
  return {"HOME=" + home, "TERM=xterm", "PATH=/usr/bin:/bin"};
}

::testing::AssertionResult HomeFolder::start_at_home(Session& session) const {
  return start(session, environment(), home);
}

std::string HomeFolder::database() const {
  std::ifstream file(database_path(), std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

Fields contact(const std::string& first, const std::string& last, const std::string& tag) {
  return {first,          last,          tag + " Street", tag + " City",
          tag + " State", tag + " 1234", tag + " 555",    tag + "@example.com"};
}

::testing::AssertionResult at_prompt(Session& session) {
  const std::string_view prompt = "ready>";
  // A test may already have matched the prompt itself, as with expect(session, "ready>") followed
  // by quit; waiting again would then hang on a second prompt that never comes. A key typed since
  // makes the old prompt stale. The size check keeps the unsigned subtraction from wrapping.
  const bool just_matched =
      !session.typed_since_match && session.seen >= prompt.size() &&
      session.screen.compare(session.seen - prompt.size(), prompt.size(), prompt) == 0;
  if (just_matched) return ::testing::AssertionSuccess();
  return expect(session, prompt);
}

::testing::AssertionResult add_contact(Session& session, const Fields& fields) {
  static const char* const prompts[] = {"First Name:", "Last Name:", "Street Address:", "City:",
                                        "State:",      "zip Code:",  "Phone:",          "Email:"};
  if (auto prompt = at_prompt(session); !prompt) return prompt;
  type(session, "n");
  for (size_t k = 0; k < fields.size(); ++k) {
    if (auto asked = expect(session, prompts[k]); !asked) return asked;
    type(session, fields[k] + "\r");
  }
  // The last Enter is only typed here, and the program may still be storing the contact. A caller
  // that needs it stored must wait with at_prompt or quit.
  return ::testing::AssertionSuccess();
}

::testing::AssertionResult start_find(Session& session, const std::string& first,
                                      const std::string& last) {
  if (auto prompt = at_prompt(session); !prompt) return prompt;
  type(session, "N");
  if (auto asked = expect(session, "First Name:"); !asked) return asked;
  type(session, first + "\r");
  if (auto asked = expect(session, "Last Name:"); !asked) return asked;
  type(session, last + "\r");
  return ::testing::AssertionSuccess();
}

std::string shown_contact(const Fields& fields) {
  // Not the same texts as the prompts in add_contact: the street is asked for as "Street Address:"
  // but shown as "Street: ".
  static const char* const labels[] = {"First Name: ", "Last Name: ", "Street: ", "City: ",
                                       "State: ",      "zip Code: ",  "Phone: ",  "Email: "};
  std::string screen;
  for (size_t k = 0; k < fields.size(); ++k) screen += labels[k] + fields[k] + "\r\n";
  return screen +
         "Type the d key to delete this contact.\r\n"
         "Type the e key to edit this contact.\r\n"
         "Type any other key to continue.\r\n";
}

::testing::AssertionResult quit(Session& session) {
  if (auto prompt = at_prompt(session); !prompt) return prompt;
  type(session, "q");
  if (auto ended = wait_for_end(session); !ended) return ended;
  if (exit_status(session) != 0) {
    return ::testing::AssertionFailure() << "exit status " << exit_status(session);
  }
  return ::testing::AssertionSuccess();
}

std::string fresh_database() {
  // Bytes not put below stay zero, among them the record count at 27 and the slot count at 355.
  // The name fills 439 to 457, and a zero at 458 ends the file.
  std::string file(459, '\0');
  put(file, 0, {0x4D, 0x04, 0x00});
  put(file, 3, {0x13, 0x00, 0x00, 0x00});
  put(file, 11, {0x6B, 0x00, 0x00, 0x00});
  put(file, 15, {0x58, 0x00, 0x00, 0x00});
  put(file, 19, {0x01, 0x00, 0x00, 0x00});
  put(file, 23, {0xB7, 0x01, 0x00, 0x00});
  put(file, 31, {0x01, 0x00, 0x00, 0x00});
  put(file, 35, {0x63, 0x01, 0x00, 0x00});
  put(file, 103, {0x2C, 0x00, 0x00, 0x00});
  // 204 is this size word itself plus the 50 slots of four bytes that start at 151.
  put(file, 147, {0xCC, 0x00, 0x00, 0x00});
  put(file, 351, {0x54, 0x00, 0x00, 0x00});
  put(file, 359, {0x97, 0x00, 0x00, 0x00});
  put(file, 435, {0x18, 0x00, 0x00, 0x00});
  file.replace(439, 19, "Contact Information");
  return file;
}

std::string database_with_ann_lee() {
  std::string file = fresh_database();
  // The 37 new bytes go behind the existing blocks, which keep their places; resizing comes first
  // because put cannot grow the string.
  file.resize(496);
  put(file, 27, {0x01, 0x00, 0x00, 0x00});
  put(file, 151, {0xEB, 0x01, 0x00, 0x00});
  put(file, 355, {0x01, 0x00, 0x00, 0x00});
  put(file, 459, {0x1C, 0x00, 0x00, 0x00});
  put(file, 463, {0xFE, 0x08, 0xFE, 0x03, 0x4A, 0x77, 0x77, 0xFE, 0x03, 0x55, 0x6E, 0x6E,
                  0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00, 0xFE, 0x00});
  put(file, 487, {0x09, 0x00, 0x00, 0x00});
  put(file, 491, {0xCF, 0x01, 0x00, 0x00, 0x0A});
  return file;
}

std::vector<int> stored_keys(const std::string& database) {
  const uint32_t header = first_table_header(database);
  const uint32_t blocks = word_at(database, header + 8);
  // Traced for Ann Lee's file: the header is at 23 and the directory at 355, whose first pair is
  // count 1 and block 151. Slot 0 there holds 491, and the byte at 495 is 10, which gives key 1.
  const uint32_t directory = word_at(database, header + 12);
  std::vector<int> keys;
  for (uint32_t k = 0; k < blocks; ++k) {
    const uint32_t count = word_at(database, directory + 8 * k);
    const uint32_t block = word_at(database, directory + 8 * k + 4);
    for (uint32_t slot = 0; slot < count; ++slot) {
      const uint32_t entry = word_at(database, block + 4 * slot);
      keys.push_back(static_cast<uint8_t>(database.at(entry + 4)) - 9);
    }
  }
  return keys;
}

StoredFile read_stored(const std::string& path) {
  StoredFile stored;
  // Closes whatever an earlier caller left open, so that the calls below work on this file.
  store::db_close();
  if (store::db_open_file(path, store::lock_none) != store::status_ok) return stored;
  stored.opened = true;
  stored.sound = store::db_check_integrity();
  const Value table("Contact Information");
  if (stored.sound && store::db_choose_table(table) == store::status_ok) {
    const int64_t count = store::db_table_size(table);
    for (int64_t i = 1; i <= count; ++i) {
      const Value data = store::db_record_data(Value(i), table);
      // Records and elements count from 1. A record that is not a sequence of eight is left out,
      // so it shows up as a missing contact.
      if (!data.is_sequence() || data.length() != 8) continue;
      Fields fields;
      for (size_t k = 0; k < 8; ++k) text_to_bytes(data.element(k + 1), &fields[k]);
      stored.records.push_back(fields);
    }
  }
  store::db_close();
  return stored;
}

unsigned record_count(const std::string& database) {
  return word_at(database, first_table_header(database) + 4);
}

}  // namespace nw::e2e
