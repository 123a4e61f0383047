// namewell sync --vdir DIR: each kind of change the sync carries out (a card written, updated or
// removed, a contact added, replaced or deleted, a conflict copy kept), run by the real binary
// against a temporary vdir after a first sync of two contacts, then the first sync itself
// (pairing by names), the refusals, the state it keeps in the book's file, and cards another
// program changes while the sync runs. Every three-way
// case of the merge itself is tested directly in tests/sync/merge_test.cpp.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cli/exit_status.h"
#include "interchange/encoding.h"
#include "interchange/vcard_reader.h"
#include "interchange/vcard_writer.h"
#include "platform/file.h"
#include "platform/whole_files.h"
#include "run_namewell.h"
#include "stored_book.h"

namespace nw::cli_test {
namespace {

using contacts::Contact;

const std::string summary_of_nothing =
    "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n";

// A card as another program writes it: vCard 4.0, a UID of its own, properties we do not store.
const std::string foreign_card =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:urn:uuid:other-program-1\r\nN:Roe;Cy;Q.;Dr.;\r\n"
    "FN:Dr. Cy Q. Roe\r\nNICKNAME:Cyrus\r\nBDAY:19700101\r\n"
    "item1.EMAIL;TYPE=work;PREF=1:cy@work.example\r\nEMAIL;TYPE=home:cy@home.example\r\n"
    "TEL;TYPE=cell;VALUE=uri:tel:+1-555-0100\r\n"
    "ADR;TYPE=home:PO 7;Flat 2;1 Main St;Springfield;IL;62701;USA\r\n"
    "NOTE:A long note that another program keeps\\, with a comma and more words than fit o\r\n"
    " n one line.\r\nX-ABC-CUSTOM;X-PARAM=1:kept\r\nEND:VCARD\r\n";

Contact utf8_of(const Contact& contact) {
  Contact utf8;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    utf8.fields[k] = interchange::to_utf8(contact.fields[k]);
  }
  return utf8;
}

std::vector<Contact> sorted(std::vector<Contact> list) {
  std::sort(list.begin(), list.end(),
            [](const Contact& a, const Contact& b) { return a.fields < b.fields; });
  return list;
}

// Public throughout: the cases of the table work on it from outside.
class SyncCommand : public CommandLineTest {
 public:
  Outcome last;  // the outcome of the sync under test
  std::string first_sync_uid_of_bob;
  std::string bob_file;  // the name of Bob's card, where a case needs it

  std::string book_file() const { return book(); }
  std::string read_file_text(const std::string& name) const {
    return read_file(vdir() + "/" + name);
  }
  std::string vdir() const { return home + "/vdir"; }
  std::string home_folder() const { return home; }
  std::string conflicts() const { return home + "/vdir.conflicts"; }

  void SetUp() override {
    CommandLineTest::SetUp();
    std::filesystem::create_directory(vdir());
  }

  Outcome sync(std::vector<std::string> more = {}) const {
    std::vector<std::string> words = {"sync", "--vdir", vdir()};
    words.insert(words.end(), more.begin(), more.end());
    return run(words);
  }
  void add(const Contact& c) const {
    const Outcome outcome =
        run({"add", "--first", c.fields[0], "--last", c.fields[1], "--street", c.fields[2],
             "--city", c.fields[3], "--state", c.fields[4], "--zip", c.fields[5], "--phone",
             c.fields[6], "--email", c.fields[7]});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
  }
  void remove(const std::string& first, const std::string& last) const {
    ASSERT_EQ(run({"remove", "--first", first, "--last", last}).status, 0);
  }
  Outcome command(const std::vector<std::string>& words) const { return run(words); }
  void edit(const Contact& from, const Contact& to) const {
    ASSERT_TRUE(edit_stored_contact(book(), from.fields[0], from.fields[1], to));
  }

  // The vdir's files by name.
  std::map<std::string, std::string> files() const {
    std::map<std::string, std::string> found;
    for (const std::string& name : folder_entries(vdir())) {
      found[name] = read_file(vdir() + "/" + name);
    }
    return found;
  }
  // The file holding the card of the given names (empty when none does).
  std::string file_of(const std::string& first, const std::string& last) const {
    for (const auto& [name, bytes] : files()) {
      const interchange::VcardReadResult read = interchange::read_vcards(bytes);
      if (read.cards.size() == 1 && read.cards[0].contact[contacts::first_name] == first &&
          read.cards[0].contact[contacts::last_name] == last) {
        return name;
      }
    }
    return "";
  }
  std::string uid_in(const std::string& name) const { return uid_of_file(vdir() + "/" + name); }
  static std::string uid_of_file(const std::string& path) {
    const interchange::VcardReadResult read = interchange::read_vcards(read_file(path));
    return read.cards.size() == 1 ? read.cards[0].uid : "";
  }
  // The contacts of every valid card of the vdir.
  std::vector<Contact> vdir_contacts() const {
    std::vector<Contact> found;
    for (const auto& [name, bytes] : files()) {
      const interchange::VcardReadResult read = interchange::read_vcards(bytes);
      if (read.cards.size() == 1) found.push_back(read.cards[0].contact);
    }
    return sorted(found);
  }
  std::vector<Contact> book_contacts() const {
    std::vector<Contact> found;
    for (const Contact& contact : stored_contacts(book())) found.push_back(utf8_of(contact));
    return sorted(found);
  }
  std::vector<std::string> conflict_copies() const {
    if (!file_exists(conflicts())) return {};
    std::vector<std::string> copies;
    for (const std::string& name : folder_entries(conflicts())) {
      copies.push_back(read_file(conflicts() + "/" + name));
    }
    return copies;
  }
  void write_card(const std::string& name, const std::string& bytes) const {
    write_file(vdir() + "/" + name, bytes);
  }
  // Replaces one line of a vdir file.
  void edit_card(const std::string& name, const std::string& from, const std::string& to) const {
    std::string bytes = read_file(vdir() + "/" + name);
    const size_t at = bytes.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    bytes.replace(at, from.size(), to);
    write_card(name, bytes);
  }
};

// Two contacts synced once: the start of every case. Ann's street holds a Windows-1252 byte,
// which the card holds as UTF-8; the book keeps its own bytes.
const Contact ann = make_contact("Ann", "Lee", "a\xe9");
const Contact bob = make_contact("Bob", "Ng", "b");

const Contact cy_roe{{"Cy", "Roe", "", "", "", "", "", ""}};
const Contact dan = make_contact("Dan", "Day", "d");

Contact foreign_contact() {
  return interchange::read_vcards(foreign_card).cards.at(0).contact;
}

Contact with_phone(Contact contact, const std::string& phone) {
  contact[contacts::phone] = phone;
  return contact;
}

struct ThreeWayCase {
  const char* name;
  std::function<void(SyncCommand&)> change;  // what happens on either side after the first sync
  std::vector<std::string> words;            // more words for the second sync
  std::string summary;                       // its last line
  std::vector<Contact> book;                 // what the book holds after it (as UTF-8)
  size_t conflict_copies = 0;
  std::function<void(SyncCommand&)> check = nullptr;  // anything more to check
};

const std::vector<ThreeWayCase>& three_way_cases() {
  static const std::vector<ThreeWayCase> cases = {
      {"new in the book",
       [](SyncCommand& t) { t.add(make_contact("Cy", "Oh", "c")); },
       {},
       "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann, bob, make_contact("Cy", "Oh", "c")},
       0,
       [](SyncCommand& t) {
         const std::string name = t.file_of("Cy", "Oh");
         EXPECT_EQ(name, t.uid_in(name) + ".vcf");
         EXPECT_NE(t.read_file_text(name).find("VERSION:3.0\r\n"), std::string::npos);
       }},
      {"new in the vdir (another program's vCard 4.0)",
       [](SyncCommand& t) { t.write_card("other.vcf", foreign_card); },
       {},
       "Synced: 0 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann, bob, foreign_contact()},
       0,
       [](SyncCommand& t) { EXPECT_EQ(t.read_file_text("other.vcf"), foreign_card); }},
      {"a card of another program changed in the book: all else in it kept byte for byte",
       [](SyncCommand& t) {
         t.write_card("other.vcf", foreign_card);
         ASSERT_EQ(t.sync().status, 0);
         t.edit(foreign_contact(), with_phone(foreign_contact(), "999"));
       },
       {},
       "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann, bob, with_phone(foreign_contact(), "999")},
       0,
       [](SyncCommand& t) {
         std::string expected = foreign_card;
         const std::string tel = "TEL;TYPE=cell;VALUE=uri:tel:+1-555-0100";
         expected.replace(expected.find(tel), tel.size(), "TEL;TYPE=cell;VALUE=uri:tel:999");
         // ... and a new REV before END: the time of the sync, in UTC.
         std::string card = t.read_file_text("other.vcf");
         const size_t rev = card.find("REV:");
         ASSERT_NE(rev, std::string::npos) << card;
         const std::string stamp = card.substr(rev + 4, card.find("\r\n", rev) - rev - 4);
         EXPECT_EQ(stamp.size(), 16u);
         EXPECT_EQ(stamp.find_first_not_of("0123456789T"), 15u);
         EXPECT_EQ(stamp.substr(8, 1) + stamp.substr(15), "TZ");
         EXPECT_EQ(card.erase(rev, 22), expected);
       }},
      {"a card of another program changed by namewell edit: the same card, all else kept",
       [](SyncCommand& t) {
         t.write_card("other.vcf", foreign_card);
         ASSERT_EQ(t.sync().status, 0);
         ASSERT_EQ(t.command({"edit", "--first", "Cy", "--last", "Roe", "--phone", "999"}).status,
                   0);
       },
       {},
       "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann, bob, with_phone(foreign_contact(), "999")},
       0,
       [](SyncCommand& t) {
         const std::string card = t.read_file_text("other.vcf");
         for (const char* kept : {"TEL;TYPE=cell;VALUE=uri:tel:999\r\n", "NICKNAME:Cyrus\r\n",
                                  "X-ABC-CUSTOM;X-PARAM=1:kept\r\n", "\r\nREV:"}) {
           EXPECT_NE(card.find(kept), std::string::npos) << kept;
         }
         EXPECT_EQ(t.files().size(), 3u);
       }},
      {"changed in the vdir",
       [](SyncCommand& t) { t.edit_card(t.file_of("Bob", "Ng"), "TEL:b-555", "TEL:777"); },
       {},
       "Synced: 0 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann, with_phone(bob, "777")}},
      {"deleted in the book",
       [](SyncCommand& t) { t.remove("Bob", "Ng"); },
       {},
       "Synced: 0 to the vdir, 0 from the vdir, 1 deleted, 0 conflicts.\n",
       {ann}},
      {"deleted in the vdir",
       [](SyncCommand& t) { std::filesystem::remove(t.vdir() + "/" + t.file_of("Bob", "Ng")); },
       {},
       "Synced: 0 to the vdir, 0 from the vdir, 1 deleted, 0 conflicts.\n",
       {ann}},
      {"changed on both sides: the vdir's version wins, the book's is kept",
       [](SyncCommand& t) {
         t.edit(bob, with_phone(bob, "111"));
         t.edit_card(t.file_of("Bob", "Ng"), "TEL:b-555", "TEL:222");
       },
       {},
       "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 1 conflicts.\n",
       {ann, with_phone(bob, "222")},
       1,
       [](SyncCommand& t) {
         EXPECT_NE(t.conflict_copies()[0].find("TEL:111"), std::string::npos);
         EXPECT_NE(t.last.out.find("Conflict: Bob Ng: the vdir's version kept, the book's is in " +
                                   t.conflicts() + "/CONFLICT-"),
                   std::string::npos)
             << t.last.out;
       }},
      {"changed on both sides in different fields: both changes on both sides, no copy",
       [](SyncCommand& t) {
         Contact moved = bob;
         moved[contacts::city] = "Newtown";
         t.edit(bob, moved);
         t.edit_card(t.file_of("Bob", "Ng"), "TEL:b-555", "TEL:777");
       },
       {},
       "Synced: 1 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann,
        [] {
          Contact both = with_phone(bob, "777");
          both[contacts::city] = "Newtown";
          return both;
        }()},
       0,
       [](SyncCommand& t) {
         EXPECT_EQ(t.last.out.find("Conflict:"), std::string::npos) << t.last.out;
         EXPECT_FALSE(file_exists(t.conflicts()));
       }},
      {"changed on both sides with --prefer book: the book's version wins, the vdir's is kept",
       [](SyncCommand& t) {
         t.edit(bob, with_phone(bob, "111"));
         t.edit_card(t.file_of("Bob", "Ng"), "TEL:b-555", "TEL:222");
       },
       {"--prefer", "book"},
       "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 1 conflicts.\n",
       {ann, with_phone(bob, "111")},
       1,
       [](SyncCommand& t) {
         EXPECT_NE(t.conflict_copies()[0].find("TEL:222"), std::string::npos);
       }},
      {"a key used again after a deletion: the new contact gets a UID of its own",
       [](SyncCommand& t) {
         t.remove("Bob", "Ng");                   // key 2, the last one
         t.add(make_contact("Dan", "Day", "d"));  // key 2 again
       },
       {},
       "Synced: 1 to the vdir, 0 from the vdir, 1 deleted, 0 conflicts.\n",
       {ann, make_contact("Dan", "Day", "d")},
       0,
       [](SyncCommand& t) {
         EXPECT_TRUE(has_key(t.book_file(), 2));
         EXPECT_EQ(t.file_of("Bob", "Ng"), "");
         EXPECT_NE(t.uid_in(t.file_of("Dan", "Day")), t.first_sync_uid_of_bob);
       }},
      {"a vdir file that is not a vCard: reported and left alone, the rest synced",
       [](SyncCommand& t) {
         t.write_card("broken.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN Cy\r\nEND:VCARD\r\n");
         t.edit(bob, with_phone(bob, "666"));
       },
       {},
       "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann, with_phone(bob, "666")},
       0,
       [](SyncCommand& t) {
         EXPECT_EQ(t.last.status, cli::exit_failed);
         EXPECT_EQ(t.last.err, "namewell: " + t.vdir() +
                                   "/broken.vcf: line 3: a content line without a colon; left "
                                   "alone\n");
         EXPECT_EQ(t.read_file_text("broken.vcf"),
                   "BEGIN:VCARD\r\nVERSION:3.0\r\nFN Cy\r\nEND:VCARD\r\n");
       }},
      {"a UID that is a path, its file taken by another card, the contact changed: a plain name",
       [](SyncCommand& t) {
         t.write_card("cy.vcf",
                      "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:../escaped\r\nN:Roe;Cy;;;\r\n"
                      "FN:Cy Roe\r\nEND:VCARD\r\n");
         ASSERT_EQ(t.sync().status, 0);
         t.write_card("cy.vcf", interchange::write_vcard(dan, "dan-1"));
         ASSERT_EQ(t.command({"edit", "--first", "Cy", "--last", "Roe", "--phone", "12"}).status,
                   0);
       },
       {},
       "Synced: 1 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann, bob, with_phone(cy_roe, "12"), dan},
       0,
       [](SyncCommand& t) {
         EXPECT_EQ(t.file_of("Cy", "Roe"), "_.._escaped.vcf");
         EXPECT_EQ(folder_entries(t.home_folder()),
                   (std::vector<std::string>{"contacts.edb", "vdir"}))
             << "nothing beside the vdir";
       }},
      {"a card gone, its file name taken by another card, the contact changed: both kept",
       [](SyncCommand& t) {
         t.add(cy_roe);
         ASSERT_EQ(t.sync().status, 0);
         t.write_card(t.file_of("Cy", "Roe"), interchange::write_vcard(dan, "dan-1"));
         ASSERT_EQ(t.command({"edit", "--first", "Cy", "--last", "Roe", "--phone", "12"}).status,
                   0);
       },
       {},
       "Synced: 1 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann, bob, with_phone(cy_roe, "12"), dan},
       0,
       [](SyncCommand& t) {
         EXPECT_EQ(t.uid_in(t.file_of("Dan", "Day")), "dan-1");
         EXPECT_EQ(t.files().size(), 4u);
       }},
      {"a card that no longer reads: its contact is left as it is",
       [](SyncCommand& t) {
         t.write_card(t.file_of("Bob", "Ng"), "BEGIN:VCARD\r\nEND:VCARD\r\nBEGIN:VCARD\r\n");
       },
       {},
       summary_of_nothing,
       {ann, bob},
       0,
       [](SyncCommand& t) { EXPECT_EQ(t.last.status, cli::exit_failed); }},
  };
  return cases;
}

void PrintTo(const ThreeWayCase& c, std::ostream* os) {
  *os << c.name;
}

class ThreeWay : public SyncCommand, public ::testing::WithParamInterface<ThreeWayCase> {};

TEST_P(ThreeWay, CarriesEachChangeAndThenAgrees) {
  const ThreeWayCase& c = GetParam();
  add(ann);
  add(bob);
  const Outcome first = sync();
  ASSERT_EQ(first.out, "Synced: 2 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n");
  ASSERT_EQ(first.err, "");
  first_sync_uid_of_bob = uid_in(file_of("Bob", "Ng"));
  c.change(*this);
  last = sync(c.words);
  const size_t summary_at = last.out.rfind("Synced:");
  ASSERT_NE(summary_at, std::string::npos) << last.err;
  EXPECT_EQ(last.out.substr(summary_at), c.summary) << last.err;
  std::vector<Contact> expected;
  for (const Contact& contact : c.book) expected.push_back(utf8_of(contact));
  EXPECT_EQ(book_contacts(), sorted(expected));
  if (last.err.empty()) {
    EXPECT_EQ(vdir_contacts(), sorted(expected)) << "the vdir holds what the book holds";
  }
  EXPECT_EQ(conflict_copies().size(), c.conflict_copies);
  if (c.check) c.check(*this);
  if (last.err.empty()) {
    EXPECT_EQ(last.status, 0);
  }
  // A second run finds nothing more to do.
  const Outcome again = sync(c.words);
  EXPECT_EQ(again.out, summary_of_nothing);
  EXPECT_EQ(again.err, last.err);
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreeWay, ::testing::ValuesIn(three_way_cases()),
                         [](const ::testing::TestParamInfo<ThreeWayCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

// Another program changes the vdir at the moment the sync is about to replace a card, remove one
// or give a name to one (the platform's hook acts for it, between the sync's read of the vdir and
// its write): its change is never overwritten but merged like any other, nothing of either side
// is lost, and the next sync finds nothing to do.
struct ConcurrentCase {
  const char* name;
  std::function<void(SyncCommand&)> change;     // in the book, after the first sync
  platform::FileCall call;                      // the other program acts at the first of these
  std::function<void(SyncCommand&)> meanwhile;  // what it does then
  std::string summary;
  std::vector<Contact> after;  // what the book and the vdir hold
  std::string kept_copy = {};  // the one conflict copy holds this; no copy when empty
};

void PrintTo(const ConcurrentCase& c, std::ostream* os) {
  *os << c.name;
}

void bob_phone_set_elsewhere(SyncCommand& t) {
  t.edit_card(t.file_of("Bob", "Ng"), "TEL:b-555", "TEL:777");
}

const std::vector<ConcurrentCase>& concurrent_cases() {
  static const std::vector<ConcurrentCase> cases = {
      {"a card about to be updated, another field changed in it: both changes kept",
       [](SyncCommand& t) {
         Contact edited = bob;
         edited[contacts::email] = "bob@new.example";
         t.edit(bob, edited);
       },
       platform::FileCall::create,
       bob_phone_set_elsewhere,
       "Synced: 1 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann,
        [] {
          Contact both = with_phone(bob, "777");
          both[contacts::email] = "bob@new.example";
          return both;
        }()}},
      {"a card about to be updated, the same field changed in it: a conflict",
       [](SyncCommand& t) { t.edit(bob, with_phone(bob, "111")); },
       platform::FileCall::create,
       bob_phone_set_elsewhere,
       "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 1 conflicts.\n",
       {ann, with_phone(bob, "777")},
       "TEL:111"},
      {"a card about to be removed",
       [](SyncCommand& t) { t.remove("Bob", "Ng"); },
       platform::FileCall::remove,
       bob_phone_set_elsewhere,
       "Synced: 0 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann, with_phone(bob, "777")}},
      {"a name about to be given to a card",
       [](SyncCommand& t) {
         t.bob_file = t.file_of("Bob", "Ng");
         std::filesystem::remove(t.vdir() + "/" + t.bob_file);
         t.edit(bob, with_phone(bob, "111"));
       },
       platform::FileCall::create,
       [](SyncCommand& t) { t.write_card(t.bob_file, interchange::write_vcard(dan, "dan-1")); },
       "Synced: 1 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n",
       {ann, with_phone(bob, "111"), dan}},
  };
  return cases;
}

class Concurrent : public SyncCommand, public ::testing::WithParamInterface<ConcurrentCase> {};

TEST_P(Concurrent, AChangeMadeWhileTheSyncRunsIsNeverOverwritten) {
  const ConcurrentCase& c = GetParam();
  add(ann);
  add(bob);
  ASSERT_EQ(sync().status, 0);
  c.change(*this);
  bool acted = false;
  platform::FaultPlan plan{c.call, 1, 0, 0, [&] {
                             c.meanwhile(*this);
                             acted = true;
                           }};
  platform::inject_file_faults(&plan);
  last = run_here({"-f", book(), "sync", "--vdir", vdir()});
  platform::inject_file_faults(nullptr);
  ASSERT_TRUE(acted);
  EXPECT_EQ(last.status, 0) << last.err;
  EXPECT_EQ(last.err, "");
  EXPECT_EQ(last.out.substr(last.out.rfind("Synced:")), c.summary) << last.out;
  std::vector<Contact> expected;
  for (const Contact& contact : c.after) expected.push_back(utf8_of(contact));
  EXPECT_EQ(book_contacts(), sorted(expected));
  EXPECT_EQ(vdir_contacts(), sorted(expected));
  const std::vector<std::string> copies = conflict_copies();
  ASSERT_EQ(copies.size(), c.kept_copy.empty() ? 0u : 1u);
  if (!copies.empty()) {
    EXPECT_NE(copies[0].find(c.kept_copy), std::string::npos) << copies[0];
  }
  EXPECT_EQ(sync().out, summary_of_nothing);
}

INSTANTIATE_TEST_SUITE_P(Cases, Concurrent, ::testing::ValuesIn(concurrent_cases()),
                         [](const ::testing::TestParamInfo<ConcurrentCase>& info) {
                           return "case" + std::to_string(info.index);
                         });

// A card that changes each time the sync is about to replace it (the book's edit wins by
// --prefer book, so every plan writes the card): after a few tries the sync stops, says so, and
// leaves the card as the other program left it and the book as it was; the next sync merges
// both, keeping the other program's last version as a conflict copy.
TEST_F(SyncCommand, ACardThatKeepsChangingIsLeftForTheNextSync) {
  add(bob);
  ASSERT_EQ(sync().status, 0);
  const std::string name = file_of("Bob", "Ng");
  const std::string uid = uid_in(name);
  edit(bob, with_phone(bob, "111"));
  int edits = 0;
  platform::FaultPlan plan{platform::FileCall::create, 1, 0, 0, nullptr};
  plan.meanwhile = [&] {
    write_card(name, interchange::write_vcard(with_phone(bob, std::to_string(++edits)), uid));
    plan.nth = plan.seen + 1;  // and again at the next call
  };
  platform::inject_file_faults(&plan);
  last = run_here({"-f", book(), "sync", "--vdir", vdir(), "--prefer", "book"});
  platform::inject_file_faults(nullptr);
  EXPECT_EQ(last.status, 2);
  EXPECT_EQ(last.out, "");
  EXPECT_EQ(last.err, "namewell: " + vdir() + "/" + name +
                          " changed again while the sync ran; it is left as it is: run namewell "
                          "sync again to finish\n");
  EXPECT_EQ(book_contacts(), std::vector<Contact>{with_phone(bob, "111")});
  EXPECT_EQ(vdir_contacts(), std::vector<Contact>{with_phone(bob, std::to_string(edits))});
  const std::string last_edit = "TEL:" + std::to_string(edits) + "\r\n";

  last = sync({"--prefer", "book"});
  EXPECT_EQ(last.out.substr(last.out.rfind("Synced:")),
            "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 1 conflicts.\n");
  EXPECT_EQ(vdir_contacts(), std::vector<Contact>{with_phone(bob, "111")});
  const std::vector<std::string> copies = conflict_copies();
  EXPECT_TRUE(std::any_of(copies.begin(), copies.end(), [&](const std::string& copy) {
    return copy.find(last_edit) != std::string::npos;
  }));
}

// The first sync of a book with a vdir that already holds its contacts (as another machine's
// sync left it): the same names are one contact; equal fields link them, other fields are a
// conflict in which nothing is lost.
TEST_F(SyncCommand, FirstSyncTakesTheSameNamesForOneContact) {
  add(ann);
  add(bob);
  write_card("ann.vcf", interchange::write_vcard(ann, "ann-1"));
  write_card("bob.vcf",
             "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:bob-1\r\nN:Ng;Bob;;;\r\nFN:Bob Ng\r\n"
             "TEL:12\r\nEND:VCARD\r\n");
  const Outcome outcome = sync();
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out.substr(outcome.out.rfind("Synced:")),
            "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 1 conflicts.\n");
  EXPECT_EQ(folder_entries(vdir()), (std::vector<std::string>{"ann.vcf", "bob.vcf"}));
  const std::vector<std::string> copies = conflict_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0].find("EMAIL:b@example.org"), std::string::npos) << "the book's Bob";
  EXPECT_EQ(book_contacts(), vdir_contacts());
  EXPECT_EQ(sync().out, summary_of_nothing);
}

// A state kept for another folder is no reason to delete anything: the sync with a new
// folder is a first sync, and a conflict copy never overwrites an earlier one.
TEST_F(SyncCommand, AnotherFolderIsAFirstSync) {
  add(ann);
  ASSERT_EQ(sync().status, 0);
  const std::string other = home + "/other";
  std::filesystem::create_directory(other);
  const Outcome outcome = run({"sync", "--vdir", other});
  EXPECT_EQ(outcome.out, "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n");
  EXPECT_EQ(book_contacts(), std::vector<Contact>{utf8_of(ann)});
  EXPECT_EQ(folder_entries(other).size(), 1u);

  // The same contact changed on both sides, twice: two copies side by side.
  for (const char* phone : {"1", "2"}) {
    const std::string name = folder_entries(other)[0];
    write_file(other + "/" + name,
               "BEGIN:VCARD\r\nVERSION:3.0\r\nUID:" + uid_of_file(other + "/" + name) +
                   "\r\nN:Lee;Ann;;;\r\nFN:Ann Lee\r\nTEL:" + phone + "\r\nEND:VCARD\r\n");
    edit(ann, with_phone(ann, std::string("book ") + phone));
    const Outcome conflict = run({"sync", "--vdir", other});
    EXPECT_EQ(conflict.out.substr(conflict.out.rfind("Synced:")),
              "Synced: 0 to the vdir, 0 from the vdir, 0 deleted, 1 conflicts.\n");
    edit(with_phone(ann, phone), ann);  // back to the fields of the first sync's case
  }
  EXPECT_EQ(folder_entries(other + ".conflicts").size(), 2u);
}

TEST_F(SyncCommand, AnEmptiedVdirDeletesNothingUnlessForced) {
  add(ann);
  add(bob);
  ASSERT_EQ(sync().status, 0);
  for (const std::string& name : folder_entries(vdir()))
    std::filesystem::remove(vdir() + "/" + name);
  const std::string before = read_file(book());
  const Outcome refused = sync();
  EXPECT_EQ(refused.status, cli::exit_refused);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err, "namewell: " + vdir() +
                             " holds no vCard, but 2 contacts of the book were synced with it; "
                             "nothing changed (--force-delete deletes them from the book)\n");
  EXPECT_EQ(read_file(book()), before);
  const Outcome forced = sync({"--force-delete"});
  EXPECT_EQ(forced.out, "Synced: 0 to the vdir, 0 from the vdir, 2 deleted, 0 conflicts.\n");
  EXPECT_TRUE(stored_contacts(book()).empty());
}

TEST_F(SyncCommand, RefusedWordsWriteNothing) {
  add(ann);
  const std::string before = read_file(book());
  const struct {
    std::vector<std::string> words;
    int status;
    std::string err;
  } cases[] = {
      {{"sync"}, 2, "namewell: sync needs --vdir DIR or --carddav URL\n"},
      {{"sync", "--vdir", vdir(), "--prefer", "newest"},
       2,
       "namewell: --prefer takes vdir or book, not \"newest\"\n"},
      {{"sync", "--vdir", vdir(), "extra"}, 2, "namewell: sync takes no operand: \"extra\"\n"},
      {{"sync", "--vdir", home + "/missing"}, 2, "namewell: no folder " + home + "/missing\n"},
  };
  for (const auto& c : cases) {
    const Outcome outcome = run(c.words);
    EXPECT_EQ(outcome.status, c.status) << c.words.back();
    EXPECT_EQ(outcome.err.substr(0, c.err.size() - 1), c.err.substr(0, c.err.size() - 1));
    EXPECT_EQ(outcome.out, "");
  }
  EXPECT_EQ(read_file(book()), before);
  EXPECT_TRUE(folder_entries(vdir()).empty());
}

// The state lives in the book's file in a table of its own: the contacts table holds only
// contacts, the file stays sound, and adding and removing by name see the contacts alone.
TEST_F(SyncCommand, TheStateIsATableBesideTheContacts) {
  add(ann);
  add(bob);
  ASSERT_EQ(sync().status, 0);
  EXPECT_EQ(table_size(book(), "Sync State"), 3) << "two contacts and the folder";
  EXPECT_EQ(stored_contacts(book()).size(), 2u);
  const Outcome check = run({"check"});
  EXPECT_EQ(check.out, book() + ": sound, 2 tables, 5 records\n");
  EXPECT_EQ(run({"add", "--first", "Ann", "--last", "Lee"}).status, cli::exit_refused);
  remove("Ann", "Lee");
  EXPECT_EQ(stored_contacts(book()), std::vector<Contact>{bob});
  EXPECT_EQ(table_size(book(), "Sync State"), 3) << "Ann's entry waits for the next sync";
  EXPECT_EQ(sync().out, "Synced: 0 to the vdir, 0 from the vdir, 1 deleted, 0 conflicts.\n");
  EXPECT_EQ(table_size(book(), "Sync State"), 2);
}

// A CSV file brings a two-line street with CR LF, which the card holds as LF: the next syncs see
// no change, and an edit in the book reaches the card.
TEST_F(SyncCommand, AFieldWithCrLfIsTheFieldItsCardHolds) {
  write_file(home + "/book.csv",
             "First Name,Last Name,Street,Phone\r\nAnn,Lee,\"1 Elm St\r\nFlat 2\",555\r\n");
  ASSERT_EQ(command({"import", home + "/book.csv"}).status, 0);
  ASSERT_EQ(sync().out, "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n");
  EXPECT_EQ(sync().out, summary_of_nothing);
  ASSERT_EQ(command({"edit", "--first", "Ann", "--last", "Lee", "--phone", "777"}).status, 0);
  last = sync();
  EXPECT_EQ(last.out, "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n");
  EXPECT_EQ(last.err, "");
  const std::string card = read_file_text(file_of("Ann", "Lee"));
  EXPECT_NE(card.find("\r\nTEL:777\r\n"), std::string::npos) << card;
  EXPECT_NE(card.find(";;1 Elm St\\nFlat 2;"), std::string::npos) << card;
  EXPECT_EQ(stored_contacts(book()).at(0)[contacts::phone], "777");
  EXPECT_EQ(sync().out, summary_of_nothing);
}

// Control characters in the book (books made before import removed them may hold them) or in a
// card reach neither the files the sync writes nor its messages raw: the conflict copy holds none,
// the Conflict line shows them as "?", and the next sync finds nothing to do.
TEST_F(SyncCommand, ControlCharactersReachNeitherCardsNorMessagesRaw) {
  add(bob);
  ASSERT_EQ(sync().status, 0);
  Contact hostile = with_phone(bob, "111\x1B[2J");
  hostile[contacts::email] = std::string("bob\0evil@example.org", 20);
  edit(bob, hostile);
  const std::string bob_file = file_of("Bob", "Ng");
  edit_card(bob_file, "N:Ng;Bob;;;", "N:Ng;Bob\x1B[2J\x07;;;");
  edit_card(bob_file, "TEL:b-555", "TEL:222");  // the phone changed on both sides
  last = sync();
  EXPECT_EQ(last.status, 0) << last.err;
  const size_t conflict = last.out.find("Conflict: Bob");
  ASSERT_NE(conflict, std::string::npos) << last.out;
  const std::string messages = last.out + last.err;
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(),
                          [](char c) { return (c >= 0 && c < 0x20 && c != '\n') || c == 0x7F; }),
            0)
      << messages;
  // The book's version, which the sync writes; the vdir's card is kept as it was.
  const std::vector<std::string> copies = conflict_copies();
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_NE(copies[0].find("EMAIL:bobevil@example.org\r\n"), std::string::npos) << copies[0];
  EXPECT_EQ(std::count_if(copies[0].begin(), copies[0].end(),
                          [](char c) { return c >= 0 && c < 0x20 && c != '\r' && c != '\n'; }),
            0)
      << copies[0];
  EXPECT_EQ(sync().out, summary_of_nothing);
}

// A vCard 2.1 reader takes a value without CHARSET for ASCII: the line the sync rewrites in a 2.1
// card, holding UTF-8 beyond ASCII, names its charset; the lines it keeps stay as they were.
TEST_F(SyncCommand, ARewrittenLineOfA21CardNamesItsCharset) {
  write_card(
      "android.vcf",
      "BEGIN:VCARD\r\nVERSION:2.1\r\nN:Ray;Anne;;;\r\nFN:Anne Ray\r\n"
      "ADR;HOME:;;Via 1;Roma;;;\r\nNOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:caf=C3=A9\r\n"
      "END:VCARD\r\n");
  ASSERT_EQ(sync().out, "Synced: 0 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n");
  ASSERT_EQ(command({"edit", "--first", "Anne", "--last", "Ray", "--city", "K\xC3\xB6ln"}).status,
            0);
  last = sync();
  EXPECT_EQ(last.out, "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n");
  const std::string card = read_file_text("android.vcf");
  EXPECT_NE(card.find("\r\nADR;CHARSET=UTF-8;TYPE=HOME:;;Via 1;K\xC3\xB6ln;;;\r\n"),
            std::string::npos)
      << card;
  EXPECT_NE(card.find("\r\nN:Ray;Anne;;;\r\nFN:Anne Ray\r\n"), std::string::npos) << card;
  EXPECT_NE(card.find("\r\nNOTE;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:caf=C3=A9\r\n"),
            std::string::npos)
      << card;
  const interchange::VcardReadResult read = interchange::read_vcards(card);
  ASSERT_EQ(read.cards.size(), 1u);
  EXPECT_EQ(read.cards[0].contact[contacts::city], "K\xC3\xB6ln");
  EXPECT_EQ(sync().out, summary_of_nothing);
}

// A sync does not read again a card whose bytes are those it last knew, nor a contact's details
// stored as it last knew them; each case changes Bob's side after two syncs and must be carried,
// however little of the file's size and time it changes.
struct StampCase {
  std::string name;
  std::function<void(SyncCommand&)> change;
  std::string summary;
  std::function<void(SyncCommand&)> check;
};

void PrintTo(const StampCase& c, std::ostream* os) {
  *os << c.name;
}

// Writes the card's new bytes as `how` says, then gives it the modification time it had.
void rewrite_keeping_time(SyncCommand& t, const std::string& from, const std::string& to,
                          bool renamed_over) {
  const std::string path = t.vdir() + "/" + t.bob_file;
  const auto time = std::filesystem::last_write_time(path);
  std::string bytes = t.read_file_text(t.bob_file);
  const size_t at = bytes.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  bytes.replace(at, from.size(), to);
  if (renamed_over) {
    write_file(t.home_folder() + "/other.vcf", bytes);
    std::filesystem::rename(t.home_folder() + "/other.vcf", path);
  } else {
    t.write_card(t.bob_file, bytes);
  }
  std::filesystem::last_write_time(path, time);
}

std::vector<StampCase> stamp_cases() {
  const std::string one_from = "Synced: 0 to the vdir, 1 from the vdir, 0 deleted, 0 conflicts.\n";
  return {
      {"a card edited in the second of the last sync, its size and time kept",
       [](SyncCommand& t) { rewrite_keeping_time(t, "b-555", "c-555", false); }, one_from,
       [](SyncCommand& t) {
         EXPECT_EQ(t.book_contacts(), sorted({utf8_of(ann), with_phone(bob, "c-555")}));
       }},
      {"a card replaced by another of the same size and time",
       [](SyncCommand& t) { rewrite_keeping_time(t, "bville", "cville", true); }, one_from,
       [](SyncCommand& t) {
         Contact moved = bob;
         moved[contacts::city] = "cville";
         EXPECT_EQ(t.book_contacts(), sorted({utf8_of(ann), moved}));
       }},
      {"a detail of the card changed, its size and time kept",
       [](SyncCommand& t) {
         rewrite_keeping_time(t, "NOTE:Met in 1999", "NOTE:Met in 2001", false);
       },
       one_from,
       [](SyncCommand& t) {
         const Outcome shown = t.command({"export"});
         EXPECT_NE(shown.out.find("NOTE:Met in 2001"), std::string::npos) << shown.out;
       }},
      {"a card touched, its bytes the same",
       [](SyncCommand& t) {
         const std::string path = t.vdir() + "/" + t.bob_file;
         t.write_card(t.bob_file, t.read_file_text(t.bob_file));
         std::filesystem::last_write_time(
             path, std::filesystem::last_write_time(path) + std::chrono::seconds(10));
       },
       summary_of_nothing,
       [](SyncCommand& t) {
         EXPECT_EQ(t.book_contacts(), sorted({utf8_of(ann), utf8_of(bob)}));
       }},
      {"a detail changed in the book",
       [](SyncCommand& t) {
         ASSERT_EQ(
             t.command({"edit", "--first", "Bob", "--last", "Ng", "--note", "Met in 2002"}).status,
             0);
       },
       "Synced: 1 to the vdir, 0 from the vdir, 0 deleted, 0 conflicts.\n",
       [](SyncCommand& t) {
         const std::string card = t.read_file_text(t.bob_file);
         EXPECT_NE(card.find("NOTE:Met in 2002"), std::string::npos) << card;
       }},
  };
}

class Stamps : public SyncCommand, public ::testing::WithParamInterface<StampCase> {};

TEST_P(Stamps, AChangeIsNeverHiddenByWhatTheLastSyncKnew) {
  add(ann);
  add(bob);
  ASSERT_EQ(command({"edit", "--first", "Bob", "--last", "Ng", "--note", "Met in 1999"}).status, 0);
  ASSERT_EQ(sync().status, 0);
  ASSERT_EQ(sync().out, summary_of_nothing);
  for (const contacts::SyncEntry& entry : stored_sync_entries(book())) {
    ASSERT_FALSE(entry.card_stamp.empty()) << entry.file;
  }
  bob_file = file_of("Bob", "Ng");
  GetParam().change(*this);
  last = sync();
  EXPECT_EQ(last.out, GetParam().summary) << last.err;
  GetParam().check(*this);
  EXPECT_EQ(sync().out, summary_of_nothing);
}

INSTANTIATE_TEST_SUITE_P(Cases, Stamps, ::testing::ValuesIn(stamp_cases()),
                         [](const auto& info) { return "case" + std::to_string(info.index); });

// A state written before the stamps were kept (records of three and of five texts) is read as
// it is: the next sync finds nothing changed and writes the stamps.
TEST_F(SyncCommand, AStateWithoutStampsIsReadAndStamped) {
  add(ann);
  add(bob);
  ASSERT_EQ(command({"edit", "--first", "Bob", "--last", "Ng", "--note", "Met in 1999"}).status, 0);
  ASSERT_EQ(sync().status, 0);
  std::vector<contacts::SyncEntry> entries = stored_sync_entries(book());
  ASSERT_EQ(entries.size(), 2u);
  for (contacts::SyncEntry& entry : entries) {
    entry.card_stamp.clear();
    entry.book_stamp.clear();
  }
  std::string folder;
  ASSERT_TRUE(platform::full_path(vdir(), &folder));
  ASSERT_TRUE(with_book(book(), [&] { return contacts::write_sync_state({folder, entries}); }));
  std::vector<size_t> lengths = sync_record_lengths(book());
  std::sort(lengths.begin(), lengths.end());
  EXPECT_EQ(lengths, (std::vector<size_t>{1, 3, 5})) << "the folder, Ann, Bob with details";
  EXPECT_EQ(sync().out, summary_of_nothing);
  lengths = sync_record_lengths(book());
  std::sort(lengths.begin(), lengths.end());
  EXPECT_EQ(lengths, (std::vector<size_t>{1, 6, 7})) << "Ann's card stamped, Bob's both";
  EXPECT_EQ(book_contacts(), sorted({utf8_of(ann), utf8_of(bob)}));
  EXPECT_EQ(sync().out, summary_of_nothing);
}

}  // namespace
}  // namespace nw::cli_test
