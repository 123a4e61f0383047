#include "sync/merge.h"

#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "interchange/file_text.h"
#include "interchange/vcard_reader.h"
#include "interchange/vcard_update.h"
#include "interchange/vcard_writer.h"

namespace nw::sync {

namespace {

using contacts::Contact;
using contacts::Field;
using contacts::SyncEntry;

struct Card {
  const VdirFile* file = nullptr;
  interchange::VcardCard card;
  std::string hash;
  bool claimed = false;
};

struct Book {
  const BookContact* stored = nullptr;
  Contact utf8;
  std::string hash;
  bool claimed = false;
};

std::string name_key(const Contact& utf8) {
  const std::string& first = utf8[Field::first_name];
  return std::to_string(first.size()) + ":" + first + utf8[Field::last_name];
}

// Characters a UID may keep in a file name; any other becomes '_'.
bool safe_in_file_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '@';
}

std::string conflict_copy_name(std::string_view uid) {
  std::string name = "CONFLICT-";
  for (char c : uid.substr(0, 100)) name += safe_in_file_name(c) ? c : '_';
  return name + ".vcf";
}

class Merge {
 public:
  explicit Merge(const MergeInput& input) : input_(input) {}

  MergePlan run() {
    read_cards();
    read_book();
    for (const SyncEntry& entry : input_.state) merge_entry(entry);
    pair_new_by_name();
    for (Book& book : books_) {
      if (!book.claimed) send_new_contact(book);
    }
    for (Card& card : cards_) {
      if (!card.claimed) take_new_card(card);
    }
    return std::move(plan_);
  }

 private:
  void read_cards() {
    cards_.reserve(input_.vdir.size());
    for (const VdirFile& file : input_.vdir) {
      taken_names_.insert(file.name);
      if (file.unreadable) {
        refuse(file.name, 0, "cannot be read");
        continue;
      }
      interchange::VcardReadResult read = interchange::read_vcards(file.bytes, input_.legacy);
      if (read.error) {
        refuse(file.name, read.error->line, read.error->reason);
      } else if (read.cards.size() != 1) {
        const size_t line = read.cards.empty() ? 1 : read.cards[1].line;
        refuse(file.name, line,
               read.cards.empty() ? "holds no vCard"
                                  : "holds " + std::to_string(read.cards.size()) +
                                        " vCards; a vdir file holds one");
      } else if (!read.cards[0].uid.empty() && by_uid_.contains(read.cards[0].uid)) {
        const Card& first = cards_[by_uid_.at(read.cards[0].uid)];
        refuse(file.name, read.cards[0].line, "its UID is also the UID of " + first.file->name);
      } else {
        Card card{&file, std::move(read.cards[0]), {}, false};
        card.hash = contact_hash(card.card.contact);
        if (!card.card.uid.empty()) by_uid_.emplace(card.card.uid, cards_.size());
        by_file_.emplace(file.name, cards_.size());
        cards_.push_back(std::move(card));
      }
    }
  }

  void refuse(const std::string& name, size_t line, std::string reason) {
    plan_.invalid.push_back(InvalidFile{name, line, std::move(reason)});
    invalid_names_.insert(name);
  }

  void read_book() {
    books_.reserve(input_.book.size());
    for (const BookContact& stored : input_.book) {
      Book book{&stored, {}, {}, false};
      for (size_t k = 0; k < contacts::field_count; ++k) {
        book.utf8.fields[k] = interchange::to_file_text(stored.contact.fields[k], input_.legacy);
      }
      book.hash = contact_hash(book.utf8);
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
    if (found == by_file_.end() || !cards_[found->second].card.uid.empty()) return nullptr;
    return &cards_[found->second];
  }

  Book* book_of(const SyncEntry& entry) {
    if (entry.key <= 0) return nullptr;
    const auto found = by_key_.find(entry.key);
    return found == by_key_.end() ? nullptr : &books_[found->second];
  }

  void merge_entry(const SyncEntry& entry) {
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
    if (book != nullptr) book->claimed = true;
    if (card != nullptr && book != nullptr) {
      merge_both(entry, *book, *card);
    } else if (book != nullptr) {
      merge_card_gone(entry, *book);
    } else if (card != nullptr) {
      merge_contact_gone(entry, *card);
    }
    // Gone from both sides: the entry is dropped.
  }

  void merge_both(SyncEntry entry, const Book& book, const Card& card) {
    entry.file = card.file->name;
    const bool book_changed = book.hash != entry.hash;
    const bool card_changed = card.hash != entry.hash;
    if (book_changed && card_changed && book.hash != card.hash) {
      resolve_conflict(std::move(entry), book, card);
      return;
    }
    if (book_changed && !card_changed) {
      if (!update_card(card, book)) {
        plan_.state.push_back(std::move(entry));
        return;
      }
      ++plan_.to_vdir;
    } else if (card_changed && !book_changed) {
      plan_.replacements.push_back(BookContact{book.stored->key, card.card.contact});
      ++plan_.from_vdir;
    }
    entry.hash = book_changed ? book.hash : card.hash;
    plan_.state.push_back(std::move(entry));
  }

  // Both sides hold the contact, and they differ with no agreement on which is newer.
  void resolve_conflict(SyncEntry entry, const Book& book, const Card& card) {
    const std::string copy_id = card.card.uid.empty() ? card.file->name : card.card.uid;
    if (input_.prefer == Prefer::vdir) {
      interchange::VcardUpdate as_book =
          interchange::update_vcard(card.file->bytes, book.stored->contact, input_.legacy);
      std::string copy = as_book.error ? new_card_text(book, copy_id) : std::move(as_book.text);
      plan_.conflicts.push_back(
          Conflict{display_name(card.card.contact), conflict_copy_name(copy_id), std::move(copy)});
      plan_.replacements.push_back(BookContact{book.stored->key, card.card.contact});
      entry.hash = card.hash;
    } else {
      if (!update_card(card, book)) {
        plan_.state.push_back(std::move(entry));
        return;
      }
      plan_.conflicts.push_back(
          Conflict{display_name(book.utf8), conflict_copy_name(copy_id), card.file->bytes});
      entry.hash = book.hash;
    }
    plan_.state.push_back(std::move(entry));
  }

  // Writes the book's fields into the card, keeping all else; false (reported) when the card
  // cannot be updated.
  bool update_card(const Card& card, const Book& book) {
    interchange::VcardUpdate updated =
        interchange::update_vcard(card.file->bytes, book.stored->contact, input_.legacy);
    if (updated.error) {
      refuse(card.file->name, updated.error->line, updated.error->reason);
      return false;
    }
    plan_.writes.push_back(VdirFile{card.file->name, std::move(updated.text)});
    return true;
  }

  void merge_card_gone(SyncEntry entry, const Book& book) {
    if (book.hash == entry.hash) {
      plan_.deletions.push_back(book.stored->key);
      ++plan_.deleted;
      return;
    }
    // Changed in the book since: it goes back to the vdir.
    if (entry.uid.empty() || by_uid_.contains(entry.uid)) entry.uid = fresh_uid();
    if (taken_names_.contains(entry.file)) entry.file = entry.uid + ".vcf";
    write_new_card(std::move(entry), book);
  }

  void merge_contact_gone(const SyncEntry& entry, Card& card) {
    if (card.hash == entry.hash) {
      plan_.removals.push_back(card.file->name);
      ++plan_.deleted;
      return;
    }
    take_new_card(card);  // changed in the vdir since: it comes back to the book
  }

  void pair_new_by_name() {
    std::unordered_map<std::string, std::vector<size_t>> waiting;
    for (size_t i = 0; i < books_.size(); ++i) {
      if (!books_[i].claimed) waiting[name_key(books_[i].utf8)].push_back(i);
    }
    if (waiting.empty()) return;
    for (Card& card : cards_) {
      if (card.claimed) continue;
      const auto found = waiting.find(name_key(card.card.contact));
      if (found == waiting.end() || found->second.empty()) continue;
      std::vector<size_t>& candidates = found->second;
      size_t pick = 0;
      for (size_t k = 0; k < candidates.size(); ++k) {
        if (books_[candidates[k]].hash == card.hash) pick = k;
      }
      Book& book = books_[candidates[pick]];
      candidates.erase(candidates.begin() + static_cast<std::ptrdiff_t>(pick));
      book.claimed = true;
      card.claimed = true;
      SyncEntry entry{book.stored->key, card.card.uid, card.file->name, card.hash};
      if (book.hash == card.hash) {
        plan_.state.push_back(std::move(entry));
      } else {
        resolve_conflict(std::move(entry), book, card);
      }
    }
  }

  void send_new_contact(const Book& book) {
    const std::string uid = fresh_uid();
    write_new_card(SyncEntry{book.stored->key, uid, uid + ".vcf", {}}, book);
  }

  void write_new_card(SyncEntry entry, const Book& book) {
    entry.key = book.stored->key;
    entry.hash = book.hash;
    taken_names_.insert(entry.file);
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
    plan_.additions.push_back(
        Addition{card.card.contact, SyncEntry{0, card.card.uid, card.file->name, card.hash}});
    ++plan_.from_vdir;
  }

  std::string fresh_uid() {
    for (;;) {
      std::string uid = input_.new_uid();
      if (!by_uid_.contains(uid) && !taken_names_.contains(uid + ".vcf")) {
        by_uid_.emplace(uid, cards_.size());  // taken from now on (no card of its own)
        return uid;
      }
    }
  }

  const MergeInput& input_;
  MergePlan plan_;
  std::vector<Card> cards_;
  std::vector<Book> books_;
  std::unordered_map<std::string, size_t> by_uid_;
  std::unordered_map<std::string, size_t> by_file_;
  std::unordered_map<int64_t, size_t> by_key_;
  std::unordered_set<std::string> invalid_names_;
  std::unordered_set<std::string> taken_names_;
};

}  // namespace

MergePlan plan_sync(const MergeInput& input) {
  return Merge(input).run();
}

std::string contact_hash(const Contact& utf8_contact) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a, 64 bits
  const auto mix = [&hash](unsigned char byte) {
    hash ^= byte;
    hash *= 1099511628211ull;
  };
  for (const std::string& utf8 : utf8_contact.fields) {
    // No card holds the control characters file text leaves out, so they change nothing.
    const std::string field = interchange::to_file_text(utf8, interchange::Encoding::utf8);
    uint64_t length = field.size();
    for (int k = 0; k < 8; ++k, length >>= 8) mix(static_cast<unsigned char>(length & 0xff));
    for (char c : field) mix(static_cast<unsigned char>(c));
  }
  static const char digits[] = "0123456789abcdef";
  std::string text(16, '0');
  for (int k = 15; k >= 0; --k, hash >>= 4) text[static_cast<size_t>(k)] = digits[hash & 15];
  return text;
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
