// The sync state of the book: what the last sync with a vdir or a CardDAV address book left,
// kept in the book's own
// database file in the table "Sync State" beside the contacts table. The interactive dialogue
// and every scan of contacts read only the contacts table, so they never see it.
//
// Record layout of "Sync State" (every text a byte text):
//   integer K  -> [uid, file, hash]  the contact under key K as last synced: its vCard UID (empty
//                                    for a card that has none), its file name in the vdir and
//                                    the hash of its fields as they were synced (with, after
//                                    ':', each field's hash: the base of the merge field by
//                                    field; the whole's alone in a state of an earlier version)
//              -> [uid, file, hash, etag, details hash]  the same for a contact whose card holds
//                                    more than its fields: the hash of its details as synced,
//                                    then ':' and a hash of each of their values (the base of
//                                    the three-way merge of details; absent in a state of an
//                                    earlier version) (etag empty for a vdir)
//              -> [uid, file, hash, etag, details hash, card stamp, book stamp]  the same with
//                                    the stamps of the card file's bytes (a vdir's) and of the
//                                    contact's stored details (see SyncEntry), either empty
//   text F     -> [uid, F, hash]     a synced contact deleted from the book since; F is its file
//                                    name, so that the next sync deletes that card too
//   empty text -> [folder]           the full path of the vdir this state belongs to
// A CardDAV sync keeps the same records with one text more where it has one: the card's ETag
// after the hash ([uid, file, hash, etag]; file is the last segment of the card's href) and the
// collection's sync token after the folder ([folder, token]; folder is the collection's URL).
// Records without them are the vdir's, written exactly as before. Records of every earlier
// shape are read (without a stamp: such a card is read at the next sync, which stamps it).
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
  // The stamp of the card file's bytes (cli/sync_details.h) when the sync that wrote the entry
  // knew what they read as: one vCard of this UID whose fields are the contact's as a card
  // carries them (so of this hash) and whose details digest is the details hash (or, when that
  // is empty, the digest of the fields alone). While the file's bytes have this stamp and the
  // contact's fields this hash, the card is not read again. Empty when not known so.
  std::string card_stamp = {};
  // The stamp of the contact as the book stores it, its eight fields and its details' lines
  // (cli/sync_details.h), when the sync that wrote the entry knew that its details, in step with
  // those fields, have the details hash. While the contact has this stamp, its details are not
  // read apart again. Empty when not known so.
  std::string book_stamp = {};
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
