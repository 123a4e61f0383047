// The three-way merge of a sync between the book and a vdir (a folder of vCard files, one card
// a file): what the book holds, what the vdir holds and what the last sync left (the sync
// state) give the changes to make on each side. Pure: no file, no store, no clock; the caller
// reads both sides, passes them in and carries the plan out.
//
// The rules, per contact (a card is matched to its state entry by UID, a card without UID by
// its file name; "changed" compares the hash of the eight fields, taken as a card carries them
// (file text, interchange/file_text.h, with every line break as LF), with the hash the state
// kept, so a change made elsewhere to a property the book does not store is no change here, nor
// a control character in the book that no card can hold, nor a CR LF that a card holds as LF):
// - changed on one side only: carried to the other. A card is updated in place (update_vcard),
//   so every property the book does not store stays as it was, and its REV becomes the
//   revision given.
// - new on one side: created on the other. A new contact of the book becomes "<uid>.vcf", a
//   vCard 3.0 under its own UID (MergeInput::own_uids) when that is one whose safe file name
//   (below) is the UID itself and that no card, state entry or other new card holds, else under
//   a fresh UID; its state entry records the UID its card carries. A new card becomes a new
//   contact.
// - a card's file name: a card the plan writes goes to the file it was read from, or, when it is
//   new to the vdir, to a plain, visible file of the vdir that no file has: the name of its last
//   sync when that is one, else one made of its UID's safe characters (sync/vdir_names.h:
//   letters, digits and "-_.@", any other as '_', never a leading '.' nor a name Windows keeps
//   for a device), so a UID such as "../x" or "CON" names no file outside the vdir, in a
//   subfolder, hidden or refused on another system.
// - deleted on one side and unchanged on the other: deleted there too.
// - deleted on one side and changed on the other: the changed contact stays and comes back to
//   the side that deleted it (nothing that was changed is lost).
// - changed on both sides to the same fields: nothing to do. Changed on both sides otherwise:
//   merged field by field against the fields as last synced, whose hashes the state's hash
//   carries after the hash of the whole: a field changed on one side only takes that side's
//   value, one changed on both to the same value takes it, and the result goes to each side
//   that does not hold it (one to the vdir, one from it). A field changed differently on both
//   sides is a conflict: the preferred side's value wins on both sides; the other side's whole
//   version is kept as a conflict copy for the caller to save outside the vdir. An entry of an
//   earlier form (the whole's hash alone) has no base: the preferred side's whole version wins,
//   with the other as the copy.
// - a card no state entry pairs that is the same person as a book contact (the one rule,
//   contact::same_person_key: the same first and last names, or, for a contact without names,
//   the same fields) is that person, never a second contact: it joins a new contact of that
//   person (one card each), else one whose card is gone from the vdir, else the contact already
//   paired with a card of that person (whose own card is unchanged; otherwise the joining card
//   waits for the next sync). Fields filled on one side only are taken into both; a field the
//   contact and its first joining card fill differently is a conflict as above. Of the cards of one
//   contact the one of the smallest UID (file name without one) keeps the result and the others are
//   removed, and where two cards fill a field differently the version of the card kept wins
//   (the other is the conflict copy), so machines that merge the same cards end alike.
// - a file that is not one valid vCard (or repeats another file's UID) is reported and left
//   alone; so is the contact whose card it was, and its state entry is kept. Of the files that
//   hold one UID, the card is the one its state entry names (when that one holds it), else the
//   first by name; the others repeat it. A contact deleted in the book whose card is removed
//   keeps its entry while a copy repeats the UID, so the copy is removed as that contact's card
//   once it is the only one, and never comes back as a new contact.
// Cost: linear in the number of contacts and cards (hash maps by key, UID, file and name) and
// in the size of the files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "contact/contact.h"
#include "contacts/sync_state.h"
#include "interchange/encoding.h"

namespace nw::interchange {
struct VcardCard;
}

namespace nw::sync {

enum class Prefer { vdir, book };

struct BookContact {
  int64_t key = 0;
  contacts::Contact contact;  // the fields as the book stores them
};

struct VdirFile {
  std::string name;
  std::string bytes;
  bool unreadable =
      false;  // listed, but its bytes could not be read: left alone like an invalid one
  std::string why_unreadable{};  // the reason the refusal gives; "cannot be read" when empty
  // The caller's stamp of its bytes, compared with its state entry's card_stamp (see
  // MergeInput); empty when it has none.
  std::string stamp{};
};

struct MergeInput {
  std::vector<BookContact> book;
  std::vector<contacts::SyncEntry> state;  // of this vdir; empty before the first sync with it
  std::vector<VdirFile> vdir;              // the vCard files of the vdir
  Prefer prefer = Prefer::vdir;
  interchange::Encoding legacy = interchange::Encoding::windows_1252;
  std::function<std::string()> new_uid;  // a fresh random UID each call
  // The UID a contact of the book holds of its own (its details' UID), by key, for the contacts
  // that may be new to the vdir; a contact not in it has none.
  std::unordered_map<int64_t, std::string> own_uids;
  std::string revision;  // the REV a card updated in place gets (a UTC timestamp); none if empty
  // What the caller keeps of each card the merge reads (MergePlan::read), taken while the card
  // is parsed, so that a pass after the merge needs no second parse of the cards; none if empty.
  std::function<std::string(const interchange::VcardCard&)> card_digest;
  // A file whose stamp is the card_stamp of the state entry that names it, while that entry's
  // contact still has the entry's hash, is not read: it is the card that entry recorded (its
  // UID, its fields those of the contact as a card carries them, its digest the entry's
  // details hash), as the caller guaranteed when it set the stamp (contacts/sync_state.h).
};

struct InvalidFile {
  std::string name;
  size_t line = 0;  // 0 when the file could not be read at all
  std::string reason;
};

struct Conflict {
  std::string contact_name;  // "first last" of the contact, UTF-8
  std::string copy_name;     // "CONFLICT-<uid>.vcf"
  std::string copy;          // the losing version as a whole card
  bool book_kept = false;    // the book's version won (the copy is the vdir's)
};

struct Addition {
  contacts::Contact contact;  // UTF-8, from the card
  contacts::SyncEntry entry;  // its key is set once the contact is stored
};

// A file of the vdir that read as one card (MergeInput::card_digest given): its fields as the
// card holds them and the caller's digest of it.
struct ReadCard {
  size_t file = 0;            // its index in MergeInput::vdir
  contacts::Contact contact;  // UTF-8, as read from the card
  std::string digest;
  std::string uid = {};
  // Known by its stamp, not read: its digest is the entry's details hash (empty when the card
  // held nothing beyond its fields).
  bool known = false;
};

struct MergePlan {
  std::vector<VdirFile> writes;       // files to write into the vdir, whole
  std::vector<std::string> removals;  // files to remove from the vdir
  std::vector<Conflict> conflicts;    // copies to keep beside the vdir
  std::vector<int64_t> deletions;     // keys of contacts to delete from the book
  std::vector<BookContact> replacements;
  std::vector<Addition> additions;
  std::vector<contacts::SyncEntry> state;  // every entry after the sync, but the additions'
  std::vector<InvalidFile> invalid;
  std::vector<ReadCard> read;  // every file that is a card, in the vdir's order (see above)
  size_t to_vdir = 0;
  size_t from_vdir = 0;
  size_t deleted = 0;
};

MergePlan plan_sync(const MergeInput& input);

// The hash the state keeps: 16 hexadecimal digits over the eight UTF-8 fields as file text
// (interchange/file_text.h) with CR LF and CR as LF, so a control character no card can hold,
// or a line break a card holds in another form, is no change.
std::string contact_hash(const contacts::Contact& utf8_contact);
// The hash of the fields a state entry keeps (contacts::SyncEntry::hash): contact_hash, then ':'
// and a 32-bit hash of each field, 8 hexadecimal digits each, the base of the merge field by
// field. Made only for the entries a sync writes: an entry that says the fields unchanged keeps
// its own.
std::string fields_digest(const contacts::Contact& utf8_contact);
// True when two hashes of the fields (contact_hash or fields_digest) say the same fields: their
// first 16 digits agree. A state of an earlier version holds those alone.
bool same_fields(std::string_view a, std::string_view b);
// The fields as a card carries them (file text, every line break as LF): what a card that holds
// them reads back as, and what contact_hash hashes.
contacts::Contact card_fields(const contacts::Contact& stored, interchange::Encoding legacy);
// True when two details hashes of the state (contacts::SyncEntry::details_hash) say the same
// details: their first 16 digits, the hash of the details, agree; what may follow is the base
// the three-way merge of details takes (one hash a value). Both empty: no details.
bool same_details(std::string_view a, std::string_view b);
// The name of a card's conflict copy: "CONFLICT-" and the safe characters of the card's UID (its
// file name when it has none), ".vcf".
std::string conflict_copy_name(std::string_view card_id);
// A UUID version 4 in its usual text form, from 16 random bytes.
std::string uuid_v4(const unsigned char (&random)[16]);

}  // namespace nw::sync
