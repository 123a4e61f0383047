// The details pass of the vdir sync (see sync_details.h).
#include "cli/sync_details.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <string_view>
#include <unordered_map>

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

std::string hash_of(const std::string& text) {
  uint64_t h = 0xcbf29ce484222325u;
  for (unsigned char c : text) h = (h ^ c) * 0x100000001b3u;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(h));
  return out;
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

// The card written whole from the book's side, with the plan's REV.
std::string whole_card(const contact::Contact& fields, std::vector<contact::Property> details,
                       const interchange::VcardCard& card, const sync::MergeInput& input) {
  std::erase_if(details, [](const contact::Property& p) { return p.name == "REV"; });
  if (!input.revision.empty()) details.push_back(contact::Property{{}, "REV", {}, input.revision});
  interchange::VcardWriteOptions options;
  options.legacy = input.legacy;
  if (card.version == "4.0") options.version = interchange::VcardVersion::v4_0;
  std::string out;
  interchange::append_card(out, fields, details, card.uid, options);
  return out;
}

// The hashes of the book's details, each brought in step with the fields given for its key.
std::unordered_map<int64_t, std::string> hashes_of_details(
    const std::unordered_map<int64_t, const contact::Contact*>& fields_by_key,
    interchange::Encoding legacy) {
  std::unordered_map<int64_t, std::string> hashes;
  contacts::visit_details([&](int64_t key, std::vector<contact::Property>& details) {
    const auto fields = fields_by_key.find(key);
    if (fields == fields_by_key.end()) return true;
    contact::keep_in_step(as_file_text(*fields->second, legacy), details);
    hashes[key] = hash_of(canonical(details));
    return true;
  });
  return hashes;
}

}  // namespace

std::string card_details_digest(const interchange::VcardCard& card) {
  std::vector<contact::Property> details = interchange::details_of_card(card);
  contact::keep_in_step(card.contact, details);
  return hash_of(canonical(details));
}

std::unordered_map<int64_t, std::string> book_details_hashes(
    const std::vector<sync::BookContact>& book, interchange::Encoding legacy) {
  if (!contacts::has_details_table()) return {};
  std::unordered_map<int64_t, const contact::Contact*> fields_by_key;
  fields_by_key.reserve(book.size());
  for (const sync::BookContact& contact : book) fields_by_key[contact.key] = &contact.contact;
  return hashes_of_details(fields_by_key, legacy);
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
  for (const sync::BookContact& contact : plan.replacements) {
    fields_by_key[contact.key] = &contact.contact;
  }
  std::unordered_map<int64_t, std::string> base;
  for (const contacts::SyncEntry& entry : input.state) {
    if (entry.key > 0) base[entry.key] = entry.details_hash;
  }
  // The book's side of every contact with details, in step with its fields, in one pass over the
  // details table: the hash of its details, compared with its card's.
  const std::unordered_map<int64_t, std::string> book_hashes =
      hashes_of_details(fields_by_key, input.legacy);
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
    const std::string card_hash = digest_holds ? as_read->digest : hash_of(canonical(card_details));
    const std::string book = stored
                                 ? book_hash->second
                                 : hash_of(canonical(fields_alone(*fields->second, input.legacy)));
    if (card_hash == book) {
      entry.details_hash = stored ? card_hash : std::string();
      continue;
    }
    const std::string& was = base[entry.key];
    const bool new_card = read == read_files.end();
    const bool book_changed = new_card || (was.empty() ? stored : book != was);
    const bool card_changed =
        !new_card &&
        (was.empty() ? card_hash != hash_of(canonical(fields_alone(*fields->second, input.legacy)))
                     : card_hash != was);
    const bool book_wins =
        book_changed && (!card_changed || new_card || input.prefer == sync::Prefer::book);
    if (!card && !parse_card()) continue;
    if (book_wins) {
      std::vector<contact::Property> book_details = contacts::read_details(entry.key);
      contact::keep_in_step(utf8, book_details);
      const std::string whole = whole_card(*fields->second, book_details, *card, input);
      // A card the merge writes already counts as one to the vdir (or as a conflict).
      if (write != written.end()) {
        write->second->bytes = whole;
      } else {
        plan.writes.push_back(sync::VdirFile{entry.file, whole, false});
        written[entry.file] = &plan.writes.back();
        ++changes.to_vdir;
      }
      entry.details_hash = stored ? book : std::string();
    } else {
      // A card of nothing beyond the fields leaves the contact without details.
      const bool plain =
          card_hash == hash_of(canonical(fields_alone(*fields->second, input.legacy)));
      changes.book_writes.emplace_back(entry.key,
                                       plain ? std::vector<contact::Property>() : card_details);
      entry.details_hash = plain ? std::string() : card_hash;
      ++changes.from_vdir;
    }
  }
  for (sync::Addition& addition : plan.additions) {
    const auto read = read_files.find(addition.entry.file);
    if (read == read_files.end()) continue;
    const std::optional<interchange::VcardCard> card = card_of(read->second->bytes, input.legacy);
    if (!card) continue;
    std::vector<contact::Property> details = interchange::details_of_card(*card);
    const std::string text = canonical(details);
    if (text == canonical(fields_alone(addition.contact, interchange::Encoding::utf8))) continue;
    addition.entry.details_hash = hash_of(text);
    changes.addition_details[addition.entry.file] = std::move(details);
  }
  return changes;
}

}  // namespace nw::cli
