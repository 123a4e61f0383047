// The book's side of a sync plan (see sync_book.h).
#include "cli/sync_book.h"

#include <cstdint>
#include <utility>

#include "contacts/details.h"

namespace nw::cli {

namespace {

bool delete_contact(int64_t key) {
  const int64_t number = contacts::record_number_of_key(key);
  if (number == 0) return true;  // gone already
  const int64_t count = contacts::record_count();
  contacts::delete_record_alone(number);
  // Success is judged by the count: with 10 records before, 9 must remain, or the caller gives up
  // the whole batch.
  return contacts::record_count() == count - 1;
}

// Contacts first (with their details), then the state that records them.
bool change_book(contacts::SyncState& state, sync::MergePlan& plan, const DetailChanges& details,
                 int64_t next_key) {
  for (int64_t key : plan.deletions) {
    if (!delete_contact(key)) return false;
  }
  for (const sync::BookContact& replacement : plan.replacements) {
    const int64_t number = contacts::record_number_of_key(replacement.key);
    // A missing key already meets a deletion's goal, but a replacement has nothing to write over,
    // so it ends the batch.
    if (number == 0) return false;
    contacts::replace_record(number, contacts::record_of(replacement.contact));
  }
  for (sync::Addition& addition : plan.additions) {
    const contacts::StoredContact stored =
        contacts::store_contact(contacts::record_of(addition.contact), next_key);
    if (!stored.stored) return false;
    // The next addition asks for the key after the one just used: stored under 41, the next starts
    // from 42.
    next_key = stored.key + 1;
    // The key must be set before the entry is copied into the state, or the copy would lack it.
    addition.entry.key = stored.key;
    state.entries.push_back(addition.entry);
    // Details are looked up by the card's file name; finding none is no failure.
    const auto with = details.addition_details.find(addition.entry.file);
    if (with != details.addition_details.end() &&
        !contacts::write_details(stored.key, with->second)) {
      return false;
    }
  }
  if (!contacts::write_many_details(details.book_writes)) return false;
  return contacts::write_sync_state(state);
}

}  // namespace

bool apply_plan_to_book(contacts::Book& book, contacts::SyncState state, sync::MergePlan& plan,
                        const DetailChanges& details) {
  if (!contacts::begin_changes(book)) return false;
  // A refusal at any step, even after earlier contacts were stored, discards the batch begun
  // above.
  if (!change_book(state, plan, details, book.next_key)) {
    contacts::discard_changes();
    return false;
  }
  return contacts::finish_changes(book) && contacts::commit_changes(book);
}

}  // namespace nw::cli
