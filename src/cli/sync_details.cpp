// The details pass of the vdir sync (see sync_details.h).
#include "cli/sync_details.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "contact/text_codes.h"
#include "contacts/details.h"
#include "interchange/encoding.h"
#include "interchange/file_text.h"
#include "interchange/vcard_card.h"
#include "interchange/vcard_reader.h"
#include "interchange/vcard_writer.h"

namespace nw::cli {

namespace {

// What the details are compared by: neither the card's envelope nor what every write renews.
bool compared(const contact::Property& property) {
  return property.name != "VERSION" && property.name != "PRODID" && property.name != "UID" &&
         property.name != "REV";
}

// The details as one text: each compared property as a line, the lines sorted, so that the
// order a writer puts them in is no change.
std::string canonical(const std::vector<contact::Property>& details) {
  std::vector<std::string> lines;
  for (const contact::Property& property : details) {
    if (!compared(property)) continue;
    std::string line = property.group + "." + property.name + ";";
    line += contact::params_text(property.params);
    line += ":" + property.value;
    // As the fields' hash does: a control character no card can carry is no change.
    interchange::remove_controls(line);
    lines.push_back(std::move(line));
  }
  std::sort(lines.begin(), lines.end());
  std::string text;
  for (const std::string& line : lines) text += line + '\n';
  return text;
}

uint64_t mixed(uint64_t word) {
  word ^= word >> 33;
  word *= 0xff51afd7ed558ccdu;
  word ^= word >> 33;
  word *= 0xc4ceb9fe1a85ec53u;
  return word ^ (word >> 33);
}

// Eight bytes at a time, each word mixed before it joins, the length last: a change of any byte,
// or of the length, changes the hash but for a chance of about 2^-64.
uint64_t hash_bytes(std::string_view bytes, uint64_t hash) {
  size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);
    const uint64_t joined = hash ^ mixed(word);
    hash = (joined << 27 | joined >> 37) * 0x9e3779b97f4a7c15u;
  }
  uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
  hash =
      (hash ^ mixed(tail ^ (static_cast<uint64_t>(bytes.size() - at) << 56))) * 0x9e3779b97f4a7c15u;
  return mixed(hash ^ bytes.size());
}

std::string hash_of(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3u;
  std::string out;
  contact::append_lower_hex(out, h, 16);
  return out;
}

// The details as the three-way merge compares them: the compared properties, without the
// control characters no card can carry.
std::vector<contact::Property> merged_form(const std::vector<contact::Property>& details) {
  std::vector<contact::Property> form;
  form.reserve(details.size());
  for (const contact::Property& property : details) {
    if (!compared(property)) continue;
    form.push_back(property);
    interchange::remove_controls(form.back().value);
  }
  return form;
}

// The hash of the details the pass compares.
std::string hash_of_details(const std::vector<contact::Property>& details) {
  return hash_of(canonical(details));
}

constexpr size_t whole_hash_size = 16;

// The details hash the state keeps: the hash of the details (hash_of_details), then ':' and the
// hash of each of their values (contact::details_base), 8 hexadecimal digits each, which is
// what a later sync merges property by property against. A state of an earlier version holds
// the first part alone.
std::string digest_of(const std::vector<contact::Property>& details) {
  std::string digest = hash_of_details(details);
  digest += ':';
  for (const uint32_t value : contact::details_base(merged_form(details))) {
    contact::append_lower_hex(digest, value, 8);
  }
  return digest;
}

// The details hash an entry keeps for details of this hash: the one it has when that one says
// them and carries its base, else the digest of the details, made only then.
template <typename Details>
std::string kept_digest(const std::string& was, const std::string& hash, const Details& details) {
  if (sync::same_details(was, hash) && was.size() > whole_hash_size) return was;
  return digest_of(details());
}

// The base a details hash of the state keeps; nothing for one of an earlier version.
std::optional<contact::DetailsBase> base_in(std::string_view digest) {
  if (digest.size() <= whole_hash_size || digest[whole_hash_size] != ':') return std::nullopt;
  contact::DetailsBase base;
  for (size_t at = whole_hash_size + 1; at + 8 <= digest.size(); at += 8) {
    const std::optional<uint64_t> value = contact::lower_hex_value(digest.substr(at, 8));
    if (!value) return std::nullopt;
    base.push_back(static_cast<uint32_t>(*value));
  }
  return base;
}

// The digest of a card that holds nothing beyond these fields (as a card carries them).
std::string plain_digest(const contact::Contact& utf8) {
  std::vector<contact::Property> details;
  contact::keep_in_step(utf8, details);
  return hash_of_details(details);
}

// The digest of a card the merge read, or knew by its stamp: then its entry's details hash (the
// hash of the whole, without the base), or the fields' own when that is empty.
std::string read_digest(const sync::ReadCard& card) {
  if (!card.known) return card.digest;
  return card.digest.empty() ? plain_digest(card.contact) : card.digest.substr(0, whole_hash_size);
}

std::optional<interchange::VcardCard> card_of(const std::string& bytes,
                                              interchange::Encoding legacy) {
  interchange::VcardReadResult read = interchange::read_vcards(bytes, legacy);
  if (read.error || read.cards.size() != 1) return std::nullopt;
  return std::move(read.cards.front());
}

contact::Contact as_file_text(const contact::Contact& stored, interchange::Encoding legacy) {
  contact::Contact utf8;
  for (size_t i = 0; i < contact::field_count; ++i) {
    utf8.fields[i] = interchange::to_file_text(stored.fields[i], legacy);
  }
  return utf8;
}

// The details that the fields alone give.
std::vector<contact::Property> fields_alone(const contact::Contact& fields,
                                            interchange::Encoding legacy) {
  std::vector<contact::Property> details;
  contact::keep_in_step(as_file_text(fields, legacy), details);
  return details;
}

// The card written whole from the book's side, with the plan's REV and the UID the card had
// (the one its state entry records, or none), never the details' own: a card whose UID changed
// would no longer pair with its entry.
std::string whole_card(const contact::Contact& fields, std::vector<contact::Property> details,
                       const interchange::VcardCard& card, const sync::MergeInput& input) {
  std::erase_if(details,
                [](const contact::Property& p) { return p.name == "REV" || p.name == "UID"; });
  if (!input.revision.empty()) details.push_back(contact::Property{{}, "REV", {}, input.revision});
  interchange::VcardWriteOptions options;
  options.legacy = input.legacy;
  if (card.version == "4.0") options.version = interchange::VcardVersion::v4_0;
  std::string out;
  interchange::append_card(out, fields, details, card.uid, options);
  return out;
}

// The details given the card's UID in place of another one of their own, so that the book and
// its card name the contact alike; false when they need no change (they hold no UID, or the
// card's, or the card has none to give).
bool take_card_uid(std::vector<contact::Property>& details, const std::string& card_uid) {
  const std::optional<std::string> own = contact::uid_of(details);
  if (card_uid.empty() || !own || *own == card_uid) return false;
  std::erase_if(details, [](const contact::Property& p) { return p.name == "UID"; });
  details.insert(details.begin(),
                 contact::Property{{}, "UID", {}, contact::escaped_text(card_uid)});
  return true;
}

std::string as_hex(uint64_t hash) {
  std::string out;
  contact::append_lower_hex(out, hash, 16);
  return out;
}

// The hash of this program's version, where every stamp's hash starts: a version that reads
// cards or details otherwise never trusts the stamps an earlier one wrote.
uint64_t stamp_seed() {
  static const uint64_t seed = hash_bytes("namewell " NAMEWELL_VERSION, 0x243f6a8885a308d3u);
  return seed;
}

// The stamp of a contact as the book stores it (SyncEntry::book_stamp).
std::string book_stamp_of(const contact::Contact& stored, std::string_view lines) {
  uint64_t hash = stamp_seed();
  for (const std::string& field : stored.fields) hash = hash_bytes(field, hash);
  return as_hex(hash_bytes(lines, hash));
}

// A contact's details as the pass compares them: their hash in step with its fields, and the
// stamp of what the book stores.
struct BookDetails {
  std::string hash;
  std::string stamp;
};

// The book's details of each key given, brought in step with the fields given for it: one pass
// over the details table. A contact whose stamp is its entry's book stamp has its entry's
// details hash, without its details read apart.
std::unordered_map<int64_t, BookDetails> hashes_of_details(
    const std::unordered_map<int64_t, const contact::Contact*>& fields_by_key,
    interchange::Encoding legacy, const std::vector<contacts::SyncEntry>& state) {
  std::unordered_map<int64_t, const contacts::SyncEntry*> stamped;
  for (const contacts::SyncEntry& entry : state) {
    if (entry.key > 0 && !entry.book_stamp.empty()) stamped[entry.key] = &entry;
  }
  std::unordered_map<int64_t, BookDetails> hashes;
  hashes.reserve(fields_by_key.size());
  contacts::visit_details_text([&](int64_t key, std::string_view lines) {
    const auto fields = fields_by_key.find(key);
    if (fields == fields_by_key.end()) return true;
    BookDetails& book = hashes[key];
    book.stamp = book_stamp_of(*fields->second, lines);
    const auto entry = stamped.find(key);
    if (entry != stamped.end() && entry->second->book_stamp == book.stamp) {
      book.hash = entry->second->details_hash.substr(0, whole_hash_size);
      return true;
    }
    std::vector<contact::Property> details = contacts::details_of_lines(lines);
    contact::keep_in_step(as_file_text(*fields->second, legacy), details);
    book.hash = hash_of_details(details);
    return true;
  });
  return hashes;
}

// The details a contact is given, as the next sync reads them.
BookDetails written_details(const contact::Contact& stored, std::vector<contact::Property> details,
                            interchange::Encoding legacy) {
  BookDetails book;
  book.stamp = book_stamp_of(stored, contacts::lines_of_details(details));
  contact::keep_in_step(as_file_text(stored, legacy), details);
  book.hash = hash_of_details(details);
  return book;
}

// The book stamp of a contact added with these details, when they have the details hash.
std::string added_stamp(const contact::Contact& stored,
                        const std::vector<contact::Property>& details,
                        const std::string& details_hash, interchange::Encoding legacy) {
  BookDetails book = written_details(stored, details, legacy);
  return sync::same_details(book.hash, details_hash) ? std::move(book.stamp) : std::string();
}

// Puts the card into the plan's writes (over the merge's write of it, when there is one);
// counted as a card to the vdir when `counts` is given.
void write_card(const std::string& file, std::string bytes, sync::MergePlan& plan,
                std::unordered_map<std::string, sync::VdirFile*>& written, DetailChanges* counts) {
  if (const auto at = written.find(file); at != written.end()) {
    at->second->bytes = std::move(bytes);
    return;
  }
  plan.writes.push_back(sync::VdirFile{file, std::move(bytes), false});
  written[file] = &plan.writes.back();
  if (counts != nullptr) ++counts->to_vdir;
}

// One paired contact whose details changed on both sides since the last sync.
struct Sides {
  contacts::SyncEntry& entry;
  const contact::Contact& fields;  // as the merge left them, as the book stores them
  const contact::Contact& own;     // as the book held them before the merge
  const contact::Contact& utf8;    // the same as file text
  const interchange::VcardCard& card;
  const std::vector<contact::Property>& card_details;  // in step with the fields
  std::unordered_map<std::string, sync::VdirFile*>::iterator merge_write;  // or written.end()
  const std::string& read_bytes;  // as it was read from the vdir
};

// The details of both sides merged property by property (contact::merged_three_way, the side
// --prefer names kept where both changed a property differently), in step with the fields,
// written to whichever side does not hold them yet. A property changed differently is a
// conflict as a field's is: the other side's whole version is the conflict copy (over the
// merge's copy of this card, which holds its fields alone).
void merge_both(const Sides& sides, const contact::DetailsBase& synced,
                const sync::MergeInput& input, sync::MergePlan& plan, DetailChanges& changes,
                std::unordered_map<std::string, sync::VdirFile*>& written) {
  const int64_t key = sides.entry.key;
  std::vector<contact::Property> book_details = contacts::read_details(key);
  contact::keep_in_step(sides.utf8, book_details);
  const bool card_kept = input.prefer == sync::Prefer::vdir;
  const std::vector<contact::Property> card_side = merged_form(sides.card_details);
  const std::vector<contact::Property> book_side = merged_form(book_details);
  contact::MergedDetails merged = contact::merged_three_way(
      synced, card_kept ? card_side : book_side, card_kept ? book_side : card_side);
  // The e-mail, phone and address the fields hold become the preferred ones, so that bringing
  // the merge in step with the fields overwrites none another side added.
  contact::prefer_fields(sides.utf8, merged.details);
  contact::keep_in_step(sides.utf8, merged.details);
  const std::string merged_text = canonical(merged.details);
  const bool conflict = !merged.conflicts.empty();
  if (merged_text != canonical(card_side)) {
    const bool counted = !conflict && sides.merge_write == written.end();
    write_card(sides.entry.file, whole_card(sides.fields, merged.details, sides.card, input), plan,
               written, counted ? &changes : nullptr);
  }
  if (merged_text != canonical(book_side)) {
    const bool fields_only = merged_text == canonical(fields_alone(sides.fields, input.legacy));
    std::vector<contact::Property> to_book;
    if (!fields_only) {
      if (!sides.card.uid.empty()) {
        to_book.push_back(contact::Property{{}, "UID", {}, contact::escaped_text(sides.card.uid)});
      }
      to_book.insert(to_book.end(), merged.details.begin(), merged.details.end());
    }
    changes.book_writes.emplace_back(key, std::move(to_book));
    if (!conflict) ++changes.from_vdir;
  }
  sides.entry.details_hash = merged_text == canonical(fields_alone(sides.fields, input.legacy))
                                 ? std::string()
                                 : digest_of(merged.details);
  if (!conflict) return;
  const std::string copy_name =
      sync::conflict_copy_name(sides.card.uid.empty() ? sides.entry.file : sides.card.uid);
  std::string copy;
  if (card_kept) {
    // The book's version as it was: its own fields and details.
    std::vector<contact::Property> own_details = contacts::read_details(key);
    contact::keep_in_step(as_file_text(sides.own, input.legacy), own_details);
    copy = whole_card(sides.own, own_details, sides.card, input);
  } else {
    copy = sides.read_bytes;
  }
  for (sync::Conflict& conflict_copy : plan.conflicts) {
    if (conflict_copy.copy_name == copy_name) {
      conflict_copy.copy = std::move(copy);
      return;
    }
  }
  plan.conflicts.push_back(
      sync::Conflict{contact::display_name(sides.utf8), copy_name, std::move(copy), !card_kept});
}

}  // namespace

std::string card_details_digest(const interchange::VcardCard& card) {
  std::vector<contact::Property> details = interchange::details_of_card(card);
  contact::keep_in_step(card.contact, details);
  return hash_of_details(details);
}

std::unordered_map<int64_t, std::string> book_details_hashes(
    const std::vector<sync::BookContact>& book, interchange::Encoding legacy) {
  if (!contacts::has_details_table()) return {};
  std::unordered_map<int64_t, const contact::Contact*> fields_by_key;
  fields_by_key.reserve(book.size());
  for (const sync::BookContact& contact : book) fields_by_key[contact.key] = &contact.contact;
  std::unordered_map<int64_t, std::string> hashes;
  for (auto& [key, details] : hashes_of_details(fields_by_key, legacy, {})) {
    hashes.emplace(key, std::move(details.hash));
  }
  return hashes;
}

DetailChanges plan_details(sync::MergePlan& plan, const sync::MergeInput& input) {
  DetailChanges changes;
  std::unordered_map<std::string, const sync::VdirFile*> read_files;
  for (const sync::VdirFile& file : input.vdir) read_files[file.name] = &file;
  // Room for a card of every entry, so the pointers into the writes stay valid.
  plan.writes.reserve(plan.writes.size() + plan.state.size());
  std::unordered_map<std::string, sync::VdirFile*> written;
  for (sync::VdirFile& file : plan.writes) written[file.name] = &file;
  // The cards the merge read, by their file's index in the vdir.
  std::vector<const sync::ReadCard*> read_cards(input.vdir.size(), nullptr);
  for (const sync::ReadCard& card : plan.read) read_cards[card.file] = &card;
  std::unordered_map<int64_t, const contact::Contact*> fields_by_key;
  for (const sync::BookContact& contact : input.book) fields_by_key[contact.key] = &contact.contact;
  // The book's own fields of the contacts the merge replaces, for their conflict copies.
  std::unordered_map<int64_t, const contact::Contact*> replaced;
  for (const sync::BookContact& contact : plan.replacements) {
    const contact::Contact*& now = fields_by_key[contact.key];
    if (now != nullptr) replaced.emplace(contact.key, now);
    now = &contact.contact;
  }
  std::unordered_map<int64_t, const std::string*> base;  // the details hash each entry had
  for (const contacts::SyncEntry& entry : input.state) {
    if (entry.key > 0) base[entry.key] = &entry.details_hash;
  }
  // The book's side of every contact with details, in step with its fields, in one pass over the
  // details table: the hash of its details, compared with its card's.
  const std::unordered_map<int64_t, BookDetails> book_hashes =
      hashes_of_details(fields_by_key, input.legacy, input.state);
  for (contacts::SyncEntry& entry : plan.state) {
    const auto fields = fields_by_key.find(entry.key);
    if (entry.key <= 0 || fields == fields_by_key.end()) continue;
    const auto write = written.find(entry.file);
    const auto read = read_files.find(entry.file);
    const std::string* bytes = write != written.end()     ? &write->second->bytes
                               : read != read_files.end() ? &read->second->bytes
                                                          : nullptr;
    if (bytes == nullptr) continue;
    // Both sides in step with the fields as the merge left them: the fields are its business.
    const contact::Contact utf8 = as_file_text(*fields->second, input.legacy);
    // A card the merge read and left alone, whose fields are the contact's, has the digest it
    // took then (the same details in step with the same fields); any other is parsed here.
    const sync::ReadCard* as_read =
        write == written.end() && read != read_files.end()
            ? read_cards[static_cast<size_t>(read->second - input.vdir.data())]
            : nullptr;
    const bool digest_holds = as_read != nullptr && as_read->contact == utf8;
    std::optional<interchange::VcardCard> card;
    std::vector<contact::Property> card_details;
    // The card parsed and its details in step; false when it is not one valid card.
    const auto parse_card = [&] {
      card = card_of(*bytes, input.legacy);
      if (!card) return false;
      card_details = interchange::details_of_card(*card);
      contact::keep_in_step(utf8, card_details);
      return true;
    };
    if (!digest_holds && !parse_card()) continue;
    const auto book_hash = book_hashes.find(entry.key);
    const bool stored = book_hash != book_hashes.end();
    std::optional<std::string> plain_hash;
    // The hash of the details the fields alone give, made where it is needed.
    const auto plain = [&]() -> const std::string& {
      if (!plain_hash) plain_hash = hash_of_details(fields_alone(*fields->second, input.legacy));
      return *plain_hash;
    };
    const std::string card_hash =
        digest_holds ? read_digest(*as_read) : hash_of_details(card_details);
    const std::string book = stored ? book_hash->second.hash : plain();
    static const std::string none;
    const auto had = base.find(entry.key);
    const std::string& was = had != base.end() ? *had->second : none;
    if (sync::same_details(card_hash, book)) {
      // An entry of an earlier version gains its base here, from the card parsed once more.
      const auto details = [&]() -> const std::vector<contact::Property>& {
        if (!card) parse_card();
        return card_details;
      };
      entry.details_hash = stored ? kept_digest(was, card_hash, details) : std::string();
      continue;
    }
    const bool new_card = read == read_files.end();
    const bool book_changed = new_card || (was.empty() ? stored : !sync::same_details(book, was));
    const bool card_changed =
        !new_card && !sync::same_details(card_hash, was.empty() ? plain() : was);
    if (!card && !parse_card()) continue;
    // Changed on both sides: merged property by property against the details as last synced
    // (those of the fields alone when the last sync kept none). A state of an earlier version
    // keeps no base: the side --prefer names wins, once.
    const std::optional<contact::DetailsBase> synced =
        was.empty() ? std::optional(contact::details_base(
                          merged_form(fields_alone(*fields->second, input.legacy))))
                    : base_in(was);
    if (book_changed && card_changed && synced) {
      const auto own = replaced.find(entry.key);
      const Sides sides{entry,
                        *fields->second,
                        own != replaced.end() ? *own->second : *fields->second,
                        utf8,
                        *card,
                        card_details,
                        write,
                        read->second->bytes};
      merge_both(sides, *synced, input, plan, changes, written);
      continue;
    }
    const bool book_wins =
        book_changed && (!card_changed || new_card || input.prefer == sync::Prefer::book);
    if (book_wins) {
      std::vector<contact::Property> book_details = contacts::read_details(entry.key);
      contact::keep_in_step(utf8, book_details);
      const std::string whole = whole_card(*fields->second, book_details, *card, input);
      entry.details_hash = stored ? digest_of(book_details) : std::string();
      if (take_card_uid(book_details, card->uid)) {
        changes.book_writes.emplace_back(entry.key, std::move(book_details));
      }
      // A card the merge writes already counts as one to the vdir (or as a conflict).
      write_card(entry.file, whole, plan, written, write == written.end() ? &changes : nullptr);
    } else {
      // A card of nothing beyond the fields leaves the contact without details.
      const bool fields_only = sync::same_details(card_hash, plain());
      entry.details_hash = fields_only ? std::string() : digest_of(card_details);
      changes.book_writes.emplace_back(
          entry.key, fields_only ? std::vector<contact::Property>() : card_details);
      ++changes.from_vdir;
    }
  }
  // The stamp of each contact whose details the book keeps as they were read, or as the pass
  // writes them, with the hash its entry records.
  std::unordered_map<int64_t, const std::vector<contact::Property>*> rewritten;
  for (const auto& write : changes.book_writes) rewritten[write.first] = &write.second;
  for (contacts::SyncEntry& entry : plan.state) {
    const auto fields = fields_by_key.find(entry.key);
    const auto book = book_hashes.find(entry.key);
    const auto written = rewritten.find(entry.key);
    BookDetails now;
    if (entry.key <= 0 || fields == fields_by_key.end() || entry.details_hash.empty()) {
      // No details to stamp.
    } else if (written != rewritten.end()) {
      if (!written->second->empty())
        now = written_details(*fields->second, *written->second, input.legacy);
    } else if (book != book_hashes.end()) {
      now = book->second;
    }
    entry.book_stamp = !now.hash.empty() && sync::same_details(now.hash, entry.details_hash)
                           ? now.stamp
                           : std::string();
  }
  for (sync::Addition& addition : plan.additions) {
    const auto read = read_files.find(addition.entry.file);
    if (read == read_files.end()) continue;
    const std::optional<interchange::VcardCard> card = card_of(read->second->bytes, input.legacy);
    if (!card) continue;
    std::vector<contact::Property> details = interchange::details_of_card(*card);
    if (canonical(details) ==
        canonical(fields_alone(addition.contact, interchange::Encoding::utf8))) {
      continue;
    }
    addition.entry.details_hash = digest_of(details);
    addition.entry.book_stamp =
        added_stamp(addition.contact, details, addition.entry.details_hash, input.legacy);
    changes.addition_details[addition.entry.file] = std::move(details);
  }
  return changes;
}

}  // namespace nw::cli
namespace nw::cli {

namespace {

// Whether a card of this UID, fields and digest is what the entry records for the contact's
// fields as the plan leaves them (see SyncEntry::card_stamp).
bool reads_as_recorded(const contacts::SyncEntry& entry, const std::string& uid,
                       const contact::Contact& fields, const std::string& digest,
                       const contact::Contact& stored, interchange::Encoding legacy) {
  return uid == entry.uid && fields == sync::card_fields(stored, legacy) &&
         sync::same_fields(sync::contact_hash(fields), entry.hash) &&
         (entry.details_hash.empty() ? digest == plain_digest(fields)
                                     : sync::same_details(digest, entry.details_hash));
}

}  // namespace

std::string card_stamp_of(std::string_view bytes) {
  return as_hex(hash_bytes(bytes, stamp_seed()));
}

void stamp_cards(sync::MergePlan& plan, const sync::MergeInput& input) {
  std::unordered_map<std::string_view, size_t> read_files;
  for (size_t i = 0; i < input.vdir.size(); ++i) read_files.emplace(input.vdir[i].name, i);
  std::unordered_map<std::string_view, const sync::VdirFile*> written;
  for (const sync::VdirFile& file : plan.writes) written[file.name] = &file;
  std::vector<const sync::ReadCard*> read_cards(input.vdir.size(), nullptr);
  for (const sync::ReadCard& card : plan.read) read_cards[card.file] = &card;
  std::unordered_map<int64_t, const contact::Contact*> fields_by_key;
  fields_by_key.reserve(input.book.size());
  for (const sync::BookContact& contact : input.book) fields_by_key[contact.key] = &contact.contact;
  std::unordered_map<int64_t, bool> replaced;
  for (const sync::BookContact& contact : plan.replacements) {
    fields_by_key[contact.key] = &contact.contact;
    replaced[contact.key] = true;
  }
  const auto stamp = [&](contacts::SyncEntry& entry, const contact::Contact& stored, bool changed) {
    std::string card_stamp;
    const auto write = written.find(entry.file);
    const auto read = read_files.find(entry.file);
    if (write != written.end()) {
      const std::optional<interchange::VcardCard> card =
          card_of(write->second->bytes, input.legacy);
      if (card && reads_as_recorded(entry, card->uid, card->contact, card_details_digest(*card),
                                    stored, input.legacy)) {
        card_stamp = card_stamp_of(write->second->bytes);
      }
    } else if (read != read_files.end() && read_cards[read->second] != nullptr) {
      const sync::ReadCard& card = *read_cards[read->second];
      const std::string& file_stamp = input.vdir[read->second].stamp;
      // A card known by its stamp, of a contact and an entry the sync left as they were, keeps it.
      const bool kept = card.known && !changed && entry.card_stamp == file_stamp &&
                        entry.uid == card.uid &&
                        sync::same_details(entry.details_hash, card.digest);
      if (kept || reads_as_recorded(entry, card.uid, card.contact, read_digest(card), stored,
                                    input.legacy)) {
        card_stamp =
            file_stamp.empty() ? card_stamp_of(input.vdir[read->second].bytes) : file_stamp;
      }
    }
    entry.card_stamp = std::move(card_stamp);
  };
  for (contacts::SyncEntry& entry : plan.state) {
    const auto fields = fields_by_key.find(entry.key);
    if (entry.key <= 0 || fields == fields_by_key.end()) {
      entry.card_stamp.clear();
      continue;
    }
    stamp(entry, *fields->second, replaced.contains(entry.key));
  }
  for (sync::Addition& addition : plan.additions) stamp(addition.entry, addition.contact, true);
}

}  // namespace nw::cli
