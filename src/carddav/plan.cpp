#include "carddav/plan.h"

#include <unordered_map>
#include <unordered_set>

#include "carddav/url.h"
#include "interchange/file_text.h"
#include "interchange/vcard_writer.h"

namespace nw::carddav {

namespace {

using contacts::SyncEntry;

// emplace keeps the first of two members with one name. The two maps below treat a repeated file
// or key the same way.
std::unordered_map<std::string, std::string> etags_of(const std::vector<ServerCard>& members) {
  std::unordered_map<std::string, std::string> etags;
  etags.reserve(members.size());
  for (const ServerCard& member : members) etags.emplace(member.file, member.etag);
  return etags;
}

// The values point into state, so they hold only while that vector is neither changed nor
// destroyed.
std::unordered_map<std::string, const SyncEntry*> entries_by_file(
    const std::vector<SyncEntry>& state) {
  std::unordered_map<std::string, const SyncEntry*> entries;
  entries.reserve(state.size());
  for (const SyncEntry& entry : state) entries.emplace(entry.file, &entry);
  return entries;
}

std::unordered_map<int64_t, const sync::BookContact*> book_by_key(
    const std::vector<sync::BookContact>& book) {
  std::unordered_map<int64_t, const sync::BookContact*> contacts;
  contacts.reserve(book.size());
  for (const sync::BookContact& contact : book) contacts.emplace(contact.key, &contact);
  return contacts;
}

// The entry's hash is compared with one taken over this converted text, not over the bytes as the
// book stores them.
contacts::Contact utf8_of(const contacts::Contact& stored, interchange::Encoding legacy) {
  contacts::Contact utf8;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    utf8.fields[k] = interchange::to_file_text(stored.fields[k], legacy);
  }
  return utf8;
}

// The book's contact of an entry when it is there unchanged since the last sync, in its
// fields and in its details.
const sync::BookContact* unchanged_contact(
    const SyncEntry& entry, const std::unordered_map<int64_t, const sync::BookContact*>& book,
    const FetchInput& input) {
  // A key of 0 or less belongs to no contact of the book, so the entry cannot count as unchanged
  // and its card is fetched.
  if (entry.key <= 0) return nullptr;
  const auto found = book.find(entry.key);
  if (found == book.end()) return nullptr;
  if (!sync::same_fields(sync::contact_hash(utf8_of(found->second->contact, input.legacy)),
                         entry.hash)) {
    return nullptr;
  }
  // A null map and a missing key mean the same: an empty hash is compared with the entry's, so an
  // entry that had details then counts as changed.
  static const std::string no_details;
  const std::string* details = &no_details;
  if (input.details_hashes != nullptr) {
    const auto hash = input.details_hashes->find(entry.key);
    if (hash != input.details_hashes->end()) details = &hash->second;
  }
  return sync::same_details(*details, entry.details_hash) ? found->second : nullptr;
}

}  // namespace

std::vector<ServerCard> members_after_changes(const std::vector<SyncEntry>& state,
                                              const std::vector<ServerCard>& changed,
                                              const std::vector<std::string>& removed) {
  // A removal outweighs a change: a name in both lists is left out. With a and b in the state, b
  // and c changed and a removed, the result is b with its new ETag, then c.
  std::unordered_set<std::string> gone(removed.begin(), removed.end());
  std::unordered_map<std::string, std::string> now = etags_of(changed);
  std::vector<ServerCard> members;
  members.reserve(state.size() + changed.size());
  std::unordered_set<std::string> listed;
  for (const SyncEntry& entry : state) {
    // The second test skips a file the state names twice, so each member is listed once.
    if (gone.contains(entry.file) || !listed.insert(entry.file).second) continue;
    const auto found = now.find(entry.file);
    members.push_back(ServerCard{entry.file, found == now.end() ? entry.etag : found->second});
  }
  for (const ServerCard& card : changed) {
    // Members the state knew got their new ETag in the loop above, so this adds just the new ones.
    if (!gone.contains(card.file) && listed.insert(card.file).second) members.push_back(card);
  }
  return members;
}

bool in_step(const FetchInput& input) {
  // With equal counts and every entry's card found below, no member is left without an entry,
  // given that file names do not repeat.
  if (input.members->size() != input.state->size()) return false;
  const auto book = book_by_key(*input.book);
  const auto etags = etags_of(*input.members);
  size_t contacts = 0;
  for (const SyncEntry& entry : *input.state) {
    const auto member = etags.find(entry.file);
    // An empty ETag proves nothing about the card, so it counts as a change even when the entry's
    // is empty too.
    if (member == etags.end() || member->second.empty() || member->second != entry.etag ||
        unchanged_contact(entry, book, input) == nullptr) {
      return false;
    }
    ++contacts;
  }
  // Each entry that got here has its contact in the book, so with one entry a contact, a larger
  // book means a contact without an entry.
  return contacts == input.book->size();
}

std::vector<std::string> cards_to_fetch(const FetchInput& input) {
  const auto entries = entries_by_file(*input.state);
  const auto book = book_by_key(*input.book);
  std::vector<std::string> names;
  for (const ServerCard& member : *input.members) {
    const auto found = entries.find(member.file);
    // The end test comes first because the later ones read the entry. A card is fetched when it is
    // new, has no ETag, has another ETag, or its contact was changed or deleted in the book.
    if (found == entries.end() || member.etag.empty() || found->second->etag != member.etag ||
        unchanged_contact(*found->second, book, input) == nullptr) {
      names.push_back(member.file);
    }
  }
  return names;
}

std::vector<sync::VdirFile> cards_for_merge(const FetchInput& input,
                                            const std::map<std::string, std::string>& fetched,
                                            std::set<std::string>* stand_ins) {
  const auto entries = entries_by_file(*input.state);
  const auto book = book_by_key(*input.book);
  interchange::VcardWriteOptions options;
  options.legacy = input.legacy;
  std::vector<sync::VdirFile> files;
  files.reserve(input.members->size());
  for (const ServerCard& member : *input.members) {
    const auto got = fetched.find(member.file);
    if (got != fetched.end()) {
      files.push_back(sync::VdirFile{member.file, got->second});
      continue;
    }
    const auto found = entries.find(member.file);
    // The reverse of the test in cards_to_fetch: a member gets a contact here exactly when that
    // function would not name it.
    const sync::BookContact* contact =
        found == entries.end() || found->second->etag != member.etag || member.etag.empty()
            ? nullptr
            : unchanged_contact(*found->second, book, input);
    if (contact == nullptr) continue;  // to be fetched, and not given: gone from the server
    files.push_back(sync::VdirFile{
        member.file, interchange::write_vcard(contact->contact, found->second->uid, options)});
    stand_ins->insert(member.file);
  }
  return files;
}

std::vector<std::string> stand_ins_touched(const sync::MergePlan& plan,
                                           const std::vector<SyncEntry>& state,
                                           const std::set<std::string>& stand_ins) {
  // An ordered set, so a card touched in several ways is named once.
  std::set<std::string> touched;
  for (const sync::VdirFile& write : plan.writes) {
    if (stand_ins.contains(write.name)) touched.insert(write.name);
  }
  for (const std::string& name : plan.removals) {
    if (stand_ins.contains(name)) touched.insert(name);
  }
  // Replacements and deletions name contacts by key, not by file, so the state's entries lead from
  // the key to the card.
  std::unordered_set<int64_t> keys;
  for (const sync::BookContact& replacement : plan.replacements) keys.insert(replacement.key);
  for (int64_t key : plan.deletions) keys.insert(key);
  for (const SyncEntry& entry : state) {
    if (keys.contains(entry.key) && stand_ins.contains(entry.file)) touched.insert(entry.file);
  }
  return {touched.begin(), touched.end()};
}

Exchange exchange_of(const sync::MergePlan& plan, const std::vector<ServerCard>& members,
                     const FetchInput& input) {
  const auto etags = etags_of(members);
  const auto entries = entries_by_file(*input.state);
  const auto book = book_by_key(*input.book);
  Exchange exchange;
  for (const sync::VdirFile& write : plan.writes) {
    const auto found = etags.find(write.name);
    // A listed name is already in the server's encoded spelling and is used as it is. A new one is
    // encoded first: "a b.vcf" is sent as "a%20b.vcf".
    if (found != etags.end()) {
      exchange.uploads.push_back(Upload{write.name, write.bytes, found->second});
    } else {
      exchange.uploads.push_back(Upload{encoded_name(write.name), write.bytes, {}});
    }
  }
  for (const std::string& name : plan.removals) {
    const auto found = etags.find(name);
    const auto entry = entries.find(name);
    // The contact counts as deleted when the entry has no key or the book no longer holds it. A
    // contact still in the book means the merge dropped the card, and a card without an entry is
    // not marked either.
    const bool of_deleted =
        entry != entries.end() && (entry->second->key <= 0 || !book.contains(entry->second->key));
    exchange.removals.push_back(
        Removal{name, found == etags.end() ? std::string() : found->second, of_deleted});
  }
  return exchange;
}

void settle_plan(sync::MergePlan* plan, DetailWrites* details, const std::vector<SyncEntry>& state,
                 const std::vector<ServerCard>& members, const Answers& answers) {
  const auto etags = etags_of(members);
  // Looks up the last sync's entries by contact, since a refused card may be planned under another
  // file than the one its contact had.
  std::unordered_map<int64_t, const SyncEntry*> old_by_key;
  for (const SyncEntry& entry : state) {
    if (entry.key > 0) old_by_key.emplace(entry.key, &entry);
  }
  const auto old_by_file = entries_by_file(state);
  std::unordered_set<std::string> invalid;
  for (const sync::InvalidFile& file : plan->invalid) invalid.insert(file.name);

  std::vector<SyncEntry> settled;
  settled.reserve(plan->state.size());
  std::unordered_set<int64_t> refused_keys;
  std::unordered_set<std::string> kept_files;
  for (SyncEntry& entry : plan->state) {
    // Follows exchange_of's naming, so that the name matches those in the answers. Encoding a
    // listed name again would spoil it: "a%20b" would become "a%2520b".
    const std::string file = etags.contains(entry.file) ? entry.file : encoded_name(entry.file);
    if (answers.refused.contains(file)) {
      // Remembered so that the contact's replacement and details are struck from the plan further
      // down.
      refused_keys.insert(entry.key);
      const auto old = entry.key > 0 ? old_by_key.find(entry.key) : old_by_key.end();
      // The old entry takes the refused one's place, once per file. A contact without an old entry
      // gets none, so it stays one the state does not know.
      if (old != old_by_key.end() && kept_files.insert(old->second->file).second) {
        settled.push_back(*old->second);
      }
      continue;
    }
    entry.file = file;
    const auto sent = answers.etags.find(file);
    const auto listed = etags.find(file);
    const auto old = old_by_file.find(file);
    // The order matters: the answer to an upload is newer than the listing, so it is taken first.
    // When the server sent no ETag this stores an empty one, and a card listed with an ETag next
    // time is then fetched.
    if (sent != answers.etags.end()) {
      entry.etag = sent->second;
    } else if (invalid.contains(file)) {
      // An invalid card keeps the ETag of the last sync rather than the listed one, so that a card
      // changed since still differs from its entry and is fetched again.
      entry.etag = old == old_by_file.end() ? std::string() : old->second->etag;
    } else if (listed != etags.end()) {
      entry.etag = listed->second;
    }
    // The first entry of a file is kept and a later one dropped, also when the first was restored
    // for a refused card.
    if (kept_files.insert(entry.file).second) settled.push_back(std::move(entry));
  }
  // A removal refused: the card stays, and so does what the state knew of it (unless its
  // contact has an entry already: one entry a contact).
  std::unordered_set<int64_t> keys;
  // Gathered after the loop, when the settled entries are all known, restored ones included.
  for (const SyncEntry& entry : settled) keys.insert(entry.key);
  // Refused uploads are in this set too; where their old entry was restored above, the file check
  // keeps it from being added twice.
  for (const std::string& name : answers.refused) {
    const auto old = old_by_file.find(name);
    if (old == old_by_file.end() || (old->second->key > 0 && keys.contains(old->second->key))) {
      continue;
    }
    if (kept_files.insert(name).second) settled.push_back(*old->second);
  }
  plan->state = std::move(settled);
  // Without this the book would take a merged contact whose card the server did not accept, while
  // its entry still describes the old one.
  std::erase_if(plan->replacements, [&refused_keys](const sync::BookContact& replacement) {
    return refused_keys.contains(replacement.key);
  });
  std::erase_if(*details,
                [&refused_keys](const auto& write) { return refused_keys.contains(write.first); });
  // An addition carries its own entry outside plan->state, so the loop above did not reach it. A
  // file not in the listing keeps the ETag it has.
  for (sync::Addition& addition : plan->additions) {
    const auto listed = etags.find(addition.entry.file);
    if (listed != etags.end()) addition.entry.etag = listed->second;
  }
}

}  // namespace nw::carddav
