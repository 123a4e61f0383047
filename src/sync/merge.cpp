#include "sync/merge.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "contact/card.h"
#include "contact/text_codes.h"
#include "interchange/file_text.h"
#include "interchange/vcard_reader.h"
#include "interchange/vcard_update.h"
#include "interchange/vcard_writer.h"
#include "sync/vdir_names.h"

namespace nw::sync {

namespace {

using contacts::Contact;
using contacts::SyncEntry;

// A vdir file as the merge needs it: what it reads as, not its parsed properties (an update
// reads the file's bytes again), so that a large vdir costs little more than its bytes.
struct Card {
  const VdirFile* file = nullptr;
  Contact contact;  // UTF-8
  std::string uid;
  std::string hash;
  bool claimed = false;
  std::string digest;  // MergeInput::card_digest of it
  bool known = false;  // known by its stamp, not read (MergeInput)
};

// What decides which of several cards of one person stays: the same on every machine, so that
// machines that merge the same cards keep the same one.
const std::string& card_id(const Card& card) {
  return card.uid.empty() ? card.file->name : card.uid;
}

struct Book {
  const BookContact* stored = nullptr;
  // The fields as UTF-8, when they are not UTF-8 already (held apart: most books need none).
  std::unique_ptr<const Contact> converted;
  std::string hash;
  bool claimed = false;
  size_t match = SIZE_MAX;     // its state entry, when it has one
  std::vector<Card*> joining;  // unpaired cards of the same person, to be merged into it

  const Contact& utf8() const { return converted ? *converted : stored->contact; }
};

// A state entry and what it finds on each side.
struct Match {
  const SyncEntry* entry = nullptr;
  Card* card = nullptr;
  Book* book = nullptr;
};

// Field by field, the filled one; false when both fill a field differently.
bool union_of(const Contact& a, const Contact& b, Contact* both) {
  for (size_t k = 0; k < contacts::field_count; ++k) {
    if (!a.fields[k].empty() && !b.fields[k].empty() && a.fields[k] != b.fields[k]) return false;
    both->fields[k] = a.fields[k].empty() ? b.fields[k] : a.fields[k];
  }
  return true;
}

// A field as a card carries it (file text, whose line breaks a card writes as "\n" and reads
// back as LF): CR LF and a lone CR become LF, so the book's text and the card's compare alike.
std::string as_card_text(std::string_view field, interchange::Encoding legacy) {
  std::string text = interchange::to_file_text(field, legacy);
  if (text.find('\r') == std::string::npos) return text;
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\r') {
      out += text[i];
    } else if (i + 1 == text.size() || text[i + 1] != '\n') {
      out += '\n';
    }
  }
  return out;
}

constexpr size_t whole_hash_size = 16;

// The 32-bit FNV-1a hash of one field as the state's base keeps it (as contact_hash reads it).
uint32_t field_hash(std::string_view utf8) {
  uint32_t hash = 2166136261u;
  for (const char c : as_card_text(utf8, interchange::Encoding::utf8)) {
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

// The hash of each field as last synced, from a state's hash of the fields; none for a hash of
// an earlier form (the whole alone) or one that is not of the form.
using FieldsBase = std::array<uint32_t, contacts::field_count>;
std::optional<FieldsBase> fields_base_in(std::string_view hash) {
  if (hash.size() != whole_hash_size + 1 + 8 * contacts::field_count ||
      hash[whole_hash_size] != ':') {
    return std::nullopt;
  }
  FieldsBase base{};
  for (size_t k = 0; k < contacts::field_count; ++k) {
    const std::optional<uint64_t> value =
        contact::lower_hex_value(hash.substr(whole_hash_size + 1 + 8 * k, 8));
    if (!value) return std::nullopt;
    base[k] = static_cast<uint32_t>(*value);
  }
  return base;
}

// The two versions of a contact merged field by field against the fields as last synced: a
// field changed on one side only takes that side's value, one changed on both sides to the same
// value takes it, and one changed on both differently takes `kept`'s and is a conflict.
struct FieldsMerge {
  Contact merged;
  bool conflict = false;
};
FieldsMerge merged_by_field(const FieldsBase& base, const Contact& kept, const Contact& other) {
  FieldsMerge merge;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    const bool kept_changed = field_hash(kept.fields[k]) != base[k];
    const bool other_changed = field_hash(other.fields[k]) != base[k];
    if (kept_changed && other_changed &&
        as_card_text(kept.fields[k], interchange::Encoding::utf8) !=
            as_card_text(other.fields[k], interchange::Encoding::utf8)) {
      merge.conflict = true;
    }
    merge.merged.fields[k] = other_changed && !kept_changed ? other.fields[k] : kept.fields[k];
  }
  return merge;
}

// The hash of the fields an entry keeps for a contact of this whole hash: the one it has when
// that one says these fields and carries their base, else the contact's digest, made only then.
std::string kept_hash(const std::string& was, std::string_view whole, const Contact& utf8) {
  // Of the form is enough here: the base is read only where both sides changed.
  if (same_fields(was, whole) && was.size() == whole_hash_size + 1 + 8 * contacts::field_count &&
      was[whole_hash_size] == ':') {
    return was;
  }
  return fields_digest(utf8);
}

// A name the vdir's reader would list as a card: no folder in it, not hidden, ending in ".vcf".
bool is_plain_card_name(std::string_view name) {
  if (name.size() < 5 || name[0] == '.' || !name.ends_with(".vcf")) return false;
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || c == '\\' || c == '\0'; });
}

class Merge {
 public:
  explicit Merge(const MergeInput& input) : input_(input) {}

  MergePlan run() {
    read_book();
    read_cards();
    plan_.state.reserve(input_.state.size() + cards_.size());
    for (const SyncEntry& entry : input_.state) match_entry(entry);
    join_unpaired_cards();
    for (Match& match : matches_) merge_match(match);
    for (Book& book : books_) {
      if (book.match == SIZE_MAX && !book.joining.empty()) settle_group(nullptr, book, nullptr);
    }
    for (Book& book : books_) {
      if (!book.claimed) send_new_contact(book);
    }
    for (Card& card : cards_) {
      if (!card.claimed) take_new_card(card);
    }
    if (input_.card_digest) hand_on_cards();
    return std::move(plan_);
  }

 private:
  // What one file reads as: a card, or the reason it is left alone.
  struct FileRead {
    std::optional<Card> card;
    size_t line = 0;
    std::string refusal;
  };

  // The card an entry recorded, when the file's stamp says it is unchanged since and the
  // entry's contact still has the fields it had then.
  std::optional<Card> known_card(const VdirFile& file, const SyncEntry* entry) const {
    if (entry == nullptr || file.unreadable || file.stamp.empty() ||
        file.stamp != entry->card_stamp || entry->key <= 0) {
      return std::nullopt;
    }
    const auto book = by_key_.find(entry->key);
    if (book == by_key_.end() || !same_fields(books_[book->second].hash, entry->hash)) {
      return std::nullopt;
    }
    return Card{&file, books_[book->second].utf8(), entry->uid, books_[book->second].hash,
                false, entry->details_hash,         true};
  }

  FileRead read_file(const VdirFile& file, const SyncEntry* entry) const {
    if (std::optional<Card> known = known_card(file, entry)) return {std::move(known), 1, {}};
    if (file.unreadable) {
      return {std::nullopt, 0,
              file.why_unreadable.empty() ? "cannot be read" : file.why_unreadable};
    }
    interchange::VcardReadResult read = interchange::read_vcards(file.bytes, input_.legacy);
    if (read.error) return {std::nullopt, read.error->line, read.error->reason};
    if (read.cards.size() != 1) {
      if (read.cards.empty()) return {std::nullopt, 1, "holds no vCard"};
      return {std::nullopt, read.cards[1].line,
              "holds " + std::to_string(read.cards.size()) + " vCards; a vdir file holds one"};
    }
    std::string digest = input_.card_digest ? input_.card_digest(read.cards[0]) : std::string();
    Card card{&file,
              std::move(read.cards[0].contact),
              std::move(read.cards[0].uid),
              {},
              false,
              std::move(digest)};
    card.hash = contact_hash(card.contact);
    return {std::move(card), read.cards[0].line, {}};
  }

  // Each file that reads as one vCard becomes a card. A UID several files hold is the card of
  // the file its state entry names (when that file holds it), else of the first file by name;
  // the others are reported and left alone.
  void read_cards() {
    std::unordered_map<std::string_view, std::string_view> entry_file;  // by UID
    for (const SyncEntry& entry : input_.state) {
      if (!entry.uid.empty()) entry_file.emplace(entry.uid, entry.file);
    }
    // The entry that names each file, when one alone does.
    std::unordered_map<std::string_view, const SyncEntry*> entry_of_file;
    for (const SyncEntry& entry : input_.state) {
      const auto [at, first] = entry_of_file.emplace(entry.file, &entry);
      if (!first) at->second = nullptr;
    }
    std::vector<FileRead> reads;
    reads.reserve(input_.vdir.size());
    for (const VdirFile& file : input_.vdir) {
      const auto named = entry_of_file.find(file.name);
      reads.push_back(read_file(file, named == entry_of_file.end() ? nullptr : named->second));
    }
    std::vector<size_t> holder_of(reads.size(), SIZE_MAX);  // the file whose card its UID is
    {
      std::unordered_map<std::string_view, size_t> holder;  // views of the reads' UIDs
      for (size_t i = 0; i < reads.size(); ++i) {
        if (!reads[i].card || reads[i].card->uid.empty()) continue;
        const std::string_view uid = reads[i].card->uid;
        const auto [at, first] = holder.emplace(uid, i);
        if (first) continue;
        const auto named = entry_file.find(uid);
        if (named != entry_file.end() && named->second == input_.vdir[i].name) at->second = i;
      }
      for (size_t i = 0; i < reads.size(); ++i) {
        if (reads[i].card && !reads[i].card->uid.empty()) {
          holder_of[i] = holder.at(reads[i].card->uid);
        }
      }
    }
    cards_.reserve(reads.size());
    for (size_t i = 0; i < reads.size(); ++i) {
      const std::string& name = input_.vdir[i].name;
      std::optional<Card>& card = reads[i].card;
      if (!card) {
        refuse(name, reads[i].line, std::move(reads[i].refusal));
      } else if (holder_of[i] != SIZE_MAX && holder_of[i] != i) {
        repeated_uids_.insert(card->uid);
        refuse(name, reads[i].line, "its UID is also the UID of " + input_.vdir[holder_of[i]].name);
      } else {
        cards_.push_back(std::move(*card));
        // Keys view the cards' own strings: cards_ was reserved whole, so they never move.
        if (!cards_.back().uid.empty()) by_uid_.emplace(cards_.back().uid, cards_.size() - 1);
        by_file_.emplace(name, cards_.size() - 1);
      }
    }
  }

  // The cards as read, moved into the plan once nothing more of the merge needs them.
  void hand_on_cards() {
    plan_.read.reserve(cards_.size());
    for (Card& card : cards_) {
      const auto file = static_cast<size_t>(card.file - input_.vdir.data());
      plan_.read.push_back(ReadCard{file, std::move(card.contact), std::move(card.digest),
                                    std::move(card.uid), card.known});
    }
  }

  void refuse(const std::string& name, size_t line, std::string reason) {
    plan_.invalid.push_back(InvalidFile{name, line, std::move(reason)});
    invalid_names_.insert(name);
  }

  void read_book() {
    books_.reserve(input_.book.size());
    for (const BookContact& stored : input_.book) {
      Book book{&stored, {}, {}, false, SIZE_MAX, {}};
      Contact utf8;
      for (size_t k = 0; k < contacts::field_count; ++k) {
        utf8.fields[k] = as_card_text(stored.contact.fields[k], input_.legacy);
      }
      if (utf8 != stored.contact) book.converted = std::make_unique<const Contact>(std::move(utf8));
      book.hash = contact_hash(book.utf8());
      by_key_.emplace(stored.key, books_.size());
      books_.push_back(std::move(book));
    }
  }

  Card* card_of(const SyncEntry& entry) {
    if (!entry.uid.empty()) {
      const auto found = by_uid_.find(entry.uid);
      return found == by_uid_.end() ? nullptr : &cards_[found->second];
    }
    const auto found = by_file_.find(entry.file);
    if (found == by_file_.end() || !cards_[found->second].uid.empty()) return nullptr;
    return &cards_[found->second];
  }

  Book* book_of(const SyncEntry& entry) {
    if (entry.key <= 0) return nullptr;
    const auto found = by_key_.find(entry.key);
    return found == by_key_.end() ? nullptr : &books_[found->second];
  }

  // Finds the entry's card and contact; an entry whose card or contact an earlier entry took is
  // dropped.
  void match_entry(const SyncEntry& entry) {
    Card* card = card_of(entry);
    Book* book = book_of(entry);
    if ((card != nullptr && card->claimed) || (book != nullptr && book->claimed)) return;
    if (card == nullptr && invalid_names_.contains(entry.file)) {
      // Its card cannot be read now: nothing of this contact changes until it can.
      if (book != nullptr) book->claimed = true;
      plan_.state.push_back(entry);
      return;
    }
    if (card != nullptr) card->claimed = true;
    if (book != nullptr) {
      book->claimed = true;
      book->match = matches_.size();
    }
    matches_.push_back(Match{&entry, card, book});
  }

  void merge_match(const Match& match) {
    Card* card = match.card;
    Book* book = match.book;
    if (book != nullptr && !book->joining.empty()) {
      settle_group(match.entry, *book, card);
    } else if (card != nullptr && book != nullptr) {
      merge_both(*match.entry, *book, *card);
    } else if (book != nullptr) {
      merge_card_gone(*match.entry, *book);
    } else if (card != nullptr) {
      merge_contact_gone(*match.entry, *card);
    }
    // Gone from both sides: the entry is dropped.
  }

  void merge_both(SyncEntry entry, const Book& book, const Card& card) {
    entry.file = card.file->name;
    const bool book_changed = !same_fields(book.hash, entry.hash);
    const bool card_changed = !same_fields(card.hash, entry.hash);
    if (book_changed && card_changed && book.hash != card.hash) {
      if (const std::optional<FieldsBase> base = fields_base_in(entry.hash)) {
        merge_fields(std::move(entry), book, card, *base);
      } else {
        resolve_conflict(std::move(entry), book, card);  // a state of the earlier form
      }
      return;
    }
    if (book_changed && !card_changed) {
      if (!update_card(card, book.stored->contact)) {
        plan_.state.push_back(std::move(entry));
        return;
      }
      ++plan_.to_vdir;
    } else if (card_changed && !book_changed) {
      plan_.replacements.push_back(BookContact{book.stored->key, card.contact});
      ++plan_.from_vdir;
    }
    entry.hash = book_changed ? kept_hash(entry.hash, book.hash, book.utf8())
                              : kept_hash(entry.hash, card.hash, card.contact);
    plan_.state.push_back(std::move(entry));
  }

  // Both sides changed since a last sync whose fields the entry keeps one by one: merged field
  // by field (merged_by_field, the --prefer side kept). A field changed differently on both
  // sides is a conflict: the other side's whole version is the conflict copy.
  void merge_fields(SyncEntry entry, const Book& book, const Card& card, const FieldsBase& base) {
    const bool card_kept = input_.prefer == Prefer::vdir;
    FieldsMerge merge = card_kept ? merged_by_field(base, card.contact, book.utf8())
                                  : merged_by_field(base, book.utf8(), card.contact);
    const std::string hash = contact_hash(merge.merged);
    if (hash != card.hash) {
      if (!update_card(card, merge.merged)) {
        plan_.state.push_back(std::move(entry));
        return;
      }
      if (!merge.conflict) ++plan_.to_vdir;
    }
    if (hash != book.hash) {
      plan_.replacements.push_back(BookContact{book.stored->key, merge.merged});
      if (!merge.conflict) ++plan_.from_vdir;
    }
    if (merge.conflict) add_conflict_copy(book, card);
    entry.hash = fields_digest(merge.merged);
    plan_.state.push_back(std::move(entry));
  }

  // The conflict copy of the side --prefer does not name: its whole version.
  void add_conflict_copy(const Book& book, const Card& card) {
    const std::string copy_id = card_id(card);
    if (input_.prefer == Prefer::book) {
      plan_.conflicts.push_back(
          Conflict{display_name(book.utf8()), conflict_copy_name(copy_id), card.file->bytes, true});
      return;
    }
    interchange::VcardUpdate as_book =
        interchange::update_vcard(card.file->bytes, book.stored->contact, input_.legacy);
    std::string copy = as_book.error ? new_card_text(book, copy_id) : std::move(as_book.text);
    plan_.conflicts.push_back(
        Conflict{display_name(card.contact), conflict_copy_name(copy_id), std::move(copy)});
  }

  // Both sides hold the contact, and they differ with no agreement on which is newer.
  void resolve_conflict(SyncEntry entry, const Book& book, const Card& card) {
    if (input_.prefer == Prefer::vdir) {
      plan_.replacements.push_back(BookContact{book.stored->key, card.contact});
      entry.hash = fields_digest(card.contact);
    } else {
      if (!update_card(card, book.stored->contact)) {
        plan_.state.push_back(std::move(entry));
        return;
      }
      entry.hash = fields_digest(book.utf8());
    }
    add_conflict_copy(book, card);
    plan_.state.push_back(std::move(entry));
  }

  // Writes these fields into the card, keeping all else; false (reported) when the card cannot
  // be updated.
  bool update_card(const Card& card, const Contact& fields) {
    interchange::VcardUpdate updated =
        interchange::update_vcard(card.file->bytes, fields, input_.legacy, input_.revision);
    if (updated.error) {
      refuse(card.file->name, updated.error->line, updated.error->reason);
      return false;
    }
    plan_.writes.push_back(VdirFile{card.file->name, std::move(updated.text)});
    return true;
  }

  void merge_card_gone(SyncEntry entry, const Book& book) {
    if (same_fields(book.hash, entry.hash)) {
      plan_.deletions.push_back(book.stored->key);
      ++plan_.deleted;
      return;
    }
    // Changed in the book since: it goes back to the vdir, under a name no file has.
    if (entry.uid.empty() || uid_taken(entry.uid)) entry.uid = fresh_uid();
    if (!is_plain_card_name(entry.file) || name_taken(entry.file)) {
      entry.file = card_name_for(entry.uid);
      // Its UID's name may be the very name now taken (a card made in the book is "<uid>.vcf").
      if (name_taken(entry.file)) entry.file = card_name_for(fresh_uid());
    }
    write_new_card(std::move(entry), book);
  }

  void merge_contact_gone(const SyncEntry& entry, Card& card) {
    if (same_fields(card.hash, entry.hash)) {
      plan_.removals.push_back(card.file->name);
      ++plan_.deleted;
      // Another file holds its UID too: the entry stays, as a deleted contact's, so that the
      // copy is the deleted contact's card next time and never comes back as a new one.
      if (repeated_uids_.contains(card.uid)) {
        plan_.state.push_back(SyncEntry{0, entry.uid, card.file->name, entry.hash});
      }
      return;
    }
    take_new_card(card);  // changed in the vdir since: it comes back to the book
  }

  // The contacts of the book a card of the same names may join, by how they stand.
  struct Candidates {
    std::vector<size_t> fresh;      // new in the book, no entry yet
    std::vector<size_t> card_gone;  // its entry's card is no longer in the vdir
    std::vector<size_t> paired;     // its entry's card is present
    std::vector<size_t> joined;     // given a card of this name in this run
  };

  // A card not paired by the state that is a person of the book joins that contact instead of
  // becoming a second one: a new contact first (one card each, equal fields preferred), then one
  // whose card is gone, then the one already given a card of these names, then a paired one.
  // Cards are taken in the order of card_id(), so every machine joins them alike.
  void join_unpaired_cards() {
    std::vector<Card*> unpaired;
    for (Card& card : cards_) {
      if (!card.claimed) unpaired.push_back(&card);
    }
    if (unpaired.empty()) return;
    std::unordered_map<std::string, Candidates> by_person;
    for (size_t i = 0; i < books_.size(); ++i) {
      const Book& book = books_[i];
      Candidates& candidates = by_person[contact::same_person_key(book.utf8())];
      if (!book.claimed) {
        candidates.fresh.push_back(i);
      } else if (book.match != SIZE_MAX) {
        (matches_[book.match].card == nullptr ? candidates.card_gone : candidates.paired)
            .push_back(i);
      }
    }
    std::sort(unpaired.begin(), unpaired.end(),
              [](const Card* a, const Card* b) { return card_id(*a) < card_id(*b); });
    for (Card* card : unpaired) {
      const auto found = by_person.find(contact::same_person_key(card->contact));
      if (found != by_person.end()) join_card(*card, found->second);
    }
  }

  void join_card(Card& card, Candidates& candidates) {
    size_t chosen = SIZE_MAX;
    if (!candidates.fresh.empty()) {
      size_t pick = 0;
      for (size_t k = 0; k < candidates.fresh.size(); ++k) {
        if (books_[candidates.fresh[k]].hash == card.hash) pick = k;
      }
      chosen = candidates.fresh[pick];
      candidates.fresh.erase(candidates.fresh.begin() + static_cast<std::ptrdiff_t>(pick));
      books_[chosen].claimed = true;
      candidates.joined.push_back(chosen);
    } else if (!candidates.card_gone.empty()) {
      chosen = candidates.card_gone.front();
      candidates.card_gone.erase(candidates.card_gone.begin());
      candidates.joined.push_back(chosen);
    } else if (!candidates.joined.empty()) {
      chosen = candidates.joined.front();
    } else if (!candidates.paired.empty()) {
      chosen = candidates.paired.front();
      const Match& match = matches_[books_[chosen].match];
      if (!same_fields(match.card->hash, match.entry->hash)) {
        // Its own card changed too: that change is carried now, and this card waits for the
        // next sync, where it is merged (never a second contact).
        card.claimed = true;
        return;
      }
      candidates.joined.push_back(chosen);
    } else {
      return;
    }
    card.claimed = true;
    books_[chosen].joining.push_back(&card);
  }

  // One contact and the cards that are the same person: its entry's card (when present) and
  // the joining ones. Their fields are merged into it (a field both fill differently is a
  // conflict, by the preferred side), the card of the smallest card_id() keeps the result and
  // the others are deleted from the vdir. A contact whose entry's card is gone and which is
  // unchanged since takes the first joining card's fields as a change from the vdir.
  void settle_group(const SyncEntry* entry, const Book& book, Card* own) {
    std::vector<Card*> cards = book.joining;
    if (own != nullptr) cards.push_back(own);
    Card* keeper = *std::min_element(cards.begin(), cards.end(), [](const Card* a, const Card* b) {
      return card_id(*a) < card_id(*b);
    });
    Contact current = book.utf8();
    const size_t conflicts_before = plan_.conflicts.size();
    const bool take_first =
        entry != nullptr && own == nullptr && same_fields(book.hash, entry->hash);
    for (size_t k = 0; k < book.joining.size(); ++k) {
      const Card& card = *book.joining[k];
      if (k == 0 && take_first) {
        current = card.contact;
      } else {
        // The book's own version meets a card by the preferred side; two cards meet by the
        // card that is kept, the same on every machine.
        const bool book_against_card = k == 0 && own == nullptr;
        current = joined(current, card,
                         book_against_card ? input_.prefer == Prefer::vdir : &card == keeper);
      }
    }
    const std::string hash = contact_hash(current);
    const bool conflicted = plan_.conflicts.size() != conflicts_before;
    if (keeper->hash != hash) {
      interchange::VcardUpdate updated =
          interchange::update_vcard(keeper->file->bytes, current, input_.legacy, input_.revision);
      if (updated.error) {
        refuse(keeper->file->name, updated.error->line, updated.error->reason);
        plan_.conflicts.resize(conflicts_before);
        if (entry != nullptr) plan_.state.push_back(*entry);
        return;
      }
      plan_.writes.push_back(VdirFile{keeper->file->name, std::move(updated.text)});
      if (!conflicted) ++plan_.to_vdir;
    }
    if (book.hash != hash) {
      plan_.replacements.push_back(BookContact{book.stored->key, current});
      if (!conflicted) ++plan_.from_vdir;
    }
    for (const Card* card : cards) {
      if (card == keeper) continue;
      plan_.removals.push_back(card->file->name);
      ++plan_.deleted;
    }
    plan_.state.push_back(
        SyncEntry{book.stored->key, keeper->uid, keeper->file->name, fields_digest(current)});
  }

  // The contact and a card of the same person as one: the filled fields of both, or, when both
  // fill a field differently, the preferred side's version with the other kept as a conflict
  // copy.
  Contact joined(const Contact& current, const Card& card, bool card_wins) {
    Contact both;
    if (union_of(current, card.contact, &both)) return both;
    const std::string copy_id = card_id(card);
    if (card_wins) {
      interchange::VcardUpdate as_book =
          interchange::update_vcard(card.file->bytes, current, input_.legacy);
      interchange::VcardWriteOptions options;
      options.legacy = input_.legacy;
      std::string copy = as_book.error ? interchange::write_vcard(current, copy_id, options)
                                       : std::move(as_book.text);
      plan_.conflicts.push_back(
          Conflict{display_name(card.contact), conflict_copy_name(copy_id), std::move(copy)});
      return card.contact;
    }
    plan_.conflicts.push_back(
        Conflict{display_name(current), conflict_copy_name(copy_id), card.file->bytes, true});
    return current;
  }

  // Its own UID when that one can name its card as it is and is held nowhere else, so the card
  // and the book's details agree; else a fresh one.
  void send_new_contact(const Book& book) {
    std::string uid = own_uid_if_free(book.stored->key);
    if (uid.empty()) uid = fresh_uid();
    write_new_card(SyncEntry{book.stored->key, uid, card_name_for(uid), {}}, book);
  }

  std::string own_uid_if_free(int64_t key) {
    const auto own = input_.own_uids.find(key);
    if (own == input_.own_uids.end()) return {};
    const std::string& uid = own->second;
    if (uid.empty() || card_name_for(uid) != uid + ".vcf" || uid_taken(uid) ||
        name_taken(card_name_for(uid))) {
      return {};
    }
    if (!state_uids_read_) {
      state_uids_read_ = true;
      for (const SyncEntry& entry : input_.state) {
        if (!entry.uid.empty()) state_uids_.insert(entry.uid);
      }
    }
    if (state_uids_.contains(uid)) return {};
    drawn_uids_.insert(uid);
    return uid;
  }

  void write_new_card(SyncEntry entry, const Book& book) {
    entry.key = book.stored->key;
    entry.hash = fields_digest(book.utf8());
    new_names_.insert(entry.file);
    plan_.writes.push_back(VdirFile{entry.file, new_card_text(book, entry.uid)});
    plan_.state.push_back(std::move(entry));
    ++plan_.to_vdir;
  }

  std::string new_card_text(const Book& book, const std::string& uid) const {
    interchange::VcardWriteOptions options;
    options.legacy = input_.legacy;
    return interchange::write_vcard(book.stored->contact, uid, options);
  }

  void take_new_card(const Card& card) {
    plan_.additions.push_back(Addition{
        card.contact, SyncEntry{0, card.uid, card.file->name, fields_digest(card.contact)}});
    ++plan_.from_vdir;
  }

  bool uid_taken(std::string_view uid) const {
    return by_uid_.contains(uid) || drawn_uids_.contains(std::string(uid));
  }

  // A name of a file of the vdir (a card or not) or of one this plan writes.
  bool name_taken(std::string_view name) const {
    const std::string owned(name);
    return by_file_.contains(name) || invalid_names_.contains(owned) || new_names_.contains(owned);
  }

  std::string fresh_uid() {
    for (;;) {
      std::string uid = input_.new_uid();
      if (!uid_taken(uid) && !name_taken(card_name_for(uid))) {
        drawn_uids_.insert(uid);  // taken from now on (no card of its own)
        return uid;
      }
    }
  }

  const MergeInput& input_;
  MergePlan plan_;
  std::vector<Card> cards_;
  std::vector<Book> books_;
  std::vector<Match> matches_;
  std::unordered_map<std::string_view, size_t> by_uid_;   // views of the cards' UIDs
  std::unordered_map<std::string_view, size_t> by_file_;  // views of the input's file names
  std::unordered_map<int64_t, size_t> by_key_;
  std::unordered_set<std::string> invalid_names_;
  std::unordered_set<std::string> repeated_uids_;  // UIDs that files left alone repeat
  std::unordered_set<std::string> new_names_;      // files the plan writes under new names
  std::unordered_set<std::string> drawn_uids_;     // UIDs given to new cards
  // The UIDs of the input's state, gathered once a new card would take its own UID.
  std::unordered_set<std::string_view> state_uids_;
  bool state_uids_read_ = false;
};

}  // namespace

MergePlan plan_sync(const MergeInput& input) {
  return Merge(input).run();
}

bool same_details(std::string_view a, std::string_view b) {
  return a.substr(0, std::min(a.size(), whole_hash_size)) ==
         b.substr(0, std::min(b.size(), whole_hash_size));
}

bool same_fields(std::string_view a, std::string_view b) {
  return same_details(a, b);
}

std::string fields_digest(const Contact& utf8_contact) {
  std::string digest = contact_hash(utf8_contact);
  digest += ':';
  for (const std::string& field : utf8_contact.fields) {
    contact::append_lower_hex(digest, field_hash(field), 8);
  }
  return digest;
}

std::string conflict_copy_name(std::string_view card_id) {
  return "CONFLICT-" + safe_stem(card_id) + ".vcf";
}

std::string contact_hash(const Contact& utf8_contact) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  const auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (const std::string& utf8 : utf8_contact.fields) {
    // No card holds the control characters file text leaves out, nor a line break but LF, so
    // they change nothing.
    const std::string field = as_card_text(utf8, interchange::Encoding::utf8);
    uint64_t length = field.size();
    for (int k = 0; k < 8; ++k, length >>= 8) mix(static_cast<unsigned char>(length & 0xff));
    for (char c : field) mix(static_cast<unsigned char>(c));
  }
  std::string text;
  contact::append_lower_hex(text, hash, 16);
  return text;
}

Contact card_fields(const Contact& stored, interchange::Encoding legacy) {
  Contact utf8;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    utf8.fields[k] = as_card_text(stored.fields[k], legacy);
  }
  return utf8;
}

std::string uuid_v4(const unsigned char (&random)[16]) {
  unsigned char bytes[16];
  for (int k = 0; k < 16; ++k) bytes[k] = random[k];
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // the RFC 4122 variant
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (int k = 0; k < 16; ++k) {
    if (k == 4 || k == 6 || k == 8 || k == 10) text += '-';
    text += digits[bytes[k] >> 4];
    text += digits[bytes[k] & 15];
  }
  return text;
}

}  // namespace nw::sync
