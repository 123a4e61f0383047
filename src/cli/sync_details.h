// The details of whole cards in a vdir sync: what the merge of the eight fields leaves to them.
//
// The merge (sync/merge.h) decides the eight fields; this pass, over its plan, decides the rest
// of each paired card with the same three-way rule, by a hash of the details kept in the sync
// state beside the fields' hash (the card's details compared as a set, without VERSION, PRODID,
// UID and REV, with the book's brought in step with its fields):
// - changed in the card only (a NOTE, a third e-mail): the book takes the card's details;
// - changed in the book only: the card is written whole from the contact and its details
//   (vCard 4.0 stays 4.0, others are written as 3.0, whose values are UTF-8 and so need no
//   CHARSET), with the plan's REV and the UID the card had (the one its state entry records,
//   so the card still pairs with it); details of the book that hold a UID of their own take the
//   card's, so book and card name the contact alike; a value emptied in the book has no
//   property left in it;
// - changed on both sides: merged property by property (contact::merged_three_way) against the
//   details as last synced, whose values' hashes the details hash carries after the hash of the
//   whole (sync::same_details compares the whole alone); the merge is written to each side that
//   does not hold it. A property changed differently on the two sides keeps the version of the
//   side --prefer names and is a conflict: the other side's whole card is the conflict copy
//   (in place of the merge's copy of this card, which holds its fields alone). An entry of an
//   earlier version, whose details hash is the whole's alone, has no base: the side --prefer
//   names wins, and the entry is written in the new form;
// - a first sync of a contact (no details hash yet): the card's details come into a book that
//   has none for it; a contact of the book with details writes them into a card new to the
//   vdir; otherwise both are merged as above against the details of the fields alone.
// - a card whose last sync kept no details hash (it held nothing beyond the fields) and that
//   still holds nothing beyond them is unchanged: a contact of the book with details writes
//   them into it, so they are never lost to a card that never had them.
// A new card's details come into the contact the plan adds for it. The card is written through
// the plan, so a file another program changes meanwhile is never overwritten. An entry whose
// card is not among the input's files (a CardDAV card not fetched) is left as the state had it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "contact/card.h"
#include "interchange/vcard_reader.h"
#include "sync/merge.h"

namespace nw::cli {

struct DetailChanges {
  std::vector<std::pair<int64_t, std::vector<contact::Property>>> book_writes;  // by key
  std::map<std::string, std::vector<contact::Property>> addition_details;       // by card file
  size_t to_vdir = 0;    // cards rewritten for details changed in the book
  size_t from_vdir = 0;  // contacts given the details changed in their card
};

// Changes the plan's card writes and state entries for the details, and gives the book's side.
// A card the merge handed on (MergePlan::read, with card_details_digest as the input's
// card_digest) is not parsed again unless its details are to be written or taken.
DetailChanges plan_details(sync::MergePlan& plan, const sync::MergeInput& input);
// The digest of a card's details the pass compares: the hash of the whole, in step with the
// card's fields.
std::string card_details_digest(const interchange::VcardCard& card);

// The stamp of a card file's bytes that a state entry keeps (contacts::SyncEntry::card_stamp):
// 16 hexadecimal digits of a 64-bit hash of the bytes and of this program's version, so a
// version that reads cards otherwise never trusts the stamps an earlier one wrote.
std::string card_stamp_of(std::string_view bytes);
// Gives each entry of the finished plan (the additions' too) the stamp of its card's bytes (as
// written, else as read) when the sync knows what they read as (see SyncEntry::card_stamp): a
// card the merge read or knew from its stamp, or one the plan writes, read back here. Every
// other entry's stamp is emptied.
void stamp_cards(sync::MergePlan& plan, const sync::MergeInput& input);

// The hash the pass compares for each contact of the book that has details, by key (in step
// with its fields, as the state's details hash keeps it): one pass over the details table. A
// contact is unchanged in its details since the last sync when its hash here is its entry's
// details hash, or it has none here and its entry none either.
std::unordered_map<int64_t, std::string> book_details_hashes(
    const std::vector<sync::BookContact>& book, interchange::Encoding legacy);

}  // namespace nw::cli
