// The three-way merge on its own: both sides and the state as values, the plan carried out the
// way the sync command carries it out, and then checked: what each side holds, the counts, the
// conflict copies, and that a second plan over the result has nothing left to do.
#include "sync/merge.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

#include "interchange/vcard_reader.h"
#include "interchange/vcard_writer.h"

namespace nw::sync {
namespace {

using contacts::Contact;
using contacts::Field;
using contacts::SyncEntry;

// Both sides of a sync and the state the last one left.
struct Sides {
  // Ordered by key, so input_of hands contacts over in key order and carried_out finds the highest
  // key at rbegin(). Text stays in the book's own encoding; comparisons go through utf8_of first.
  std::map<int64_t, Contact> book;          // by key, the fields as the book stores them
  // Ordered by the bytes of the name, so capitals come first: "Bob-copy.vcf" is handed to the
  // merge before "ann.vcf" and "bob.vcf".
  std::map<std::string, std::string> vdir;  // file name -> bytes
  // Order matters to the cases: synced_pair puts Ann's entry at index 0 and Bob's at 1, and the
  // changes below address them by those positions.
  std::vector<SyncEntry> state;
  // Empty by default, so that a Sides can be written with three members. A UID here is one the
  // contact brings along before it has a card.
  std::map<int64_t, std::string> own_uids = {};  // by key, the UIDs the book's details hold
};

Contact make_contact(const std::string& first, const std::string& last, const std::string& tag) {
  return Contact{{first, last, tag + " Elm St", tag + "ville", "ST", tag + "123", tag + "-555",
                  tag + "@example.org"}};
}

// Takes the contact by value, so the shared constants ann, bob and cy stay as they are.
Contact with_phone(Contact contact, const std::string& phone) {
  contact[Field::phone] = phone;
  return contact;
}

// Brings a contact to the form in which a card holds it, so that the two sides can be compared
// byte by byte. Ann's street holds the byte e9 in the book and c3 a9 in her card. Since sorted()
// runs this over contacts read from cards too, the checks count on to_utf8 leaving text that is
// UTF-8 already as it is.
Contact utf8_of(const Contact& contact) {
  Contact utf8;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    utf8.fields[k] = interchange::to_utf8(contact.fields[k]);
  }
  return utf8;
}

// Makes a comparison independent of order and encoding. The conversion comes before the sort, as
// the two encodings of one text could sort differently. Duplicates stay in the list, so a contact
// that a sync doubled makes the comparison fail.
std::vector<Contact> sorted(std::vector<Contact> list) {
  for (Contact& contact : list) contact = utf8_of(contact);
  std::sort(list.begin(), list.end(),
            [](const Contact& a, const Contact& b) { return a.fields < b.fields; });
  return list;
}

// Compares states as sets of entries: carried_out appends the entries of additions at the end,
// while a later plan may list them elsewhere.
std::vector<SyncEntry> sorted(std::vector<SyncEntry> list) {
  std::sort(list.begin(), list.end(), [](const SyncEntry& a, const SyncEntry& b) {
    return std::tie(a.file, a.key, a.uid, a.hash) < std::tie(b.file, b.key, b.uid, b.hash);
  });
  return list;
}

// The one card a file holds (a default contact when it holds none).
interchange::VcardCard card_in(const std::string& bytes) {
  // EXPECT and not ASSERT, because a fatal assertion cannot be used in a function that returns a
  // value. A file with no card is recorded as a failure and the test goes on with a default card
  // instead of reading past the end.
  interchange::VcardReadResult read = interchange::read_vcards(bytes);
  EXPECT_EQ(read.cards.size(), 1u) << bytes;
  return read.cards.empty() ? interchange::VcardCard{} : std::move(read.cards[0]);
}

// Drops the keys, so the expected lists of a case name contacts without saying under which key
// each one ends up.
std::vector<Contact> book_contacts(const Sides& sides) {
  std::vector<Contact> found;
  for (const auto& [key, contact] : sides.book) found.push_back(contact);
  return sorted(found);
}

// Drops the file names in the same way; a case that cares about a name looks it up in its own
// check. A file that does not hold exactly one card fails here through card_in.
std::vector<Contact> vdir_contacts(const Sides& sides) {
  std::vector<Contact> found;
  for (const auto& [name, bytes] : sides.vdir) found.push_back(card_in(bytes).contact);
  return sorted(found);
}

// Fresh UIDs "new-1", "new-2", ...: the same on every run, so that a case can name them.
std::function<std::string()> counting_uids() {
  // The counter is shared, so copies of the returned function go on counting together instead of
  // each starting at "new-1". A new call of counting_uids starts over.
  auto drawn = std::make_shared<int>(0);
  return [drawn] { return "new-" + std::to_string(++*drawn); };
}

// Builds what plan_sync reads from the two sides. Each call brings a fresh UID counter, so the
// first UID drawn for a second plan is "new-1" again, even if the first plan used it.
MergeInput input_of(const Sides& sides, Prefer prefer) {
  MergeInput input;
  for (const auto& [key, contact] : sides.book) input.book.push_back(BookContact{key, contact});
  for (const auto& [name, bytes] : sides.vdir) input.vdir.push_back(VdirFile{name, bytes});
  input.state = sides.state;
  input.prefer = prefer;
  input.new_uid = counting_uids();
  input.own_uids.insert(sides.own_uids.begin(), sides.own_uids.end());
  return input;
}

// The plan carried out as the sync command does: the vdir's files, then the book's contacts
// (an addition under the next free key), then the state.
Sides carried_out(Sides sides, const MergePlan& plan) {
  // The sides came in by value, so the caller keeps the state from before for its comparisons. A
  // write creates the file or replaces its bytes.
  for (const VdirFile& file : plan.writes) sides.vdir[file.name] = file.bytes;
  for (const std::string& name : plan.removals) sides.vdir.erase(name);
  // A plan may delete only keys that the book has: erase returns 0 for a missing one, and the
  // expectation fails.
  for (int64_t key : plan.deletions) EXPECT_EQ(sides.book.erase(key), 1u) << "key " << key;
  for (const BookContact& replacement : plan.replacements) {
    // Checked before the assignment, since operator[] would quietly create a contact under a key
    // the book does not have.
    EXPECT_TRUE(sides.book.contains(replacement.key)) << "key " << replacement.key;
    sides.book[replacement.key] = replacement.contact;
  }
  // The plan's state replaces the old one whole, so this has to come before the additions: their
  // entries are appended to it below and would be lost in the other order.
  sides.state = plan.state;
  // Taken after the deletions. With contacts 1 and 2 in the book an addition gets key 3; with Bob
  // gone and only key 1 left, it gets 2.
  int64_t next_key = sides.book.empty() ? 1 : sides.book.rbegin()->first + 1;
  for (const Addition& addition : plan.additions) {
    // The merge cannot know the key that the book will give, so the entry of an addition arrives
    // with 0. It has to be filled in here: an entry left at 0 is the mark of a contact deleted in
    // the book.
    EXPECT_EQ(addition.entry.key, 0);
    sides.book[next_key] = addition.contact;
    SyncEntry entry = addition.entry;
    // The contact was stored under this same key just above; the increment then moves on to the
    // next addition.
    entry.key = next_key++;
    sides.state.push_back(entry);
  }
  return sides;
}

// Does not look at the plan's state: a plan with nothing to do may still rewrite entries, such as
// a hash of the earlier form. Callers that care compare the state on their own. The counts are
// checked beside the lists, so a change that was counted but not planned shows too.
bool plans_nothing(const MergePlan& plan) {
  return plan.writes.empty() && plan.removals.empty() && plan.conflicts.empty() &&
         plan.deletions.empty() && plan.replacements.empty() && plan.additions.empty() &&
         plan.invalid.empty() && plan.to_vdir == 0 && plan.from_vdir == 0 && plan.deleted == 0;
}

// Two contacts synced once: the start of every case. Ann's street holds a Windows-1252 byte,
// which her card holds as UTF-8; Bob's card was written by another program and holds a note
// the book does not store.
const Contact ann = make_contact("Ann", "Lee", "a\xe9");
// Plain ASCII, so Bob's hash can be taken without utf8_of, unlike Ann's.
const Contact bob = make_contact("Bob", "Ng", "b");
// Its fields have to equal those of bob; any difference would make the cases start with a change
// in the vdir. It is version 4.0 while write_vcard makes 3.0, which helps to show whether a card
// was edited in place or made anew.
const std::string bob_card =
    "BEGIN:VCARD\r\nVERSION:4.0\r\nUID:bob-uid\r\nN:Ng;Bob;;;\r\nFN:Bob Ng\r\n"
    "ADR:;;b Elm St;bville;ST;b123;\r\nTEL:b-555\r\nEMAIL:b@example.org\r\n"
    "NOTE:kept by another program\r\nEND:VCARD\r\n";
// The third person, in neither side at the start: cases add him to the book under key 3, to the
// vdir, or to both.
const Contact cy = make_contact("Cy", "Oh", "c");

// Gives each case its own copy to change. The entries carry one hash for the whole contact; a case
// that needs a hash for each field calls keep_fields_base.
Sides synced_pair() {
  Sides sides;
  sides.book = {{1, ann}, {2, bob}};
  sides.vdir = {{"ann.vcf", interchange::write_vcard(ann, "ann-uid")}, {"bob.vcf", bob_card}};
  // Ann's hash is taken over her fields in UTF-8, the form her card reads back as, so that neither
  // side looks changed at the start.
  sides.state = {{1, "ann-uid", "ann.vcf", contact_hash(utf8_of(ann))},
                 {2, "bob-uid", "bob.vcf", contact_hash(bob)}};
  return sides;
}

// Changes the first place where the text occurs and leaves the remaining bytes alone, as another
// program editing one line would.
void edit_card(Sides& sides, const std::string& name, const std::string& from,
               const std::string& to) {
  // at() throws for a name that is not there, where operator[] would add an empty file and test
  // something else.
  std::string& bytes = sides.vdir.at(name);
  const size_t at = bytes.find(from);
  // Catches a text that the card does not hold. The assertion leaves only this function: the
  // failure is recorded, and the calling case runs on with the card unedited.
  ASSERT_NE(at, std::string::npos) << from;
  bytes.replace(at, from.size(), to);
}

// Returns a changed copy, so calls can be nested: with(with_phone(bob, "777"), Field::city,
// "Newtown") is Bob with both changes.
Contact with(Contact contact, Field field, const std::string& value) {
  contact[field] = value;
  return contact;
}

// The state as this version's syncs leave it: each entry's hash carries the hash of each field,
// the base of a merge field by field (synced_pair's state is of the earlier form).
void keep_fields_base(Sides& sides) {
  // The digests come from the constants and not from the sides, so they describe the last sync
  // even when a case has already changed a contact. Both entries must still be at their places
  // from synced_pair.
  sides.state[0].hash = fields_digest(utf8_of(ann));
  sides.state[1].hash = fields_digest(bob);
}

// Deleted in the book as the book deletes: the contact gone, its entry marked with key 0.
void delete_bob_in_book(Sides& sides) {
  // The card stays in the vdir; the entry with key 0 is what tells the merge that the contact was
  // there and has been deleted. Another case erases the contact alone and leaves key 2 in the
  // entry, with the same outcome.
  sides.book.erase(2);
  sides.state[1].key = 0;
}

// What a plan reports. The members start at 0, so a case names only those it expects to move, in
// the order declared here, as designated initializers require.
struct Counts {
  // Contacts whose card was made or changed from the book. A contact merged from changes on both
  // sides counts here and in from_vdir as well.
  size_t to_vdir = 0;
  size_t from_vdir = 0;
  // Counts a deletion carried to the other side and also a surplus card removed from the vdir. A
  // contact deleted on both sides counts as nothing.
  size_t deleted = 0;
  // A contact in conflict counts here and not in to_vdir or from_vdir, even when the merge also
  // carried other fields across.
  size_t conflicts = 0;
  bool operator==(const Counts&) const = default;
};

// Found by googletest through the argument's namespace, so that a failed comparison prints these
// words and not the bytes of the struct.
void PrintTo(const Counts& c, std::ostream* os) {
  *os << c.to_vdir << " to the vdir, " << c.from_vdir << " from the vdir, " << c.deleted
      << " deleted, " << c.conflicts << " conflicts";
}

// One row of the table. A row that has a check but expects no conflict copies writes {} in their
// place, since the members are filled in order.
struct ThreeWayCase {
  const char* name;
  // Works on a fresh synced_pair: key 1 and "ann.vcf" are Ann's, key 2 and "bob.vcf" are Bob's.
  std::function<void(Sides&)> change;  // what happens on either side after the first sync
  // Which side wins where both changed the same thing; the second plan of the test uses the same
  // preference.
  Prefer prefer;
  Counts counts;
  // Compared without regard to order, keys or file names, and with both sides: after a sync they
  // must hold the same contacts.
  std::vector<Contact> after;  // what both sides hold afterwards
  // The versions that lost, as the conflict copies read. Without an expected conflict this stays
  // empty, and a copy that turns up anyway fails the test.
  std::vector<Contact> conflict_copies = {};
  // Anything more to check, given the plan and the sides it left.
  std::function<void(const MergePlan&, const Sides&)> check = nullptr;
};

// Shows the case by its name in failure messages; most of the struct is functions and containers,
// whose bytes would say nothing.
void PrintTo(const ThreeWayCase& c, std::ostream* os) {
  *os << c.name;
}

const std::vector<ThreeWayCase>& three_way_cases() {
  // Built on the first call. The rows copy ann, bob and cy, which are defined above in this same
  // file.
  static const std::vector<ThreeWayCase> cases = {
      {"nothing changed", [](Sides&) {}, Prefer::vdir, {}, {ann, bob}},
      {"changed in the book: the card updated in place",
       [](Sides& s) { s.book[2] = with_phone(bob, "111"); },
       Prefer::vdir,
       {.to_vdir = 1},
       {ann, with_phone(bob, "111")},
       {},
       [](const MergePlan&, const Sides& s) {
         const std::string& card = s.vdir.at("bob.vcf");
         // The whole card is compared: replacing the 5 characters "b-555" by "111" in the original
         // must give it byte for byte, so the note, the version and the line order all survive the
         // edit.
         EXPECT_EQ(card, std::string(bob_card).replace(bob_card.find("b-555"), 5, "111"));
       }},
      {"renamed in the book: same card, same UID",
       [](Sides& s) { s.book[2][Field::first_name] = "Robert"; },
       Prefer::vdir,
       {.to_vdir = 1},
       {ann, make_contact("Robert", "Ng", "b")},
       {},
       [](const MergePlan&, const Sides& s) {
         // The entry ties the contact to its card, so a new name is an edit and not a deletion
         // with an addition: the UID stays and no third file appears.
         EXPECT_EQ(card_in(s.vdir.at("bob.vcf")).uid, "bob-uid");
         EXPECT_EQ(s.vdir.size(), 2u);
       }},
      {"changed in the vdir",
       [](Sides& s) { edit_card(s, "bob.vcf", "TEL:b-555", "TEL:777"); },
       Prefer::vdir,
       {.from_vdir = 1},
       {ann, with_phone(bob, "777")}},
      {"changed in the vdir outside the eight fields: nothing to do",
       [](Sides& s) { edit_card(s, "bob.vcf", "NOTE:kept", "NOTE:changed and kept"); },
       Prefer::vdir,
       {},
       {ann, bob}},
      {"a card moved to another file: followed by its UID",
       [](Sides& s) {
         // The card is copied with its UID before the old file goes, so bob-uid now stands in a
         // file that the state does not know.
         s.vdir["robert.vcf"] = s.vdir.at("bob.vcf");
         s.vdir.erase("bob.vcf");
       },
       Prefer::vdir,
       {},
       {ann, bob},
       {},
       [](const MergePlan& plan, const Sides&) {
         // No contact is counted as changed, yet the entry follows the card to its new file, and
         // its hash moves from the earlier form to the digest of fields.
         EXPECT_EQ(plan.state[1], (SyncEntry{2, "bob-uid", "robert.vcf", fields_digest(bob)}));
       }},
      {"changed on both sides: the vdir's version wins, the book's is the copy",
       [](Sides& s) {
         // Both sides change the phone, from b-555 to 111 here and to 222 in the card, so one
         // value has to lose whatever the base is.
         s.book[2] = with_phone(bob, "111");
         edit_card(s, "bob.vcf", "TEL:b-555", "TEL:222");
       },
       Prefer::vdir,
       {.conflicts = 1},
       {ann, with_phone(bob, "222")},
       {with_phone(bob, "111")},
       [](const MergePlan& plan, const Sides&) {
         EXPECT_EQ(plan.conflicts[0].contact_name, "Bob Ng");
         // The copy is named after the UID of the card, whichever side lost; the next case expects
         // the same name with the book preferred.
         EXPECT_EQ(plan.conflicts[0].copy_name, "CONFLICT-bob-uid.vcf");
         EXPECT_NE(plan.conflicts[0].copy.find("NOTE:kept by another program"), std::string::npos)
             << "the copy is the card with the book's fields";
       }},
      {"changed on both sides, the book preferred: the book's version wins, the vdir's is the copy",
       [](Sides& s) {
         s.book[2] = with_phone(bob, "111");
         edit_card(s, "bob.vcf", "TEL:b-555", "TEL:222");
       },
       Prefer::book,
       {.conflicts = 1},
       {ann, with_phone(bob, "111")},
       {with_phone(bob, "222")},
       [](const MergePlan& plan, const Sides& s) {
         EXPECT_EQ(plan.conflicts[0].copy_name, "CONFLICT-bob-uid.vcf");
         // Even when the book wins, its fields are put into the existing card, so what the book
         // does not store stays there.
         EXPECT_NE(s.vdir.at("bob.vcf").find("NOTE:kept by another program"), std::string::npos);
       }},
      {"changed on both sides alike",
       [](Sides& s) {
         // Both sides moved from b-555 to 333. They differ from the state but not from each other,
         // so nothing is copied; the entry alone must take the new hash, as the shared test
         // checks.
         s.book[2] = with_phone(bob, "333");
         edit_card(s, "bob.vcf", "TEL:b-555", "TEL:333");
       },
       Prefer::vdir,
       {},
       {ann, with_phone(bob, "333")}},
      // Changed on both sides, with the fields' base in the state: merged field by field.
      {"changed on both sides in different fields: each side's change taken, no conflict",
       [](Sides& s) {
         // With a hash for each field, the merge sees that the city changed only in the book and
         // the phone only in the card. Each goes across, which counts once in each direction.
         keep_fields_base(s);
         s.book[2][Field::city] = "Newtown";
         edit_card(s, "bob.vcf", "TEL:b-555", "TEL:777");
       },
       Prefer::vdir,
       {.to_vdir = 1, .from_vdir = 1},
       {ann, with(with_phone(bob, "777"), Field::city, "Newtown")},
       {},
       [](const MergePlan&, const Sides& s) {
         EXPECT_NE(s.vdir.at("bob.vcf").find("NOTE:kept by another program"), std::string::npos);
       }},
      {"changed on both sides in different fields, the book preferred, a Windows-1252 street "
       "unchanged",
       [](Sides& s) {
         keep_fields_base(s);
         s.book[1][Field::phone] = "888";
         // The city in the card's UTF-8 bytes; the book holds it as a, e9, "ville". Ann's street
         // also differs in bytes between the sides and must still count as unchanged, so the merge
         // has to compare in one encoding.
         edit_card(s, "ann.vcf", "a\xc3\xa9ville", "Oldtown");
       },
       Prefer::book,
       {.to_vdir = 1, .from_vdir = 1},
       {with(with_phone(ann, "888"), Field::city, "Oldtown"), bob}},
      {"changed on both sides, one field alike and one in the book: no conflict",
       [](Sides& s) {
         keep_fields_base(s);
         // The phone is 333 on both sides and the zip code changed only here, so there is
         // something for the card to take and nothing for the book: to_vdir alone is 1.
         s.book[2] = with(with_phone(bob, "333"), Field::zip_code, "99999");
         edit_card(s, "bob.vcf", "TEL:b-555", "TEL:333");
       },
       Prefer::vdir,
       {.to_vdir = 1},
       {ann, with(with_phone(bob, "333"), Field::zip_code, "99999")}},
      {"one field changed differently on both sides: the vdir's value, the book's other changes",
       [](Sides& s) {
         keep_fields_base(s);
         // Only the phone is disputed: the card's 222 wins, while the city, changed in the book
         // alone, still reaches both sides. The copy is the book's version whole, with 111 and
         // Newtown.
         s.book[2] = with(with_phone(bob, "111"), Field::city, "Newtown");
         edit_card(s, "bob.vcf", "TEL:b-555", "TEL:222");
       },
       Prefer::vdir,
       {.conflicts = 1},
       {ann, with(with_phone(bob, "222"), Field::city, "Newtown")},
       {with(with_phone(bob, "111"), Field::city, "Newtown")},
       [](const MergePlan& plan, const Sides&) {
         EXPECT_EQ(plan.conflicts[0].copy_name, "CONFLICT-bob-uid.vcf");
         // False says that the disputed value came from the card and the book's version went into
         // the copy.
         EXPECT_FALSE(plan.conflicts[0].book_kept);
       }},
      {"one field changed differently on both sides, the book preferred: the card is the copy",
       [](Sides& s) {
         keep_fields_base(s);
         s.book[2] = with_phone(bob, "111");
         edit_card(s, "bob.vcf", "TEL:b-555", "TEL:222");
         // The card's city is undisputed and is taken even though the book is preferred; the
         // preference settles the phone alone, at 111. The copy is the card as edited, with 222
         // and Cardtown.
         edit_card(s, "bob.vcf", "bville", "Cardtown");
       },
       Prefer::book,
       {.conflicts = 1},
       {ann, with(with_phone(bob, "111"), Field::city, "Cardtown")},
       {with(with_phone(bob, "222"), Field::city, "Cardtown")},
       [](const MergePlan& plan, const Sides& s) {
         EXPECT_TRUE(plan.conflicts[0].book_kept);
         EXPECT_NE(s.vdir.at("bob.vcf").find("NOTE:kept by another program"), std::string::npos);
       }},
      {"changed on both sides in different fields, a state of the earlier form: a conflict",
       [](Sides& s) {
         // The same edits as in the merged case above, but a single hash tells only that something
         // changed, not which field. So the vdir's version is taken whole, and Newtown survives in
         // the copy alone.
         s.book[2][Field::city] = "Newtown";
         edit_card(s, "bob.vcf", "TEL:b-555", "TEL:777");
       },
       Prefer::vdir,
       {.conflicts = 1},
       {ann, with_phone(bob, "777")},
       {with(bob, Field::city, "Newtown")}},
      {"deleted in the book", delete_bob_in_book, Prefer::vdir, {.deleted = 1}, {ann}},
      {"deleted in the book, its key still in the state",
       [](Sides& s) { s.book.erase(2); },
       Prefer::vdir,
       {.deleted = 1},
       {ann}},
      {"deleted in the vdir",
       [](Sides& s) { s.vdir.erase("bob.vcf"); },
       Prefer::vdir,
       {.deleted = 1},
       {ann}},
      {"deleted in the book, changed in the vdir: the change comes back",
       [](Sides& s) {
         // A change outweighs a deletion, so that no edit is lost. The contact is no longer in the
         // book and returns as an addition under a newly given key.
         delete_bob_in_book(s);
         edit_card(s, "bob.vcf", "TEL:b-555", "TEL:444");
       },
       Prefer::vdir,
       {.from_vdir = 1},
       {ann, with_phone(bob, "444")}},
      {"deleted in the vdir, changed in the book: the change goes back under its UID",
       [](Sides& s) {
         // The mirror of the case before: the card is made again from the book. Its name bob.vcf
         // comes from the entry, as no other file has taken it.
         s.vdir.erase("bob.vcf");
         s.book[2] = with_phone(bob, "555");
       },
       Prefer::vdir,
       {.to_vdir = 1},
       {ann, with_phone(bob, "555")},
       {},
       [](const MergePlan&, const Sides& s) {
         EXPECT_EQ(card_in(s.vdir.at("bob.vcf")).uid, "bob-uid");
       }},
      {"deleted in the vdir, changed in the book, its file name taken by a new card",
       [](Sides& s) {
         // Cy's card now stands where the entry says Bob's was, but its UID is another one. Bob
         // must not overwrite it, so his new card is named after his UID, bob-uid.vcf.
         s.vdir["bob.vcf"] = interchange::write_vcard(cy, "cy-uid");
         s.book[2] = with_phone(bob, "555");
       },
       Prefer::vdir,
       {.to_vdir = 1, .from_vdir = 1},
       {ann, with_phone(bob, "555"), cy},
       {},
       [](const MergePlan&, const Sides& s) {
         EXPECT_EQ(card_in(s.vdir.at("bob-uid.vcf")).contact, with_phone(bob, "555"));
         EXPECT_EQ(card_in(s.vdir.at("bob.vcf")).contact, cy);
       }},
      {"deleted on both sides",
       [](Sides& s) {
         // Both sides agree already, so nothing is counted; the entry has to go, since the shared
         // test wants as many entries as there are cards.
         delete_bob_in_book(s);
         s.vdir.erase("bob.vcf");
       },
       Prefer::vdir,
       {},
       {ann}},
      {"the vdir emptied: every unchanged contact deleted (the command guards against this)",
       [](Sides& s) { s.vdir.clear(); },
       Prefer::vdir,
       {.deleted = 2},
       {}},
      {"new in the book: a vCard 3.0 under a fresh UID",
       [](Sides& s) { s.book[3] = cy; },
       Prefer::vdir,
       {.to_vdir = 1},
       {ann, bob, cy},
       {},
       [](const MergePlan&, const Sides& s) {
         const std::string& card = s.vdir.at("new-1.vcf");
         // A fresh UID also gives the file its name: the first one drawn is new-1, so the card is
         // new-1.vcf.
         EXPECT_EQ(card_in(card).uid, "new-1");
         EXPECT_NE(card.find("VERSION:3.0\r\n"), std::string::npos);
       }},
      {"new in the vdir",
       [](Sides& s) { s.vdir["cy.vcf"] = interchange::write_vcard(cy, "cy-uid"); },
       Prefer::vdir,
       {.from_vdir = 1},
       {ann, bob, cy},
       {},
       [](const MergePlan&, const Sides& s) {
         // Read from the sides and not from the plan: the key is known only once carried_out has
         // added the contact, and with 1 and 2 in use it is 3.
         EXPECT_EQ(s.state.back(), (SyncEntry{3, "cy-uid", "cy.vcf", fields_digest(cy)}));
       }},
      {"new on both sides with other names",
       [](Sides& s) {
         // The two newcomers cross: Cy gets a card, and Dan, whose names match nobody in the book,
         // becomes a contact under key 4, the next after Cy's 3.
         s.book[3] = cy;
         s.vdir["dan.vcf"] = interchange::write_vcard(make_contact("Dan", "Day", "d"), "dan-uid");
       },
       Prefer::vdir,
       {.to_vdir = 1, .from_vdir = 1},
       {ann, bob, cy, make_contact("Dan", "Day", "d")}},
      {"new on both sides with the same names and fields: linked",
       [](Sides& s) {
         s.book[3] = cy;
         s.vdir["cy.vcf"] = interchange::write_vcard(cy, "cy-uid");
       },
       Prefer::vdir,
       {},
       {ann, bob, cy},
       {},
       [](const MergePlan& plan, const Sides&) {
         // The contact already has its key, so the entry is complete in the plan itself; the only
         // result of this sync is this link between the two.
         EXPECT_EQ(plan.state.back(), (SyncEntry{3, "cy-uid", "cy.vcf", fields_digest(cy)}));
       }},
      // Without names, the same person is one of the same fields (contact::same_person_key):
      // two such contacts that differ are two people, never one and a conflict copy.
      {"new on both sides without names, other fields: two people",
       [](Sides& s) {
         // The phone is the only field with text. Different phones make two people, so each
         // crosses to the other side.
         s.book[3] = Contact{{"", "", "", "", "", "", "111-555", ""}};
         s.vdir["n.vcf"] =
             interchange::write_vcard(Contact{{"", "", "", "", "", "", "999-555", ""}}, "n-uid");
       },
       Prefer::vdir,
       {.to_vdir = 1, .from_vdir = 1},
       {ann, bob, Contact{{"", "", "", "", "", "", "111-555", ""}},
        Contact{{"", "", "", "", "", "", "999-555", ""}}}},
      {"new on both sides without names, the same fields: linked",
       [](Sides& s) {
         s.book[3] = Contact{{"", "", "", "", "", "", "111-555", ""}};
         s.vdir["n.vcf"] =
             interchange::write_vcard(Contact{{"", "", "", "", "", "", "111-555", ""}}, "n-uid");
       },
       Prefer::vdir,
       {},
       {ann, bob, Contact{{"", "", "", "", "", "", "111-555", ""}}}},
      {"new on both sides with the same names, other fields: the vdir's version wins",
       [](Sides& s) {
         // Neither side has an entry, so there is no base to tell which phone is the newer one;
         // with the names alike, this is one person in conflict and not two contacts.
         s.book[3] = cy;
         s.vdir["cy.vcf"] = interchange::write_vcard(with_phone(cy, "9"), "cy-uid");
       },
       Prefer::vdir,
       {.conflicts = 1},
       {ann, bob, with_phone(cy, "9")},
       {cy},
       [](const MergePlan& plan, const Sides&) {
         EXPECT_EQ(plan.conflicts[0].copy_name, "CONFLICT-cy-uid.vcf");
       }},
      {"new on both sides, each filling fields the other leaves empty: one contact with all",
       [](Sides& s) {
         // A field that one side leaves empty is no dispute: the book gains the phone and the card
         // the email, without a conflict or a copy.
         s.book[3] = with_phone(cy, "");
         Contact card = cy;
         card[Field::email] = "";
         s.vdir["cy.vcf"] = interchange::write_vcard(card, "cy-uid");
       },
       Prefer::vdir,
       {.to_vdir = 1, .from_vdir = 1},
       {ann, bob, cy}},
      {"a second card of a paired contact: merged, the smaller UID's card kept",
       [](Sides& s) { s.vdir["other.vcf"] = interchange::write_vcard(with_phone(bob, ""), "a"); },
       Prefer::vdir,
       {.to_vdir = 1, .deleted = 1},
       {ann, bob},
       {},
       [](const MergePlan& plan, const Sides& s) {
         // "a" sorts before "bob-uid", so other.vcf stays although the entry named bob.vcf. The
         // kept card first receives the phone it lacked, which is the 1 in to_vdir, and the
         // removal is the 1 in deleted.
         EXPECT_EQ(plan.removals, std::vector<std::string>{"bob.vcf"});
         EXPECT_EQ(card_in(s.vdir.at("other.vcf")).contact, bob) << "it gained Bob's phone";
       }},
      {"a second card of a paired contact with a larger UID: deleted, the paired card kept",
       [](Sides& s) { s.vdir["other.vcf"] = interchange::write_vcard(bob, "z"); },
       Prefer::vdir,
       {.deleted = 1},
       {ann, bob},
       {},
       [](const MergePlan& plan, const Sides& s) {
         EXPECT_EQ(plan.removals, std::vector<std::string>{"other.vcf"});
         // "z" sorts after "bob-uid", so the paired card stays, and as it gained nothing it is not
         // rewritten by a single byte.
         EXPECT_EQ(s.vdir.at("bob.vcf"), bob_card);
       }},
      {"a second card of a paired contact, a field differing: one conflict, never two contacts",
       [](Sides& s) { s.vdir["other.vcf"] = interchange::write_vcard(with_phone(bob, "9"), "a"); },
       Prefer::vdir,
       {.deleted = 1, .conflicts = 1},
       {ann, with_phone(bob, "9")},
       {bob}},
      {"a second card with a larger UID, a field differing: the kept card's version wins",
       [](Sides& s) { s.vdir["other.vcf"] = interchange::write_vcard(with_phone(bob, "9"), "z"); },
       Prefer::vdir,
       {.deleted = 1, .conflicts = 1},
       {ann, bob},
       {with_phone(bob, "9")},
       [](const MergePlan& plan, const Sides&) {
         EXPECT_EQ(plan.removals, std::vector<std::string>{"other.vcf"});
         // True although the vdir is preferred: the kept card, bob-uid, agrees with the book on
         // the phone, so the book's version stands and the surplus card's 9 goes into the copy.
         EXPECT_TRUE(plan.conflicts[0].book_kept);
       }},
      {"two new cards of one new contact: one card stays",
       [](Sides& s) {
         // Three records of one person at a first meeting. "c1" is the smaller UID, so that card
         // stays and gains the phone, and c2.vcf is removed.
         s.book[3] = cy;
         s.vdir["c1.vcf"] = interchange::write_vcard(with_phone(cy, ""), "c1");
         s.vdir["c2.vcf"] = interchange::write_vcard(cy, "c2");
       },
       Prefer::vdir,
       {.to_vdir = 1, .deleted = 1},
       {ann, bob, cy},
       {},
       [](const MergePlan& plan, const Sides&) {
         EXPECT_EQ(plan.removals, std::vector<std::string>{"c2.vcf"});
       }},
      {"its card deleted, the person present in another card: paired with that card",
       [](Sides& s) {
         s.vdir.erase("bob.vcf");
         // The same names under another UID. The missing bob.vcf alone would mean a deletion, but
         // the person is still in the vdir, so the contact stays and takes 777; the book did not
         // change, so there is no conflict.
         s.vdir["elsewhere.vcf"] = interchange::write_vcard(with_phone(bob, "777"), "b2");
       },
       Prefer::vdir,
       {.from_vdir = 1},
       {ann, with_phone(bob, "777")},
       {},
       [](const MergePlan& plan, const Sides&) {
         EXPECT_TRUE(plan.deletions.empty());
         // The entry now points to the new card; left at bob.vcf, it would make the next sync see
         // a missing card again.
         EXPECT_EQ(plan.state.back().file, "elsewhere.vcf");
       }},
      {"its card deleted and the contact changed, the person in another card: merged",
       [](Sides& s) {
         s.vdir.erase("bob.vcf");
         // The changed contact leaves its phone empty and the card has one, so the value fills the
         // gap in the book as from_vdir and nothing is lost.
         s.book[2] = with_phone(bob, "");
         s.vdir["elsewhere.vcf"] = interchange::write_vcard(bob, "b2");
       },
       Prefer::vdir,
       {.from_vdir = 1},
       {ann, bob}},
      {"a UID that is a path, its file now another card's, the contact changed: a plain name",
       [](Sides& s) {
         // A UID may hold characters that must not reach a file name. Since bob.vcf is taken, the
         // name has to come from this UID.
         s.state[1].uid = "../escaped";
         s.vdir["bob.vcf"] = interchange::write_vcard(cy, "cy-uid");
         s.book[2] = with_phone(bob, "555");
       },
       Prefer::vdir,
       {.to_vdir = 1, .from_vdir = 1},
       {ann, with_phone(bob, "555"), cy},
       {},
       [](const MergePlan&, const Sides& s) {
         // The slash became an underscore and another stands before the leading dots, so the name
         // stays inside the vdir and visible. The UID in the card is left exactly as it was.
         EXPECT_EQ(card_in(s.vdir.at("_.._escaped.vcf")).uid, "../escaped");
       }},
      {"its card gone, its file now another card's, the contact changed: a name no file has",
       [](Sides& s) {
         s.state[1].file = "bob-uid.vcf";  // as a card made in the book is named
         s.vdir.erase("bob.vcf");
         // Both names that Bob's card could take, the entry's and the one made from his UID, are
         // this same file, and it now belongs to Cy.
         s.vdir["bob-uid.vcf"] = interchange::write_vcard(cy, "cy-uid");
         s.book[2] = with_phone(bob, "555");
       },
       Prefer::vdir,
       {.to_vdir = 1, .from_vdir = 1},
       {ann, with_phone(bob, "555"), cy},
       {},
       [](const MergePlan&, const Sides& s) {
         EXPECT_EQ(card_in(s.vdir.at("bob-uid.vcf")).uid, "cy-uid");
         // The drawn new-1 serves as the file name only; the card keeps bob-uid, so the contact is
         // still the same one to other programs.
         EXPECT_EQ(card_in(s.vdir.at("new-1.vcf")).uid, "bob-uid");
       }},
      {"a file name of the state that is not a plain card name: not used again",
       [](Sides& s) {
         // A name from the state is not used blindly: this one leads out of the folder, so the
         // card is named after the UID instead.
         s.state[1].file = "../bob.vcf";
         s.vdir.erase("bob.vcf");
         s.book[2] = with_phone(bob, "555");
       },
       Prefer::vdir,
       {.to_vdir = 1},
       {ann, with_phone(bob, "555")},
       {},
       [](const MergePlan&, const Sides& s) { EXPECT_TRUE(s.vdir.contains("bob-uid.vcf")); }},
      {"new in the book with a UID of its own: its card takes it",
       [](Sides& s) {
         s.book[3] = cy;
         // No card has this UID yet and it can serve as a file name, so nothing is drawn from the
         // counter.
         s.own_uids[3] = "cy-own";
       },
       Prefer::vdir,
       {.to_vdir = 1},
       {ann, bob, cy},
       {},
       [](const MergePlan&, const Sides& s) {
         EXPECT_EQ(card_in(s.vdir.at("cy-own.vcf")).uid, "cy-own");
       }},
      {"new in the book with a UID another card holds: a fresh one",
       [](Sides& s) {
         s.book[3] = cy;
         // Two cards with one UID could not be told apart, and the second would be reported as
         // invalid, so Cy gets new-1 instead.
         s.own_uids[3] = "bob-uid";
       },
       Prefer::vdir,
       {.to_vdir = 1},
       {ann, bob, cy},
       {},
       [](const MergePlan&, const Sides& s) {
         EXPECT_EQ(card_in(s.vdir.at("new-1.vcf")).uid, "new-1");
       }},
      {"new in the book with a UID no file is named as: a fresh one",
       [](Sides& s) {
         s.book[3] = cy;
         // Holds a slash and colons. For a contact without a card the UID itself is replaced,
         // unlike the synced "../escaped" above, which keeps its UID and gets only another file
         // name.
         s.own_uids[3] = "urn:uuid:c/1";
       },
       Prefer::vdir,
       {.to_vdir = 1},
       {ann, bob, cy},
       {},
       [](const MergePlan&, const Sides& s) {
         EXPECT_EQ(card_in(s.vdir.at("new-1.vcf")).uid, "new-1");
       }},
      {"two new in the book with one UID of their own: the second a fresh one",
       [](Sides& s) {
         s.book[3] = cy;
         s.book[4] = make_contact("Dan", "Day", "d");
         // The contacts come in key order, so Cy under key 3 takes the UID, and Dan finds it in
         // use by a card planned in this same sync.
         s.own_uids = {{3, "same"}, {4, "same"}};
       },
       Prefer::vdir,
       {.to_vdir = 2},
       {ann, bob, cy, make_contact("Dan", "Day", "d")},
       {},
       [](const MergePlan&, const Sides& s) {
         EXPECT_EQ(card_in(s.vdir.at("same.vcf")).uid, "same");
         EXPECT_EQ(card_in(s.vdir.at("new-1.vcf")).uid, "new-1");
       }},
      {"new on both sides with the same names, other fields: the book's version wins",
       [](Sides& s) {
         // The mirror of the earlier case: with the book preferred Cy keeps his phone, and the
         // card's 9 goes into the copy.
         s.book[3] = cy;
         s.vdir["cy.vcf"] = interchange::write_vcard(with_phone(cy, "9"), "cy-uid");
       },
       Prefer::book,
       {.conflicts = 1},
       {ann, bob, cy},
       {with_phone(cy, "9")}},
  };
  return cases;
}

// Turns a sentence into a name googletest accepts, made of letters and digits: "deleted in the
// vdir" becomes DeletedInTheVdir. Two cases must not shrink to the same name, as names within a
// suite have to be unique.
std::string test_name(const char* name) {
  std::string out;
  bool capital = true;
  for (const char* c = name; *c != '\0'; ++c) {
    // The cast matters: passing a negative char to isalnum is undefined behaviour.
    if (std::isalnum(static_cast<unsigned char>(*c)) == 0) {
      // Only a space starts a new word, so "vdir's" becomes "vdirs". A capital already due is kept
      // through further signs, so "(the" after a space still gives "The".
      capital = capital || *c == ' ';
      continue;
    }
    out += capital ? static_cast<char>(std::toupper(static_cast<unsigned char>(*c))) : *c;
    capital = false;
  }
  return out;
}

class ThreeWay : public ::testing::TestWithParam<ThreeWayCase> {};

// Runs one row through the whole cycle: change, plan, the plan's own rules, carrying it out,
// comparing both sides and the state, and planning again. The rules here hold for each case, so a
// row's check needs to cover only what is particular to it.
TEST_P(ThreeWay, CarriesEachChangeAndThenAgrees) {
  const ThreeWayCase& c = GetParam();
  Sides before = synced_pair();
  c.change(before);
  const MergePlan plan = plan_sync(input_of(before, c.prefer));
  EXPECT_EQ((Counts{plan.to_vdir, plan.from_vdir, plan.deleted, plan.conflicts.size()}), c.counts);
  EXPECT_TRUE(plan.invalid.empty());
  for (const VdirFile& file : plan.writes) {
    if (const auto there = before.vdir.find(file.name); there != before.vdir.end()) {
      // A write must change the file; rewriting the same bytes would touch the card for nothing.
      EXPECT_NE(there->second, file.bytes) << file.name << " written as it was";
      // An existing file may be overwritten only by the same card, told by its UID. This is what
      // keeps Cy's card whole when it sits under Bob's old name.
      EXPECT_EQ(card_in(file.bytes).uid, card_in(there->second).uid)
          << file.name << " written over another card";
    }
    // Holds for names taken from UIDs and from the state alike: a separator would lead out of the
    // folder, and a leading dot would hide the file.
    EXPECT_TRUE(file.name.find_first_of("/\\") == std::string::npos && file.name[0] != '.')
        << file.name << " is not a plain, visible file of the vdir";
  }
  for (const BookContact& replacement : plan.replacements) {
    EXPECT_NE(before.book[replacement.key], replacement.contact) << "key " << replacement.key;
  }

  const Sides after = carried_out(before, plan);
  EXPECT_EQ(book_contacts(after), sorted(c.after));
  EXPECT_EQ(vdir_contacts(after), sorted(c.after)) << "the vdir holds what the book holds";
  std::vector<Contact> copies;
  // Copies are read from the plan, since carried_out does not put them into the vdir; so they do
  // not disturb the comparison of the two sides above.
  for (const Conflict& conflict : plan.conflicts) copies.push_back(card_in(conflict.copy).contact);
  EXPECT_EQ(sorted(copies), sorted(c.conflict_copies));
  // One entry a card, under a contact of the book, with the hash of what both sides hold.
  ASSERT_EQ(after.state.size(), after.vdir.size());
  for (const SyncEntry& entry : after.state) {
    // Fatal, as the lookups by at() below would throw for a missing file or key.
    ASSERT_TRUE(after.vdir.contains(entry.file)) << entry.file;
    ASSERT_TRUE(after.book.contains(entry.key)) << entry.file;
    const interchange::VcardCard card = card_in(after.vdir.at(entry.file));
    EXPECT_EQ(entry.uid, card.uid);
    // The same digest has to come from the card and from the book's fields in UTF-8; if one
    // differed, the next sync would take that side as changed.
    EXPECT_EQ(entry.hash, fields_digest(card.contact));
    EXPECT_EQ(entry.hash, fields_digest(utf8_of(after.book.at(entry.key))));
  }
  if (c.check) c.check(plan, after);

  // A second sync finds nothing more to do and keeps the state as it is.
  const MergePlan again = plan_sync(input_of(after, c.prefer));
  EXPECT_TRUE(plans_nothing(again));
  // Nothing to do is not enough: the entries must come back unchanged too, or the state would
  // drift from one sync to the next.
  EXPECT_EQ(sorted(again.state), sorted(after.state));
}

INSTANTIATE_TEST_SUITE_P(Cases, ThreeWay, ::testing::ValuesIn(three_way_cases()),
                         [](const ::testing::TestParamInfo<ThreeWayCase>& info) {
                           return test_name(info.param.name);
                         });

// A card without UID is its file: matched to its entry by name, and its conflict copy named
// after it.
TEST(PlanSync, ACardWithoutUidIsMatchedByItsFileName) {
  // Sets up one contact and its card with no UID on either the card or the entry, then goes on
  // from there: each plan below is made but not carried out, so the edits add up against the same
  // state.
  Sides sides;
  sides.book = {{1, bob}};
  sides.vdir = {{"bob.vcf", interchange::write_vcard(bob, "")}};
  sides.state = {{1, "", "bob.vcf", contact_hash(bob)}};
  EXPECT_TRUE(plans_nothing(plan_sync(input_of(sides, Prefer::vdir))));

  sides.book[1] = with_phone(bob, "111");
  const MergePlan changed = plan_sync(input_of(sides, Prefer::vdir));
  ASSERT_EQ(changed.writes.size(), 1u);
  EXPECT_EQ(changed.writes[0].name, "bob.vcf");
  // The card is updated in place and stays without a UID; writing to it is no occasion to give it
  // one.
  EXPECT_EQ(card_in(changed.writes[0].bytes).uid, "");

  // The book still has 111 from the step before and the card now gets 222, while the state knows
  // b-555.
  edit_card(sides, "bob.vcf", "TEL:b-555", "TEL:222");
  const MergePlan conflict = plan_sync(input_of(sides, Prefer::vdir));
  ASSERT_EQ(conflict.conflicts.size(), 1u);
  // The file name stands in for the missing UID with its ending included: "CONFLICT-", then
  // "bob.vcf", then ".vcf".
  EXPECT_EQ(conflict.conflicts[0].copy_name, "CONFLICT-bob.vcf.vcf");

  // Moved to another file, it is another card of the same person: it takes the old one's place.
  sides = Sides{{{1, bob}}, {{"moved.vcf", interchange::write_vcard(bob, "")}}, sides.state};
  const MergePlan moved = plan_sync(input_of(sides, Prefer::vdir));
  EXPECT_TRUE(moved.deletions.empty());
  EXPECT_TRUE(moved.additions.empty());
  // The entry keeps key 1 and changes its file, so the contact is neither deleted nor added a
  // second time.
  EXPECT_EQ(moved.state, (std::vector<SyncEntry>{{1, "", "moved.vcf", fields_digest(bob)}}));
}

// A fresh UID is never one a card has, nor one whose file name is taken.
TEST(PlanSync, AFreshUidIsNeitherACardsUidNorATakenFileName) {
  Sides sides = synced_pair();
  // Takes the name new-2.vcf without any card having the UID new-2, so that the check of names is
  // tested apart from the check of UIDs.
  sides.vdir["new-2.vcf"] = interchange::write_vcard(make_contact("Dan", "Day", "d"), "");
  sides.book[3] = cy;
  MergeInput input = input_of(sides, Prefer::vdir);
  const std::vector<std::string> drawn = {"bob-uid", "new-2", "new-3"};
  // The three draws in turn: bob-uid is the UID of a card, new-2 has its file name taken, new-3 is
  // free. at() throws if the merge asks for a fourth.
  input.new_uid = [drawn, next = size_t{0}]() mutable { return drawn.at(next++); };
  const MergePlan plan = plan_sync(input);
  ASSERT_EQ(plan.writes.size(), 1u);
  EXPECT_EQ(plan.writes[0].name, "new-3.vcf");
  EXPECT_EQ(card_in(plan.writes[0].bytes).uid, "new-3");
}

// A file that is not one valid vCard is reported and left alone, and so is the contact whose
// card it was; the rest is synced.
TEST(PlanSync, AFileThatIsNotOneVcardIsReportedAndLeftAlone) {
  const struct {
    const char* what;
    VdirFile file;
    // The name, the line and the reason expected. For the broken card the line is 3, where "FN Cy"
    // lacks its colon; for a file that cannot be read it is 0, as there is no line to point at.
    InvalidFile reported;
  } cases[] = {
      {"not a vCard",
       {"broken.vcf", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN Cy\r\nEND:VCARD\r\n"},
       {"broken.vcf", 3, "a content line without a colon"}},
      {"empty", {"empty.vcf", ""}, {"empty.vcf", 1, "holds no vCard"}},
      {"two cards",
       {"two.vcf", interchange::write_vcard(cy, "c1") + interchange::write_vcard(cy, "c2")},
       {"two.vcf", 11, "holds 2 vCards; a vdir file holds one"}},
      {"the UID of another file",
       {"copy.vcf", interchange::write_vcard(cy, "bob-uid")},
       {"copy.vcf", 1, "its UID is also the UID of bob.vcf"}},
      {"unreadable", {"locked.vcf", "", true}, {"locked.vcf", 0, "cannot be read"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sides sides = synced_pair();
    // A valid change elsewhere, to show that one bad file does not stop the rest of the sync.
    sides.book[1] = with_phone(ann, "111");
    MergeInput input = input_of(sides, Prefer::vdir);
    // Added to the input and not to the sides, whose map holds names and bytes and has no room for
    // the mark of an unreadable file.
    input.vdir.push_back(c.file);
    const MergePlan plan = plan_sync(input);
    ASSERT_EQ(plan.invalid.size(), 1u);
    EXPECT_EQ(plan.invalid[0].name, c.reported.name);
    EXPECT_EQ(plan.invalid[0].line, c.reported.line);
    EXPECT_EQ(plan.invalid[0].reason, c.reported.reason);
    // Nothing is taken from the reported file, not even the well-formed cards in two.vcf, and it
    // is not removed either.
    EXPECT_TRUE(plan.additions.empty());
    EXPECT_TRUE(plan.removals.empty());
    ASSERT_EQ(plan.writes.size(), 1u) << "Ann's change still goes to the vdir";
    EXPECT_EQ(plan.writes[0].name, "ann.vcf");
    // Ann and Bob keep their entries, and the reported file gets none.
    EXPECT_EQ(plan.state.size(), 2u);
  }
}

// A copy of a synced card under another name (sorting first) repeats its UID: the copy is
// reported and left alone, the card the state names stays the contact's, and a contact deleted
// in the book never comes back through the copy, in this sync or the next.
TEST(PlanSync, ACopyOfASyncedCardIsLeftAloneAndBringsNothingBack) {
  const struct {
    const char* what;
    std::function<void(Sides&)> change;
    // For the deletion, bob.vcf is removed at once; for the change, bob.vcf is rewritten. The copy
    // appears in neither list.
    std::vector<std::string> written, removed;  // by the first sync
    std::vector<Contact> book;                  // after both syncs
    std::vector<std::string> files;
  } cases[] = {
      {"deleted in the book", delete_bob_in_book, {}, {"bob.vcf"}, {ann}, {"ann.vcf"}},
      {"changed in the book",
       [](Sides& s) { s.book[2] = with_phone(bob, "111"); },
       {"bob.vcf"},
       {},
       {ann, with_phone(bob, "111")},
       {"Bob-copy.vcf", "ann.vcf", "bob.vcf"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Sides sides = synced_pair();
    c.change(sides);
    // Comes before bob.vcf in name order, so a merge that gave the UID to the first file seen
    // would pick the copy; the entry's file name has to decide.
    sides.vdir["Bob-copy.vcf"] = bob_card;
    const MergePlan first = plan_sync(input_of(sides, Prefer::vdir));
    ASSERT_EQ(first.invalid.size(), 1u);
    EXPECT_EQ(first.invalid[0].name, "Bob-copy.vcf");
    EXPECT_EQ(first.invalid[0].reason, "its UID is also the UID of bob.vcf");
    std::vector<std::string> written;
    for (const VdirFile& file : first.writes) written.push_back(file.name);
    EXPECT_EQ(written, c.written);
    EXPECT_EQ(first.removals, c.removed);
    EXPECT_TRUE(first.additions.empty());

    const Sides after = carried_out(sides, first);
    // The first sync must not touch the copy, not even when the card it repeats is removed.
    EXPECT_EQ(after.vdir.at("Bob-copy.vcf"), bob_card);
    const MergePlan second = plan_sync(input_of(after, Prefer::vdir));
    EXPECT_TRUE(second.additions.empty()) << "nothing comes back";
    // After a deletion the copy is the last card with bob-uid. The second sync has to know it as
    // the deleted contact's and remove it, which leaves ann.vcf alone. After a change bob.vcf is
    // still there, and the copy stays a reported file.
    const Sides settled = carried_out(after, second);
    EXPECT_EQ(book_contacts(settled), sorted(c.book));
    std::vector<std::string> files;
    for (const auto& [name, bytes] : settled.vdir) files.push_back(name);
    EXPECT_EQ(files, c.files);
  }
}

TEST(PlanSync, AContactWhoseCardNoLongerReadsIsLeftAsItIs) {
  // The preference must make no difference, as an unreadable card offers no version to choose.
  for (const Prefer prefer : {Prefer::vdir, Prefer::book}) {
    Sides sides = synced_pair();
    keep_fields_base(sides);                 // so that Ann's entry, unchanged, is kept as it is too
    sides.book[2] = with_phone(bob, "111");  // a change that waits for a card it can go to
    sides.vdir["bob.vcf"] = "BEGIN:VCARD\r\nEND:VCARD\r\nBEGIN:VCARD\r\n";
    const MergePlan plan = plan_sync(input_of(sides, prefer));
    ASSERT_EQ(plan.invalid.size(), 1u);
    EXPECT_EQ(plan.invalid[0].name, "bob.vcf");
    // plans_nothing also wants no invalid files, so the one expected report is taken out of a copy
    // before asking.
    MergePlan without_report = plan;
    without_report.invalid.clear();
    EXPECT_TRUE(plans_nothing(without_report));
    // Keeping the entry keeps the base: once the card reads again, the waiting change of the phone
    // can still be told from a change in the card.
    EXPECT_EQ(sorted(plan.state), sorted(sides.state)) << "Bob's entry kept as it was";
  }
}

// A line break in the book in any form (CSV brings CR LF) is the LF a card holds: no change
// while neither side changes, a book's edit goes to the card without a conflict, and a card of
// the same person made elsewhere joins the contact as equal.
TEST(PlanSync, ALineBreakInAnyFormIsTheOneACardHolds) {
  for (const char* line_break : {"\r\n", "\r", "\n"}) {
    // Prints the break as an escape, so that the three rounds can be told apart in a message.
    SCOPED_TRACE(testing::PrintToString(line_break));
    Contact two_lines = bob;
    two_lines[Field::street] = std::string("1 Elm St") + line_break + "Flat 2";
    Sides sides;
    sides.book = {{2, two_lines}};
    sides.vdir = {{"bob.vcf", interchange::write_vcard(two_lines, "bob-uid")}};
    // A precondition of the rest: whichever form went in, the card reads back with a single LF.
    ASSERT_EQ(card_in(sides.vdir.at("bob.vcf")).contact[Field::street], "1 Elm St\nFlat 2");
    // Hashed with the break as the book has it. The next line finds nothing to do, so this form
    // must count as equal to the card's LF.
    sides.state = {{2, "bob-uid", "bob.vcf", contact_hash(two_lines)}};
    EXPECT_TRUE(plans_nothing(plan_sync(input_of(sides, Prefer::vdir))));

    sides.book[2][Field::phone] = "111";
    const MergePlan edited = plan_sync(input_of(sides, Prefer::vdir));
    EXPECT_TRUE(edited.conflicts.empty());
    // The book's own form of the break stays: the merge must not send the contact back merely to
    // turn CR LF into LF.
    EXPECT_TRUE(edited.replacements.empty());
    ASSERT_EQ(edited.writes.size(), 1u);
    EXPECT_EQ(card_in(edited.writes[0].bytes).contact[Field::phone], "111");
    Sides after = carried_out(sides, edited);
    EXPECT_TRUE(plans_nothing(plan_sync(input_of(after, Prefer::vdir))));

    after.state.clear();  // a first sync: the card made elsewhere is the same person
    const MergePlan joined = plan_sync(input_of(after, Prefer::vdir));
    // Without a state both sides are compared directly, so a break taken literally would make the
    // street a conflict here.
    EXPECT_TRUE(joined.conflicts.empty());
    EXPECT_TRUE(joined.additions.empty());
  }
}

TEST(PlanSync, HashAndUuid) {
  EXPECT_EQ(contact_hash(Contact{}).size(), 16u);
  // Joined without their lengths, the fields "ab" and "" would read the same as "a" and "b", and
  // text moved between two fields would go unseen.
  EXPECT_NE(contact_hash(Contact{{"ab", "", "", "", "", "", "", ""}}),
            contact_hash(Contact{{"a", "b", "", "", "", "", "", ""}}))
      << "a field's length is part of the hash";
  unsigned char random[16];
  // With all bits set, the version turns byte 6 into 4f and the variant turns byte 8 into bf; the
  // other bytes pass through.
  for (int k = 0; k < 16; ++k) random[k] = 0xff;
  EXPECT_EQ(uuid_v4(random), "ffffffff-ffff-4fff-bfff-ffffffffffff");
  // With all bits clear the same two bytes become 40 and 80. Together the two results show that
  // the six fixed bits are both set and cleared as needed, whatever was drawn.
  for (int k = 0; k < 16; ++k) random[k] = 0;
  EXPECT_EQ(uuid_v4(random), "00000000-0000-4000-8000-000000000000");
}

}  // namespace
}  // namespace nw::sync
