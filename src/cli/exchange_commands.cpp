// namewell export and namewell import: the book as vCard or CSV, and contacts from them.
//
// Guarantees:
// - export only reads the book, one contact at a time: it writes each as it reads it, in pieces
//   of about a megabyte, so its memory does not grow with the book (but for the set of UIDs a
//   vCard export keeps, some 50 bytes a contact). A piece is written only once every read before it
//   was sound; a read the store refused ends the export as damaged, with -o leaving the file as it
//   was and a vdir holding only cards of sound reads. A file named by -o, and every card of a vdir,
//   is written to a temporary name and renamed into place, so no reader ever sees a half-written
//   one; -o reaches stable storage before export reports success. A FIFO, a terminal or another
//   character device named by -o is written into as a stream and never replaced (a block device
//   or a socket is refused). A new file is 0600 and a vdir folder export makes (with every
//   missing folder above it) is 0700, whatever the umask; a file replaced keeps its mode; a
//   termination request while one is written leaves no temporary file (platform/whole_files.h).
// - A contact's UID is the same in every export: its card's own when it came with one (kept in
//   its details), else made from its two names as exported, which are unique in the book. So
//   exporting into the same vdir again replaces each card instead of adding one, and a card
//   imported from a vdir goes back into it under its own UID and file name.
// - A card imported keeps every property among the contact's details (contacts/details.h),
//   written in the same batch as the contact; export writes the card back whole
//   (interchange/vcard_card.h). Only a card nested in 2.1's AGENT is left out and reported.
// - import reads its input liberally (vcard_reader.h, csv.h) and stores each contact as it is
//   read: every input (a file, a vdir's card, standard input) comes in 4 MiB pieces, cut
//   anywhere, and the readers take in only whole cards and rows, so the contacts are those of
//   the whole input read at once and memory follows the largest card, not the input. A card
//   that cannot be delimited, a line or row that cannot be read, is left out and reported, and
//   the rest comes in. A card, row, section, record or alias that fills no field (contact.h's
//   is_empty) is left out and reported with its line: it would store an empty contact. An
//   input in which nothing could be read, or that holds a card, line or
//   row larger than --max-card-size (64 MiB), is reported with its file and line and nothing is
//   imported. abook's files, mutt's aliases and LDIF are read whole once they have all come.
//   UTF-16 input (with or without a byte order mark) is turned into UTF-8 as it comes. Present
//   contacts are found through a hash made in one scan of the book, so an import is linear in
//   the book and the input.
// - The import is one batch: a refusal, a kill or a power cut leaves the book as it was, or
//   holding every imported contact once the report is printed.
// - A contact whose two names are present (in the book, or earlier in the same input; for a
//   contact without names, the whole contact) is skipped, or with --replace its fields replace
//   the present one's (a field the input leaves empty keeps the book's value). The report (on
//   standard error) says how many were imported and skipped (or replaced),
//   how many values were left out by kind, and the first few cards and lines that could not be
//   read, values in an unknown charset and control characters removed; --verbose names each
//   skipped contact, each left-out value and every note.
#include <algorithm>
#include <charconv>
#include <csignal>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <namewell/store.h>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "contact/card.h"
#include "contacts/book.h"
#include "contacts/details.h"
#include "interchange/abook.h"
#include "interchange/csv.h"
#include "interchange/encoding.h"
#include "interchange/file_text.h"
#include "interchange/ldif.h"
#include "interchange/listing.h"
#include "interchange/listing_reader.h"
#include "interchange/mutt_alias.h"
#include "interchange/vcard_card.h"
#include "interchange/vcard_reader.h"
#include "interchange/vcard_writer.h"
#include "platform/charset.h"
#include "platform/output.h"
#include "platform/termination.h"
#include "platform/whole_files.h"

namespace nw::cli {

namespace {

using contacts::Contact;
using contacts::Field;

// The formats import reads and export writes; abook_csv (abook's CSV and palmcsv exports, which
// have no header row) and tsv (list's own) are read only.
enum class Format { vcard, csv, json, tsv, abook, abook_csv, mutt, ldif };

std::optional<Format> format_named(std::string_view name) {
  if (name == "vcard") return Format::vcard;
  if (name == "csv") return Format::csv;
  if (name == "json") return Format::json;
  if (name == "tsv") return Format::tsv;
  if (name == "abook") return Format::abook;
  if (name == "abook-csv") return Format::abook_csv;
  if (name == "mutt") return Format::mutt;
  if (name == "ldif") return Format::ldif;
  return std::nullopt;
}

// The legacy encoding --encoding names, Windows-1252 by default; nothing after reporting it.
std::optional<interchange::Encoding> read_encoding(const ParsedOptions& options) {
  const std::optional<std::string> name = options.value("encoding");
  if (!name) return interchange::Encoding::windows_1252;
  const interchange::EncodingChoice choice = interchange::encoding_named(*name);
  if (!choice.encoding) usage_error(choice.error);
  return choice.encoding;
}

constexpr std::string_view export_formats = "vcard|csv|json|abook|mutt|ldif";
constexpr std::string_view import_formats = "vcard|csv|json|tsv|abook|abook-csv|mutt|ldif";

// True when `name` is one of the '|'-separated formats of `known`.
bool is_one_of_formats(std::string_view name, std::string_view known) {
  while (!known.empty()) {
    const size_t bar = std::min(known.find('|'), known.size());
    if (known.substr(0, bar) == name) return true;
    known.remove_prefix(std::min(bar + 1, known.size()));
  }
  return false;
}

std::optional<Format> read_format(const ParsedOptions& options, std::optional<Format> fallback,
                                  std::string_view known) {
  const std::optional<std::string> name = options.value("format");
  if (!name) return fallback;
  const std::optional<Format> format = format_named(*name);
  if (!format || !is_one_of_formats(*name, known)) {
    std::string choices;
    for (const char c : known) choices += c == '|' ? std::string(", ") : std::string(1, c);
    usage_error("unknown format \"" + *name + "\" (" + choices + ")");
    return std::nullopt;
  }
  return format;
}

std::string names_key(std::string_view first, std::string_view last) {
  std::string key(first);
  key += '\0';
  key += last;
  return key;
}

// The UIDs of one export. A contact's UID comes from its two names as the card carries them
// (file text, see interchange/file_text.h), so a contact imported from the card exports with the
// same UID. Two contacts whose different bytes read as the same names would share it (and one
// card of a vdir would replace the other): the later one's UID comes from its stored bytes
// instead.
class UidMaker {
 public:
  UidMaker(interchange::Encoding legacy, size_t contacts) : legacy_(legacy) {
    used_.reserve(contacts);
  }
  std::string next(const Contact& contact) {
    const std::string& first = contact[Field::first_name];
    const std::string& last = contact[Field::last_name];
    std::string uid = contact::uid_from_names(names_key(interchange::to_file_text(first, legacy_),
                                                        interchange::to_file_text(last, legacy_)));
    if (!used_.insert(uid).second) {
      uid = contact::uid_from_names(names_key(first, last) + '\1');
      used_.insert(uid);
    }
    return uid;
  }

 private:
  interchange::Encoding legacy_;
  std::unordered_set<std::string> used_;
};

// The UID a contact is exported with: its card's own, else the one its names give.
std::string export_uid(UidMaker& uids, const Contact& contact,
                       const std::vector<contact::Property>& details) {
  if (std::optional<std::string> own = contact::uid_of(details)) return std::move(*own);
  return uids.next(contact);
}

// The name of a contact's card in a vdir: its UID when that is a plain name (letters, digits and
// "-_.@", as vdir tools name cards), else one made from it, so no UID can name a path.
std::string card_file_name(const std::string& uid) {
  const bool plain = !uid.empty() && uid.size() <= 200 && uid.front() != '.' &&
                     std::all_of(uid.begin(), uid.end(), [](char c) {
                       return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                              (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.' ||
                              c == '@';
                     });
  return (plain ? uid : contact::uid_from_names(uid)) + ".vcf";
}

bool write_document(const std::string& path, std::string_view text, platform::Flush flush) {
  const platform::IoResult written = platform::write_file_atomically(path, text, flush);
  if (!written) print_error("cannot write " + shown(path) + ": " + platform::reason(written));
  return static_cast<bool>(written);
}

// The book's contacts in key order, read one at a time: the export holds one contact and one
// piece of its output, whatever the book's size.
struct ContactScan {
  int64_t next = 1;
  int64_t count = 0;
  bool with_details = false;  // the book has details: each contact's are read with it
  Contact contact;
  std::vector<contact::Property> details;
  // The details of the run of contacts being read, in key order, and the next to hand out; the
  // details table is read a run at a time (one change of table each way for a run).
  std::vector<std::pair<int64_t, std::vector<contact::Property>>> run;
  size_t run_at = 0;
  int64_t run_through = 0;   // the last record number the run covers
  int64_t details_next = 1;  // the next record of the details table
};

constexpr int64_t details_run = 1024;

// The details of the contact of record `number` under `key`, from the run (read on when the
// record is past it).
void take_details(ContactScan& scan, int64_t number, int64_t key) {
  if (number > scan.run_through) {
    scan.run_through = std::min(scan.count, number + details_run - 1);
    const int64_t last_key = contacts::record_key(scan.run_through).value_or(key);
    scan.run = contacts::read_details_up_to(&scan.details_next, std::max(last_key, key));
    scan.run_at = 0;
  }
  while (scan.run_at < scan.run.size() && scan.run[scan.run_at].first < key) ++scan.run_at;
  if (scan.run_at < scan.run.size() && scan.run[scan.run_at].first == key) {
    scan.details = std::move(scan.run[scan.run_at++].second);
  }
}

// Reads the next contact into scan.contact, and its details; false after the last. Records that
// are not contacts are left out, as in every scan.
bool read_next_contact(ContactScan& scan) {
  while (scan.next <= scan.count) {
    const int64_t number = scan.next++;
    if (!contacts::read_contact(number, &scan.contact)) continue;
    scan.details.clear();
    if (scan.with_details) {
      if (const std::optional<int64_t> key = contacts::record_key(number)) {
        take_details(scan, number, *key);
      }
    }
    return true;
  }
  return false;
}

// What goes out in one piece: few system calls, and the memory of one piece.
constexpr size_t export_piece = size_t{1} << 20;

// One export in progress: the scan, and what writes each contact.
struct ExportRun {
  const contacts::Book* book;
  Format format;
  interchange::VcardWriteOptions options;
  ContactScan scan;
  UidMaker uids;
  bool started = false;
  size_t written = 0;                         // contacts written so far (abook numbers them)
  std::unordered_set<std::string> aliases{};  // the mutt alias keys written so far
  // What a CSV is written in: UTF-8, or the encoding --encoding names (for Excel and Outlook).
  interchange::Encoding written_encoding = interchange::Encoding::utf8;
  std::string row{};
};

ExportRun start_export(const contacts::Book& book, Format format,
                       const interchange::VcardWriteOptions& options) {
  const int64_t count = book.has_table ? contacts::record_count() : 0;
  const bool with_details = count > 0 && contacts::has_details_table();
  return ExportRun{
      &book,
      format,
      options,
      ContactScan{1, count, with_details, {}, {}, {}, 0, 0, 1},
      UidMaker(options.legacy, format == Format::vcard ? static_cast<size_t>(count) : 0),
      false};
}

// Appends the next piece of the export to *piece: the contacts until the piece is full. A piece
// is given only when every read so far was sound; give_up otherwise.
platform::Piece append_export_piece(ExportRun& run, std::string* piece) {
  const auto unless_unsound = [&run](platform::Piece said) {
    return contacts::reads_were_sound(*run.book) ? said : platform::Piece::give_up;
  };
  if (!run.started) {
    if (run.format == Format::csv) interchange::append_csv_header(*piece);
    if (run.format == Format::abook) interchange::append_abook_header(*piece);
    if (run.format == Format::ldif) interchange::append_ldif_header(*piece);
    if (run.format == Format::json) *piece += '[';
  }
  run.started = true;
  while (piece->size() < export_piece) {
    if (!read_next_contact(run.scan)) {
      if (run.format == Format::json) *piece += run.written > 0 ? "\n]\n" : "]\n";
      return unless_unsound(platform::Piece::last);
    }
    const Contact& contact = run.scan.contact;
    const interchange::Encoding legacy = run.options.legacy;
    switch (run.format) {
      case Format::json:
        *piece += run.written > 0 ? ",\n" : "\n";
        interchange::append_json_object(*piece, contact, run.scan.details, std::nullopt, legacy);
        break;
      case Format::csv:
        if (run.written_encoding == interchange::Encoding::utf8) {
          interchange::append_csv_row(*piece, contact, legacy);
        } else {
          run.row.clear();
          interchange::append_csv_row(run.row, contact, legacy);
          interchange::append_encoded(*piece, run.row, run.written_encoding);
        }
        break;
      case Format::abook:
        interchange::append_abook_entry(*piece, contact, run.written, legacy);
        break;
      case Format::mutt:
        interchange::append_mutt_alias(*piece, contact, run.aliases, legacy);
        break;
      case Format::ldif:
        interchange::append_ldif_record(*piece, contact, legacy);
        break;
      case Format::vcard:
      case Format::tsv:
      case Format::abook_csv:
        interchange::append_card(*piece, contact, run.scan.details,
                                 export_uid(run.uids, contact, run.scan.details), run.options);
        break;
    }
    ++run.written;
  }
  return unless_unsound(platform::Piece::more);
}

// Makes the folder and every missing folder above it (each 0700, as make_folder makes them), so
// that `export --vdir ~/.contacts/book` works before ~/.contacts exists.
platform::IoResult make_folders(const std::string& folder) {
  for (size_t at = folder.find_first_not_of("/\\"); at < folder.size();) {
    const size_t next = folder.find_first_of("/\\", at);
    if (next == std::string::npos) break;
    const std::string parent = folder.substr(0, next);
    // A drive's root ("C:") is there already.
    if (!parent.ends_with(':') && !platform::is_folder(parent)) {
      if (const platform::IoResult made = platform::make_folder(parent); !made) return made;
    }
    at = next + 1;
  }
  return platform::make_folder(folder);
}

int export_vdir(const std::string& folder, ExportRun& run, const CommandContext& context) {
  if (const platform::IoResult made = make_folders(folder); !made) {
    print_error("cannot make the folder " + shown(folder) + ": " + platform::reason(made));
    return exit_failed;
  }
  std::string card;
  std::string path;
  while (read_next_contact(run.scan)) {
    if (!contacts::reads_were_sound(*run.book)) break;
    const std::string uid = export_uid(run.uids, run.scan.contact, run.scan.details);
    card.clear();
    interchange::append_card(card, run.scan.contact, run.scan.details, uid, run.options);
    path = folder + "/" + card_file_name(uid);
    if (!write_document(path, card, platform::Flush::later)) return exit_failed;
  }
  if (!contacts::reads_were_sound(*run.book)) {
    report_damaged(context);
    return exit_damaged;
  }
  // One sync of the folder that holds them puts every card's name on stable storage.
  if (path.empty()) return exit_ok;
  if (const platform::IoResult synced = platform::sync_folder_of(path); !synced) {
    print_error("cannot write " + shown(folder) + ": " + platform::reason(synced));
    return exit_failed;
  }
  return exit_ok;
}

int export_to_file(const std::string& path, ExportRun& run, const CommandContext& context) {
  const platform::IoResult written = platform::write_output(
      path, [&run](std::string* piece) { return append_export_piece(run, piece); },
      platform::Flush::now);
  if (written) return exit_ok;
  if (!contacts::reads_were_sound(*run.book)) {
    report_damaged(context);
    return exit_damaged;
  }
  print_error("cannot write " + shown(path) + ": " + platform::reason(written));
  return exit_failed;
}

// On a terminal, the controls a file may hold (the C1 ones, a CR inside a CSV field) are shown
// as "?"; a pipe or file gets every byte.
int export_to_output(ExportRun& run, const CommandContext& context) {
  const bool terminal = platform::output_is_terminal();
  std::string piece;
  for (;;) {
    piece.clear();
    const platform::Piece said = append_export_piece(run, &piece);
    if (said == platform::Piece::give_up) {
      report_damaged(context);
      return exit_damaged;
    }
    print(terminal ? shown_as_text(piece) : piece);
    if (said == platform::Piece::last) return exit_ok;
  }
}

struct Input {
  std::string name;              // as messages name it: the file, or "standard input"
  std::string path;              // empty for standard input
  std::optional<Format> format;  // --format (or a vdir's vCard); else guessed when read
};

// The size of the pieces every input is read in, so that import holds about two of them and the
// card or row being read, instead of the whole input.
constexpr size_t import_piece = size_t{4} << 20;

bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  if (text.size() < suffix.size()) return false;
  text.remove_prefix(text.size() - suffix.size());
  for (size_t i = 0; i < suffix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != suffix[i]) return false;
  }
  return true;
}

// The format an input is in when --format does not say: its name's ending, else its first line.
Format guess_format(std::string_view name, std::string_view text) {
  if (ends_with_ignoring_case(name, ".csv")) return Format::csv;
  if (ends_with_ignoring_case(name, ".json")) return Format::json;
  if (ends_with_ignoring_case(name, ".tsv")) return Format::tsv;
  if (ends_with_ignoring_case(name, ".ldif") || ends_with_ignoring_case(name, ".ldi")) {
    return Format::ldif;
  }
  if (ends_with_ignoring_case(name, ".vcf") || ends_with_ignoring_case(name, ".vcard")) {
    return Format::vcard;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n' || text.front() == ' ')) {
    text.remove_prefix(1);
  }
  if (ends_with_ignoring_case(text.substr(0, 11), "begin:vcard")) return Format::vcard;
  if (text.starts_with("[")) return Format::json;
  if (text.starts_with("first_name\t")) return Format::tsv;
  if (interchange::looks_like_abook(text)) return Format::abook;
  if (interchange::looks_like_ldif(text)) return Format::ldif;
  if (interchange::looks_like_mutt_aliases(text)) return Format::mutt;
  return Format::csv;
}

// Every input the operand names: standard input, one file, or the cards of a vdir; each file
// can be opened (so that a missing one is reported before the book is opened, or made).
std::optional<std::vector<Input>> list_inputs(const std::string& operand,
                                              std::optional<Format> format) {
  if (operand == "-") return std::vector<Input>{Input{"standard input", "", format}};
  std::vector<Input> inputs;
  if (platform::is_folder(operand)) {
    std::vector<std::string> names;
    if (const platform::IoResult listed = platform::regular_files_in(operand, &names); !listed) {
      print_error("cannot read the folder " + shown(operand) + ": " + platform::reason(listed));
      return std::nullopt;
    }
    for (const std::string& name : names) {
      if (!ends_with_ignoring_case(name, ".vcf")) continue;
      const std::string path = operand + "/" + name;
      inputs.push_back(Input{path, path, format.value_or(Format::vcard)});
    }
  } else {
    inputs.push_back(Input{operand, operand, format});
  }
  for (const Input& input : inputs) {
    if (const platform::IoResult opened = platform::can_open_for_reading(input.path); !opened) {
      print_error("cannot read " + shown(input.name) + ": " + platform::reason(opened));
      return std::nullopt;
    }
  }
  return inputs;
}

// A contact's name as import's report lines show it.
std::string display_safe(const Contact& contact) {
  return shown(display_name(contact));
}

// What import did and left out, for the report.
struct ImportReport {
  bool verbose = false;
  bool replace = false;  // --replace: present contacts are replaced, not skipped
  int64_t imported = 0;
  int64_t skipped = 0;
  int64_t replaced = 0;
  size_t left_out = 0;
  std::map<std::string, size_t> left_out_by_kind;
  std::vector<std::string> unread_cards;  // "FILE:LINE: why"
  std::vector<std::string> skipped_lines;
  std::vector<std::string> empty;  // "FILE:LINE" of each entry that fills no field
  std::vector<std::string> unknown_charsets;
  size_t removed_controls = 0;
};

std::string where(const std::string& input, const interchange::InputError& at) {
  return shown(input + ":" + std::to_string(at.line) + ": " + at.reason);
}

void note_all(std::vector<std::string>& into, const std::string& input,
              const std::vector<interchange::InputError>& notes) {
  for (const interchange::InputError& note : notes) into.push_back(where(input, note));
}

// Gives the contact of record i the incoming contact's fields by the field merge, and its
// details when it has some. False when the store refused.
bool replace_contact(int64_t record_number, const Contact& incoming,
                     const std::vector<contact::Property>& details) {
  const std::optional<Contact> stored = contacts::contact_of(contacts::record_data(record_number));
  const std::optional<int64_t> key = contacts::record_key(record_number);
  if (!stored || !key) return false;
  if (!contacts::replace_record(record_number,
                                contacts::record_of(contact::merged_fields(*stored, incoming)))) {
    return false;
  }
  if (details.empty()) return true;
  return contacts::write_details(*key,
                                 contact::merged_details(contacts::read_details(*key), details));
}

// Stores the contacts one at a time as they are read. Present contacts are found through a
// hash of their keys made in one scan of the book, checked against the record on a match, so
// the memory it needs follows the book's count, not its size.
class Importer {
 public:
  Importer(bool replace, int64_t next_key, ImportReport* report)
      : replace_(replace),
        next_key_(next_key),
        first_new_(contacts::record_count() + 1),
        report_(report) {
    present_.reserve(static_cast<size_t>(first_new_));
    for (int64_t i = 1; i < first_new_; ++i) {
      if (const std::optional<Contact> contact = contacts::contact_of(contacts::record_data(i))) {
        present_.emplace(hash_of(contact::same_person_key(*contact)), i);
      }
    }
  }

  // False when the store refused; the caller's batch then undoes it all.
  // Writes the details not written yet; false when the store refused.
  bool flush() {
    const bool written = contacts::write_many_details(pending_);
    pending_.clear();
    return written;
  }

  // An entry that fills no field is left out, and reported with where it begins.
  void leave_out_empty(const std::string& input, size_t line) {
    report_->empty.push_back(shown(input + ":" + std::to_string(line)));
    if (report_->verbose) print_report("Left out " + report_->empty.back() + ": it is empty.\n");
  }

  // A contact with a key of its own (a listing's handle) is stored under it when it is free.
  bool take(const Contact& contact, std::vector<contact::Property> details,
            const std::string& input, const std::vector<interchange::InputError>& left_out,
            std::optional<int64_t> own_key = std::nullopt) {
    note_left_out(input, left_out);
    const std::string key = contact::same_person_key(contact);
    const int64_t record = present_record(key);
    if (record == 0) {
      // Only a key past every record's keeps the record numbers of the book as they are.
      const bool own =
          own_key && *own_key >= next_key_ && contacts::record_number_of_key(*own_key) == 0;
      const contacts::StoredContact stored =
          contacts::store_contact(contacts::record_of(contact), own ? *own_key : next_key_);
      if (!stored.stored) return false;
      if (!details.empty()) {
        pending_.emplace_back(stored.key, std::move(details));
        if (pending_.size() >= pending_most && !flush()) return false;
      }
      next_key_ = std::max(next_key_, stored.key + 1);
      present_.emplace(hash_of(key), record_number_of_new(stored.key));
      ++report_->imported;
    } else if (!replace_) {
      if (report_->verbose)
        print_report("Skipped " + display_safe(contact) + ": already present.\n");
      ++report_->skipped;
    } else {
      if (!flush() || !replace_contact(record, contact, details)) return false;
      if (record < first_new_) ++report_->replaced;
    }
    return true;
  }

 private:
  static uint64_t hash_of(const std::string& key) { return std::hash<std::string>{}(key); }

  // The record number of the contact just stored under the key: the last record when the key
  // is past every other (as the book's next key is while its contacts are numbered in turn),
  // found by a search otherwise.
  static int64_t record_number_of_new(int64_t key) {
    const int64_t last = contacts::record_count();
    if (contacts::record_key(last) == key) return last;
    return contacts::record_number_of_key(key);
  }

  // The record number of the contact with this key, or 0.
  int64_t present_record(const std::string& key) const {
    const auto [from, to] = present_.equal_range(hash_of(key));
    for (auto it = from; it != to; ++it) {
      const std::optional<Contact> stored = contacts::contact_of(contacts::record_data(it->second));
      if (stored && contact::same_person_key(*stored) == key) return it->second;
    }
    return 0;
  }

  void note_left_out(const std::string& input,
                     const std::vector<interchange::InputError>& left_out) {
    report_->left_out += left_out.size();
    for (const interchange::InputError& value : left_out) {
      ++report_->left_out_by_kind[value.reason];
      if (report_->verbose) print_report("Left out " + where(input, value) + ".\n");
    }
  }

  // The details of the contacts stored since the last flush, written a run at a time: the
  // details table is another table, and each change of table costs.
  static constexpr size_t pending_most = 1024;
  std::vector<std::pair<int64_t, std::vector<contact::Property>>> pending_;
  bool replace_;
  int64_t next_key_;
  int64_t first_new_;  // the record number of the first contact this import stores
  ImportReport* report_;
  std::unordered_multimap<uint64_t, int64_t> present_;
};

// How import reads its inputs: the legacy encoding and the largest card or row it takes in.
struct ReadSettings {
  interchange::Encoding legacy;
  size_t largest;
};

// The header rows of abook's two CSV exports, which have none: its csv (5 columns) and palmcsv
// (21).
constexpr std::string_view abook_csv_header = "Name,E-mail,Phone,Notes,Nickname\n";
constexpr std::string_view abook_palmcsv_header =
    "Last Name,First Name,Title,Company,Work Phone,Home Phone,Fax,Other,E-mail,Address,City,State,"
    "Zip,Country,Custom 1,Custom 2,Custom 3,Custom 4,Note,Private,Category\n";

// Reads abook's header-less CSV as the CSV reader reads a file with its header row, the header
// chosen by the first row's count of fields; the lines named are the input's own.
interchange::CsvReadResult read_abook_csv(std::string_view text, interchange::Encoding legacy) {
  const std::string_view first_row = text.substr(0, text.find('\n'));
  size_t fields = 1;
  bool quoted = false;
  for (const char c : first_row) {
    if (c == '"') quoted = !quoted;
    if (c == ',' && !quoted) ++fields;
  }
  std::string headed(fields > 5 ? abook_palmcsv_header : abook_csv_header);
  headed += text;
  interchange::CsvReadResult result = interchange::read_csv(headed, legacy);
  const auto own_line = [](interchange::InputError& error) {
    if (error.line > 1) --error.line;
  };
  if (result.error) own_line(*result.error);
  for (interchange::CsvRow& row : result.rows) {
    if (row.line > 1) --row.line;
    for (interchange::InputError& value : row.left_out) own_line(value);
    // abook keeps every address of a contact in its one e-mail column, separated by commas.
    std::string& email = row.contact[Field::email];
    if (const size_t comma = email.find(','); comma != std::string::npos) {
      email.resize(comma);
      row.left_out.push_back({row.line > 1 ? row.line - 1 : row.line, "a second email"});
    }
  }
  for (interchange::InputError& skipped : result.notes.skipped_rows) own_line(skipped);
  return result;
}

// The details of a CSV row when they hold more than the eight fields do (more than one e-mail,
// phone or address, a type, anything else); none otherwise, so that a CSV of the eight fields
// gives contacts without details, as before.
std::vector<contact::Property> beyond_the_fields(const std::vector<contact::Property>& details) {
  size_t emails = 0;
  size_t phones = 0;
  size_t addresses = 0;
  for (const contact::Property& detail : details) {
    size_t& count = detail.name == "EMAIL" ? emails
                    : detail.name == "TEL" ? phones
                    : detail.name == "ADR" ? addresses
                                           : emails;
    if (detail.name != "EMAIL" && detail.name != "TEL" && detail.name != "ADR") return details;
    if (!detail.params.empty() || ++count > 1) return details;
    if (detail.name == "ADR") {
      const std::vector<std::string> parts = contact::components_of(detail.value);
      if ((!parts.empty() && !parts[0].empty()) || (parts.size() > 1 && !parts[1].empty()) ||
          (parts.size() > 6 && !parts[6].empty())) {
        return details;
      }
    }
  }
  return {};
}

// One input read piece by piece into the importer: each piece goes to the reader with what the
// last one left over (a card or row not yet whole), so memory follows the largest card, not the
// input. What is left over is read again only once at least twice as much has come, so the
// reading stays linear, and never more than the limit is held: past it the reader refuses.
// UTF-16 input is turned into UTF-8 piece by piece as it comes. abook's files, mutt's aliases
// and LDIF are read whole once they have all come (their readers take the whole text).
class InputReading {
 public:
  InputReading(const Input& input, const ReadSettings& settings, Importer& importer)
      : input_(input),
        settings_(settings),
        importer_(importer),
        vcard_options_{.legacy = settings.legacy,
                       .convert = platform::append_charset_as_utf8,
                       .largest = settings.largest},
        csv_{.legacy = settings.legacy, .largest = settings.largest} {}

  // Takes the next piece; false once nothing more is to be read.
  bool take_piece(std::string_view piece) {
    const bool last = piece.size() < import_piece;  // only the last piece is shorter
    if (!format_) utf16_ = interchange::Utf16Decoder::for_input(piece);
    if (utf16_) {
      utf16_->append(carried_, piece, last);
    } else {
      carried_.append(piece);
    }
    if (!format_) format_ = input_.format.value_or(guess_format(input_.path, carried_));
    if (last) {
      read_part(carried_, false);
      return false;
    }
    if (carried_.size() < wanted_ || read_whole()) return true;
    carried_.erase(0, read_part(carried_, true));
    wanted_ = std::min(std::max(import_piece, 2 * carried_.size()), settings_.largest + 2);
    return !refused_ && !error();
  }

  bool refused() const { return refused_; }

  // The error that refuses the input: a card or row over the limit, or nothing in it read.
  std::optional<interchange::InputError> error() const {
    if (read_whole()) return whole_.error;
    return format_ == Format::csv ? interchange::csv_error(csv_)
                                  : interchange::error_without_cards(vcard_notes_);
  }

  void note_in(ImportReport& report) const {
    if (read_whole()) {
      note_all(report.skipped_lines, input_.name, whole_.skipped);
      report.removed_controls += whole_.removed_controls;
      return;
    }
    if (format_ == Format::csv) {
      note_all(report.skipped_lines, input_.name, csv_.notes.skipped_rows);
      report.removed_controls += csv_.notes.removed_controls;
      return;
    }
    note_all(report.unread_cards, input_.name, vcard_notes_.unread_cards);
    note_all(report.skipped_lines, input_.name, vcard_notes_.skipped_lines);
    note_all(report.unknown_charsets, input_.name, vcard_notes_.unknown_charsets);
    report.removed_controls += vcard_notes_.removed_controls;
  }

 private:
  bool read_whole() const {
    return format_ == Format::abook || format_ == Format::abook_csv || format_ == Format::mutt ||
           format_ == Format::ldif || format_ == Format::tsv || format_ == Format::json;
  }

  // The formats read whole: their contacts, once the whole text has come.
  void read_whole_text(std::string_view text) {
    if (format_ == Format::tsv || format_ == Format::json) {
      const interchange::ListingReadResult result = format_ == Format::tsv
                                                        ? interchange::read_tsv_listing(text)
                                                        : interchange::read_json_listing(text);
      whole_ = {result.error, {}, 0};
      if (result.error) return;
      for (const interchange::ListingRow& row : result.rows) {
        take(row.contact, row.details, row.left_out, row.line, row.key);
      }
      return;
    }
    if (format_ == Format::abook_csv) {
      const interchange::CsvReadResult result = read_abook_csv(text, settings_.legacy);
      whole_ = {result.error, result.notes.skipped_rows, result.notes.removed_controls};
      if (result.error) return;
      for (const interchange::CsvRow& row : result.rows) {
        take(row.contact, {}, row.left_out, row.line);
      }
      return;
    }
    const interchange::ReadContacts result =
        format_ == Format::abook  ? interchange::read_abook(text)
        : format_ == Format::mutt ? interchange::read_mutt_aliases(text)
                                  : interchange::read_ldif(text);
    whole_ = {result.error, result.skipped_lines, 0};
    if (result.error) return;
    for (const interchange::ReadContact& read : result.contacts) {
      take(read.contact, {}, read.left_out, read.line);
    }
  }

  // Reads what `text` holds; with more to come, the bytes taken in.
  size_t read_part(std::string_view text, bool more_follows) {
    if (read_whole()) {
      read_whole_text(text);
      return text.size();
    }
    if (format_ == Format::csv) {
      return interchange::read_csv_part(text, more_follows, csv_, [this](interchange::CsvRow& row) {
        take(row.contact, beyond_the_fields(row.details), row.left_out, row.line);
      });
    }
    // Every property of the card is kept among its details; only a nested card is left out.
    const interchange::VcardTaker take_card = [this](interchange::VcardCard& card) {
      const std::vector<interchange::InputError> left_out = interchange::values_left_out(card);
      take(card.contact, interchange::take_details_of_card(card), left_out, card.line);
    };
    if (more_follows) {
      return interchange::read_vcards_part(text, vcard_options_, vcard_notes_, take_card);
    }
    interchange::read_vcards_each(text, vcard_options_, vcard_notes_, take_card);
    return text.size();
  }

  // No empty contact is stored.
  void take(const Contact& contact, std::vector<contact::Property> details,
            const std::vector<interchange::InputError>& left_out, size_t line,
            std::optional<int64_t> own_key = std::nullopt) {
    if (contact::is_empty(contact)) {
      importer_.leave_out_empty(input_.name, line);
      return;
    }
    if (!refused_) {
      refused_ = !importer_.take(contact, std::move(details), input_.name, left_out, own_key);
    }
  }

  const Input& input_;
  ReadSettings settings_;
  Importer& importer_;
  interchange::VcardReadOptions vcard_options_;
  interchange::VcardReadNotes vcard_notes_;
  interchange::CsvReading csv_;
  struct WholeRead {
    std::optional<interchange::InputError> error;
    std::vector<interchange::InputError> skipped;
    size_t removed_controls = 0;
  } whole_;
  std::optional<Format> format_;
  std::optional<interchange::Utf16Decoder> utf16_;
  bool refused_ = false;
  std::string carried_;
  size_t wanted_ = import_piece;
};

// Reads one input into the importer; the error when it is refused. `refused` is set when the
// store refused, `unreadable` when the input could not be read (and was reported).
std::optional<interchange::InputError> import_input(const Input& input,
                                                    const ReadSettings& settings,
                                                    Importer& importer, ImportReport& report,
                                                    bool& refused, bool& unreadable) {
  InputReading reading(input, settings, importer);
  const platform::PieceTaker take = [&](std::string_view piece) {
    return reading.take_piece(piece);
  };
  const platform::IoResult read =
      input.path.empty() ? platform::read_standard_input_in_pieces(import_piece, take)
                         : platform::read_file_in_pieces(input.path, import_piece, take);
  if (!read) {
    print_error("cannot read " + shown(input.name) + ": " + platform::reason(read));
    unreadable = true;
    return std::nullopt;
  }
  refused = reading.refused();
  if (refused) return std::nullopt;
  if (std::optional<interchange::InputError> error = reading.error()) return error;
  reading.note_in(report);
  return std::nullopt;
}

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

int run_export(const CommandContext& context, const ParsedOptions& options) {
  const std::optional<Format> format = read_format(options, Format::vcard, export_formats);
  if (!format) return exit_usage;
  if (*format == Format::tsv)
    return usage_error("export writes vcard, csv or json; list writes tsv");
  const std::optional<interchange::Encoding> legacy = read_encoding(options);
  if (!legacy) return exit_usage;
  interchange::VcardWriteOptions vcard{interchange::VcardVersion::v3_0, *legacy};
  if (const std::optional<std::string> version = options.value("vcard-version")) {
    if (*version == "4.0") {
      vcard.version = interchange::VcardVersion::v4_0;
    } else if (*version != "3.0") {
      return usage_error("unknown vCard version \"" + *version + "\" (3.0 or 4.0)");
    }
  }
  const std::optional<std::string> vdir = options.value("vdir");
  if (vdir && (*format != Format::vcard || options.has("output"))) {
    return usage_error("--vdir writes one vCard per contact; it goes with neither csv nor -o");
  }
  int status = exit_ok;
  const std::optional<contacts::Book> book = open_book_for_command(context, read_only, &status);
  if (!book) return status;
  ExportRun run = start_export(*book, *format, vcard);
  if (options.has("encoding")) run.written_encoding = *legacy;
  if (vdir) return export_vdir(*vdir, run, context);
  if (const std::optional<std::string> output = options.value("output")) {
    return export_to_file(*output, run, context);
  }
  return export_to_output(run, context);
}

// "ORG 5, NOTE 4, a second EMAIL 3": the kinds left out, most first, at most five named.
std::string left_out_kinds(const ImportReport& report) {
  std::vector<std::pair<std::string, size_t>> kinds(report.left_out_by_kind.begin(),
                                                    report.left_out_by_kind.end());
  std::stable_sort(kinds.begin(), kinds.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  constexpr size_t named = 5;
  std::string text;
  size_t others = 0;
  for (size_t i = 0; i < kinds.size(); ++i) {
    if (i >= named) {
      others += kinds[i].second;
      continue;
    }
    if (!text.empty()) text += ", ";
    text += shown(kinds[i].first) + " " + std::to_string(kinds[i].second);
  }
  if (others > 0) text += ", others " + std::to_string(others);
  return text;
}

// One line of the report for a class of notes: its count and the first few (all with
// --verbose).
std::string notes_line(const ImportReport& report, const std::vector<std::string>& notes,
                       std::string_view one, std::string_view many) {
  if (notes.empty()) return {};
  constexpr size_t listed = 3;
  const size_t count = report.verbose ? notes.size() : std::min(notes.size(), listed);
  std::string line = plural(static_cast<int64_t>(notes.size()), one, many) + ":";
  for (size_t i = 0; i < count; ++i) line += (i == 0 ? " " : "; ") + notes[i];
  if (count < notes.size()) {
    line += "; and " + std::to_string(notes.size() - count) + " more (--verbose lists them)";
  }
  return line + ".\n";
}

void report_import(const ImportReport& report) {
  const std::string present =
      report.replace ? "replaced " + std::to_string(report.replaced)
                     : "skipped " + std::to_string(report.skipped) + " already present";
  std::string text = "Imported " + plural(report.imported, "contact", "contacts") + ", " + present +
                     ", left out " +
                     plural(static_cast<int64_t>(report.left_out), "value", "values");
  if (report.left_out > 0) {
    text += " that the book has no field for (" + left_out_kinds(report) + ")";
  }
  text += ".\n";
  text +=
      notes_line(report, report.unread_cards, "card could not be read", "cards could not be read");
  text += notes_line(report, report.skipped_lines, "line was left out", "lines were left out");
  text += notes_line(report, report.empty, "empty contact was left out",
                     "empty contacts were left out");
  text += notes_line(report, report.unknown_charsets,
                     "value in an unknown charset was read as UTF-8 or the legacy encoding",
                     "values in an unknown charset were read as UTF-8 or the legacy encoding");
  if (report.removed_controls > 0) {
    text += "Removed " +
            plural(static_cast<int64_t>(report.removed_controls), "control character",
                   "control characters") +
            ".\n";
  }
  print_report(text);
}

// Set once the import's batch has begun: from then on only the batch's end decides what an
// interruption keeps.
volatile std::sig_atomic_t import_batch_begun = 0;

// An import that a termination request ends (SIGINT, SIGTERM, SIGHUP) keeps nothing unless the
// request came while its batch was being kept: the store rolls the batch back and removes its
// journal, and the import says which before the process ends by the signal.
void say_import_interrupted() {
  const bool kept = import_batch_begun != 0 && !store::db_batch_open();
  platform::write_to_error_now(kept ? "namewell: interrupted: every contact was imported\n"
                                    : "namewell: interrupted: nothing imported\n");
}

// The largest card, line or CSV row --max-card-size allows: bytes, or with K, M or G (KiB, MiB,
// GiB); 64 MiB without it; nothing after reporting a bad size.
std::optional<size_t> read_largest(const ParsedOptions& options) {
  const std::optional<std::string> text = options.value("max-card-size");
  if (!text) return interchange::default_largest_record;
  uint64_t number = 0;
  const char* const end = text->data() + text->size();
  const auto [rest, failed] = std::from_chars(text->data(), end, number);
  const std::string_view unit(rest, static_cast<size_t>(end - rest));
  const int shift = unit.empty() ? 0 : unit == "K" ? 10 : unit == "M" ? 20 : unit == "G" ? 30 : -1;
  if (failed != std::errc() || shift < 0 || number == 0 || number > (uint64_t{1} << (40 - shift))) {
    usage_error("--max-card-size takes a size such as 64M (bytes, or K, M or G), not \"" +
                shown(*text) + "\"");
    return std::nullopt;
  }
  return static_cast<size_t>(number << shift);
}

// Ends an import that brought nothing in: the batch is undone, and a book the import itself
// created is removed again, so a refused import leaves no file behind. Returns exit_failed.
int give_up_import(const contacts::Book& book) {
  contacts::discard_changes();
  if (book.state == contacts::BookState::created) {
    store::db_close();
    platform::remove_file(book.path);
  }
  return exit_failed;
}

int run_import(const CommandContext& context, const ParsedOptions& options) {
  const std::optional<Format> format = read_format(options, std::nullopt, import_formats);
  if (options.has("format") && !format) return exit_usage;
  const std::optional<interchange::Encoding> legacy = read_encoding(options);
  if (!legacy) return exit_usage;
  const std::optional<size_t> largest = read_largest(options);
  if (!largest) return exit_usage;
  const std::optional<std::vector<Input>> inputs = list_inputs(options.operands.front(), format);
  if (!inputs) return exit_failed;
  int status = exit_ok;
  std::optional<contacts::Book> book =
      open_book_for_command(context, contacts::OpenRequest{}, &status);
  if (!book) return status;
  platform::also_at_termination(say_import_interrupted);
  ImportReport report;
  report.verbose = options.has("verbose");
  report.replace = options.has("replace");
  if (!contacts::begin_changes(*book)) {
    print_error("could not start writing " + shown(context.path));
    return give_up_import(*book);
  }
  import_batch_begun = 1;
  Importer importer(options.has("replace"), book->next_key, &report);
  for (const Input& input : *inputs) {
    bool refused = false;
    bool unreadable = false;
    const std::optional<interchange::InputError> error =
        import_input(input, ReadSettings{*legacy, *largest}, importer, report, refused, unreadable);
    if (unreadable) return give_up_import(*book);
    if (refused) {
      print_error("could not store the contacts in " + shown(context.path) + failure_reason() +
                  "; nothing was imported");
      return give_up_import(*book);
    }
    if (error) {
      const bool too_large = error->reason.find(" larger than ") != std::string::npos;
      print_error(where(input.name, *error) + (too_large ? " (see --max-card-size)" : "") +
                  "; nothing was imported");
      return give_up_import(*book);
    }
  }
  if (!importer.flush()) {
    contacts::discard_changes();
    print_error("could not store the contacts in " + context.path + failure_reason() +
                "; nothing was imported");
    return exit_failed;
  }
  if (!contacts::finish_changes(*book) || !contacts::commit_changes(*book)) {
    print_error("could not write " + shown(context.path) + failure_reason() +
                "; nothing was imported");
    return give_up_import(*book);
  }
  report_import(report);
  return exit_ok;
}

constexpr OptionRule encoding_option{
    .name = "encoding",
    .value = "NAME",
    .help = "the encoding of text that is not UTF-8 (default windows-1252)"};

}  // namespace

Command export_command() {
  return {
      .name = "export",
      .summary =
          "every contact as vCard (3.0 by default), CSV, JSON, abook, mutt aliases or LDIF, to "
          "standard output, FILE or a vdir",
      .syntax = {.options = {{.name = "format",
                              .value = export_formats,
                              .help = "the format written (vcard by default)",
                              .completes = Completes::choice},
                             {.name = "vcard-version",
                              .value = "3.0|4.0",
                              .help = "the vCard version written (3.0 by default)",
                              .completes = Completes::choice},
                             encoding_option,
                             {.name = "output",
                              .short_name = 'o',
                              .value = "FILE",
                              .help = "write to FILE (replaced whole) instead of standard output",
                              .completes = Completes::file},
                             {.name = "vdir",
                              .value = "DIR",
                              .presence = Presence::or_previous,
                              .help = "write one vCard file per contact into the folder DIR",
                              .completes = Completes::folder}}},
      .details =
          "Control characters but tab and line breaks are left out: neither format can "
          "hold them.\nvCard and JSON are UTF-8; CSV is UTF-8, or with --encoding in that "
          "encoding (a character it lacks as ?).\n",
      .run = run_export};
}

Command import_command() {
  return {.name = "import",
          .summary =
              "contacts from vCard, CSV, list's TSV and JSON, abook, mutt aliases or LDIF; present "
              "names are skipped unless --replace",
          .syntax = {.operand = {.shown = "FILE|DIR|-",
                                 .missing = "needs one FILE, folder or - (standard input)",
                                 .extra = "",
                                 .completes = Completes::file},
                     .options = {{.name = "format",
                                  .value = import_formats,
                                  .help = "the format read (default: from the name or first line)",
                                  .completes = Completes::choice},
                                 {.name = "replace",
                                  .help = "give present contacts the input's values instead of "
                                          "skipping them"},
                                 encoding_option,
                                 {.name = "max-card-size",
                                  .value = "SIZE",
                                  .help = "the largest card, line or CSV row read (64M by "
                                          "default; K, M or G)"},
                                 {.name = "verbose",
                                  .help = "name each skipped contact and each left-out value"},
                                 wait_option}},
          .details =
              "A card, line or CSV row larger than --max-card-size (64M unless given; K, M "
              "or G) refuses the input.\n",
          .run = run_import};
}

}  // namespace nw::cli
