// The CardDAV sync as pure steps around the vdir sync's three-way merge (sync/merge.h): the
// server's collection is the merge's vdir, each card a file named by the last segment of its
// href. No network, no store: the command asks the server and carries the steps out.
//
// - What to fetch: the cards whose ETag differs from the one the state kept (or that are new),
//   and the cards of contacts changed or deleted in the book since, in their fields or in their
//   details (by the details hash the state kept). A card unchanged on both sides is not
//   fetched: the merge gets a stand-in written from the book's contact, which it leaves alone as
//   unchanged; should the plan touch a stand-in all the same (a card of the same person joining
//   it), the command fetches that card and plans again. A stand-in holds the fields alone, so
//   the details pass never sees one (its entry keeps the details hash it had) and no stand-in
//   is ever sent.
// - What to send: each card the plan writes, a new one with If-None-Match: * and a changed one
//   with If-Match its ETag; each card it removes with If-Match.
// - What to record: the plan's state with each card's ETag, except for the cards the server
//   refused: for those the book keeps what it had (no change of its contact, the entry the last
//   sync left: its fields, its details and its details hash), so that the next round fetches
//   the card again and merges it by the same rules.
//   Cards of one person are removed only in a round where no card was refused, since their
//   fields went into a contact whose change may be refused.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contact/card.h"
#include "contacts/sync_state.h"
#include "interchange/encoding.h"
#include "sync/merge.h"

namespace nw::carddav {

// A member of the collection: its name (the last segment of its href) and its ETag.
struct ServerCard {
  std::string file;
  std::string etag;
};

// The members now from the last sync's state and the changes since (sync-collection): those
// the state kept, minus the removed, with the changed and new ones' ETags.
std::vector<ServerCard> members_after_changes(const std::vector<contacts::SyncEntry>& state,
                                              const std::vector<ServerCard>& changed,
                                              const std::vector<std::string>& removed);

struct FetchInput {
  const std::vector<ServerCard>* members = nullptr;
  const std::vector<contacts::SyncEntry>* state = nullptr;
  const std::vector<sync::BookContact>* book = nullptr;
  // The hash of each book contact's details by key (cli::book_details_hashes); null or without
  // a key: that contact has none.
  const std::unordered_map<int64_t, std::string>* details_hashes = nullptr;
  interchange::Encoding legacy = interchange::Encoding::windows_1252;
};

// Whether the book and the server are as the last sync left them: every entry's card there
// with its ETag and its contact unchanged, no card and no contact without an entry. The merge
// would then plan nothing.
bool in_step(const FetchInput& input);

// The names of the members to fetch before the merge, in the members' order.
std::vector<std::string> cards_to_fetch(const FetchInput& input);

// The merge's vdir: each member's fetched card, or a stand-in for one not fetched (its state's
// contact written under its UID); the stand-ins' names go into *stand_ins. A member to be
// fetched that the server no longer gave is left out: it is gone.
std::vector<sync::VdirFile> cards_for_merge(const FetchInput& input,
                                            const std::map<std::string, std::string>& fetched,
                                            std::set<std::string>* stand_ins);

// The stand-ins the plan would change, remove or take a contact from: to be fetched first.
std::vector<std::string> stand_ins_touched(const sync::MergePlan& plan,
                                           const std::vector<contacts::SyncEntry>& state,
                                           const std::set<std::string>& stand_ins);

struct Upload {
  std::string file;
  std::string_view bytes;  // the plan's text of the card: valid while the plan is
  std::string etag;        // If-Match this; empty: a new card, If-None-Match: *
};

struct Removal {
  std::string file;
  std::string etag;
  bool of_deleted_contact = false;  // the contact was deleted from the book (not a merge)
};

struct Exchange {
  std::vector<Upload> uploads;
  std::vector<Removal> removals;
};

Exchange exchange_of(const sync::MergePlan& plan, const std::vector<ServerCard>& members,
                     const FetchInput& input);

// What the server answered: the new ETags of the cards it took (empty when it sent none) and
// the names it refused.
struct Answers {
  std::map<std::string, std::string> etags;
  std::set<std::string> refused;
};

// The details the book takes from the server's cards, by the contact's key.
using DetailWrites = std::vector<std::pair<int64_t, std::vector<contact::Property>>>;

// Makes the plan what the book may keep after the exchange: the refused cards' contacts
// unchanged (their fields and, in *details, their details) and their entries as the state had
// them, every other entry with its card's ETag and the details hash the plan gave it.
void settle_plan(sync::MergePlan* plan, DetailWrites* details,
                 const std::vector<contacts::SyncEntry>& state,
                 const std::vector<ServerCard>& members, const Answers& answers);

}  // namespace nw::carddav
