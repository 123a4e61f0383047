// The sync state of the book: what the last sync with a vdir or a CardDAV address book left,
// kept in the book's own
// database file in the table "Sync State" beside the contacts table. The interactive dialogue
// and every scan of contacts read only the contacts table, so they never see it.
//
// Record layout of "Sync State" (every text a byte text):
//   integer K  -> [uid, file, hash]  the contact under key K as last synced: its vCard UID (empty
//                                    for a card that has none), its file name in the vdir and
//                                    the hash of its fields as they were synced
//              -> [uid, file, hash, etag, details hash]  the same for a contact whose card holds
//                                    more than its fields: the hash of its details as synced,
//                                    then ':' and a hash of each of their values (the base of
//                                    the three-way merge of details; absent in a state of an
//                                    earlier version) (etag empty for a vdir)
//   text F     -> [uid, F, hash]     a synced contact deleted from the book since; F is its file
//                                    name, so that the next sync deletes that card too
//   empty text -> [folder]           the full path of the vdir this state belongs to
// A CardDAV sync keeps the same records with one text more where it has one: the card's ETag
// after the hash ([uid, file, hash, etag]; file is the last segment of the card's href) and the
// collection's sync token after the folder ([folder, token]; folder is the collection's URL).
// Records without them are the vdir's, written exactly as before.
//
// Guarantees:
// - Every function here leaves the table that was selected selected again.
// - A record of any other shape is skipped when reading and removed at the next write.
// - note_contact_deleted() keeps a UID with its contact: a contact stored later under the same
//   key is new to the sync and gets a UID of its own.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace nw::contacts {

inline constexpr const char* sync_table_name = "Sync State";

struct SyncEntry {
  int64_t key = 0;  // the contact's key; 0 when the contact was deleted from the book since
  std::string uid;
  std::string file;
  std::string hash;
  std::string etag = {};          // the server's ETag of the card (CardDAV); empty for a vdir
  std::string details_hash = {};  // empty when the card held nothing beyond the fields
  bool operator==(const SyncEntry&) const = default;
};

struct SyncState {
  std::string folder;  // empty when the book was never synced
  std::vector<SyncEntry> entries;
  std::string token = {};  // the CardDAV collection's sync token; empty for a vdir or none
};

SyncState read_sync_state();
// Makes the table hold exactly this state (creating it when needed), writing only the records
// that differ. False when the store refused a change.
bool write_sync_state(const SyncState& state);
// Marks the entry of a contact just deleted from the book as deleted; nothing when the book
// was never synced or the contact was not. False when the store refused the change.
bool note_contact_deleted(int64_t key);

}  // namespace nw::contacts
