// The book's side of a sync plan (the vdir's or the CardDAV server's), carried out as one batch
// of store operations: all of it is kept, or none of it.
//
// In order: the contacts the plan deletes, the ones it replaces, the ones it adds (each with the
// details of its card, and its state entry given the key it was stored under), the details the
// details pass writes, and last the sync state that records them, so that a state never names a
// contact the batch did not store.
#pragma once

#include "cli/sync_details.h"
#include "contacts/book.h"
#include "contacts/sync_state.h"
#include "sync/merge.h"

namespace nw::cli {

// Applies the plan's book side to the book; `state` is what the sync state becomes but for the
// plan's additions, whose entries join it as they are stored. False (with nothing changed) when
// the store refused a change.
bool apply_plan_to_book(contacts::Book& book, contacts::SyncState state, sync::MergePlan& plan,
                        const DetailChanges& details);

}  // namespace nw::cli
