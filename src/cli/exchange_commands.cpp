// namewell export and namewell import: the book as vCard or CSV, and contacts from them.
//
// Guarantees:
// - export only reads the book, one contact at a time: it writes each as it reads it, in pieces
//   of about a megabyte, so its memory does not grow with the book (but for the set of UIDs a
//   vCard export keeps, some 50 bytes a contact). A piece is written only once every read before it
//   was sound; a read the store refused ends the export as damaged, with -o leaving the file as it
//   was and a vdir holding only cards of sound reads. A file named by -o, and every card of a vdir,
//   is written to a temporary name and renamed into place, so no reader ever sees a half-written
//   one; -o reaches stable storage before export reports success. A new file is 0600 and a vdir
//   folder export makes (with every missing folder above it) is 0700, whatever the umask; a file
//   replaced keeps its mode; a termination request while one is written leaves no temporary file
//   (platform/whole_files.h).
// - A contact's UID is the same in every export (made from its two names as exported, which are
//   unique in the book), so exporting into the same vdir again replaces each card instead of
//   adding one, and so is the UID of the contact imported from that card.
// - import reads its input liberally (vcard_reader.h, csv.h) and stores each contact as it is
//   read (a vCard file larger than 4 MiB piece by piece), so that its memory follows the book,
//   not the input: a card that cannot be delimited, a line or row that cannot be read, is left
//   out and reported, and the rest comes in. An input in which nothing could be read is
//   reported with its file and line and nothing is imported.
//   UTF-16 input (with or without a byte order mark) is read as UTF-8. Present contacts are
//   found through a hash made in one scan of the book, so an import is linear in the book and
//   the input.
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
#include "contacts/book.h"
#include "interchange/abook.h"
#include "interchange/csv.h"
#include "interchange/encoding.h"
#include "interchange/file_text.h"
#include "interchange/ldif.h"
#include "interchange/mutt_alias.h"
#include "interchange/vcard_reader.h"
#include "interchange/vcard_writer.h"
#include "platform/charset.h"
#include "platform/whole_files.h"

namespace nw::cli {

namespace {

using contacts::Contact;
using contacts::Field;

// The formats import reads and export writes; abook_csv (abook's CSV and palmcsv exports, which
// have no header row) is read only.
enum class Format { vcard, csv, abook, abook_csv, mutt, ldif };

std::optional<Format> format_named(std::string_view name) {
  if (name == "vcard") return Format::vcard;
  if (name == "csv") return Format::csv;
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

constexpr std::string_view export_formats = "vcard|csv|abook|mutt|ldif";
constexpr std::string_view import_formats = "vcard|csv|abook|abook-csv|mutt|ldif";

std::optional<Format> read_format(const ParsedOptions& options, std::optional<Format> fallback,
                                  std::string_view known) {
  const std::optional<std::string> name = options.value("format");
  if (!name) return fallback;
  const std::optional<Format> format = format_named(*name);
  if (!format || (known == export_formats && *format == Format::abook_csv)) {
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

// The 128 bits of a UUID, kept as two numbers so a set of a million costs little.
struct Uuid {
  uint64_t halves[2];
  bool operator==(const Uuid&) const = default;
};

struct UuidHash {
  size_t operator()(const Uuid& uuid) const { return static_cast<size_t>(uuid.halves[0]); }
};

// A UUID made from a key: FNV-1a over it from two starting points, with the version nibble 8
// ("custom") and the RFC 4122 variant bits, so it looks like any other UID.
Uuid uuid_of(std::string_view key) {
  Uuid uuid{{0xcbf29ce484222325u, 0x84222325cbf29ce4u}};
  for (uint64_t& h : uuid.halves) {
    for (unsigned char c : key) h = (h ^ c) * 0x100000001b3u;
  }
  uuid.halves[0] = (uuid.halves[0] & ~uint64_t{0xF000}) | uint64_t{0x8000};
  uuid.halves[1] = (uuid.halves[1] & ~(uint64_t{3} << 62)) | (uint64_t{2} << 62);
  return uuid;
}

std::string uuid_text(const Uuid& uuid) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string uid;
  for (uint64_t half : uuid.halves) {
    for (int shift = 60; shift >= 0; shift -= 4) {
      uid += hex[(half >> shift) & 0xF];
      if (uid.size() == 8 || uid.size() == 13 || uid.size() == 18 || uid.size() == 23) uid += '-';
    }
  }
  return uid;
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
    Uuid uid = uuid_of(names_key(interchange::to_file_text(first, legacy_),
                                 interchange::to_file_text(last, legacy_)));
    if (!used_.insert(uid).second) {
      uid = uuid_of(names_key(first, last) + '\1');
      used_.insert(uid);
    }
    return uuid_text(uid);
  }

 private:
  interchange::Encoding legacy_;
  std::unordered_set<Uuid, UuidHash> used_;
};

bool write_document(const std::string& path, std::string_view text, platform::Flush flush) {
  const platform::IoResult written = platform::write_file_atomically(path, text, flush);
  if (!written) print_error("cannot write " + path + ": " + platform::reason(written));
  return static_cast<bool>(written);
}

// The book's contacts in key order, read one at a time: the export holds one contact and one
// piece of its output, whatever the book's size.
struct ContactScan {
  int64_t next = 1;
  int64_t count = 0;
  Contact contact;
};

// Reads the next contact into scan.contact; false after the last. Records that are not contacts
// are left out, as in every scan.
bool read_next_contact(ContactScan& scan) {
  while (scan.next <= scan.count) {
    if (contacts::read_contact(scan.next++, &scan.contact)) return true;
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
};

ExportRun start_export(const contacts::Book& book, Format format,
                       const interchange::VcardWriteOptions& options) {
  const int64_t count = book.has_table ? contacts::record_count() : 0;
  return ExportRun{
      &book, format, options, ContactScan{1, count, {}},
      UidMaker(options.legacy, format == Format::vcard ? static_cast<size_t>(count) : 0)};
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
  }
  run.started = true;
  while (piece->size() < export_piece) {
    if (!read_next_contact(run.scan)) return unless_unsound(platform::Piece::last);
    const Contact& contact = run.scan.contact;
    const interchange::Encoding legacy = run.options.legacy;
    switch (run.format) {
      case Format::csv:
        interchange::append_csv_row(*piece, contact, legacy);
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
      case Format::abook_csv:
        interchange::append_vcard(*piece, contact, run.uids.next(contact), run.options);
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
    print_error("cannot make the folder " + folder + ": " + platform::reason(made));
    return exit_failed;
  }
  std::string card;
  std::string path;
  while (read_next_contact(run.scan)) {
    if (!contacts::reads_were_sound(*run.book)) break;
    const std::string uid = run.uids.next(run.scan.contact);
    card.clear();
    interchange::append_vcard(card, run.scan.contact, uid, run.options);
    path = folder + "/" + uid + ".vcf";
    if (!write_document(path, card, platform::Flush::later)) return exit_failed;
  }
  if (!contacts::reads_were_sound(*run.book)) {
    report_damaged(context);
    return exit_damaged;
  }
  // One sync of the folder that holds them puts every card's name on stable storage.
  if (path.empty()) return exit_ok;
  if (const platform::IoResult synced = platform::sync_folder_of(path); !synced) {
    print_error("cannot write " + folder + ": " + platform::reason(synced));
    return exit_failed;
  }
  return exit_ok;
}

int export_to_file(const std::string& path, ExportRun& run, const CommandContext& context) {
  const platform::IoResult written = platform::write_file_atomically(
      path, [&run](std::string* piece) { return append_export_piece(run, piece); },
      platform::Flush::now);
  if (written) return exit_ok;
  if (!contacts::reads_were_sound(*run.book)) {
    report_damaged(context);
    return exit_damaged;
  }
  print_error("cannot write " + path + ": " + platform::reason(written));
  return exit_failed;
}

int export_to_output(ExportRun& run, const CommandContext& context) {
  std::string piece;
  for (;;) {
    piece.clear();
    const platform::Piece said = append_export_piece(run, &piece);
    if (said == platform::Piece::give_up) {
      report_damaged(context);
      return exit_damaged;
    }
    print(piece);
    if (said == platform::Piece::last) return exit_ok;
  }
}

struct Input {
  std::string name;  // as the user gave it, for messages
  std::string text;  // UTF-8 when the file was UTF-16; empty when read in pieces
  Format format;
  bool in_pieces = false;  // a vCard file larger than one piece, read piece by piece from name
};

// The size of the pieces a large vCard file is read in, so that import holds about two of them
// instead of the whole file.
constexpr size_t import_piece = size_t{4} << 20;

// The file's first piece; the whole file when it is shorter than a piece.
platform::IoResult read_first_piece(const std::string& path, std::string* head) {
  return platform::read_file_in_pieces(path, import_piece, [&](std::string_view piece) {
    head->assign(piece);
    return false;
  });
}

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
  if (interchange::looks_like_abook(text)) return Format::abook;
  if (interchange::looks_like_ldif(text)) return Format::ldif;
  if (interchange::looks_like_mutt_aliases(text)) return Format::mutt;
  return Format::csv;
}

// Every input the operand names: standard input, one file, or the cards of a vdir.
std::optional<std::vector<Input>> read_inputs(const std::string& operand,
                                              std::optional<Format> format) {
  std::vector<Input> inputs;
  if (operand != "-" && platform::is_folder(operand)) {
    std::vector<std::string> names;
    if (const platform::IoResult listed = platform::regular_files_in(operand, &names); !listed) {
      print_error("cannot read the folder " + operand + ": " + platform::reason(listed));
      return std::nullopt;
    }
    for (const std::string& name : names) {
      if (!ends_with_ignoring_case(name, ".vcf")) continue;
      const std::string path = operand + "/" + name;
      std::string text;
      if (const platform::IoResult read = platform::read_whole_file(path, &text); !read) {
        print_error("cannot read " + path + ": " + platform::reason(read));
        return std::nullopt;
      }
      if (std::optional<std::string> utf8 = interchange::utf16_as_utf8(text)) {
        text = std::move(*utf8);
      }
      inputs.push_back(Input{path, std::move(text), format.value_or(Format::vcard)});
    }
    return inputs;
  }
  std::string text;
  platform::IoResult read =
      operand == "-" ? platform::read_standard_input(&text) : read_first_piece(operand, &text);
  const bool large = operand != "-" && read && text.size() == import_piece;
  if (large && !interchange::utf16_as_utf8(text) &&
      format.value_or(guess_format(operand, text)) == Format::vcard) {
    inputs.push_back(Input{operand, {}, Format::vcard, true});
    return inputs;
  }
  if (large) read = platform::read_whole_file(operand, &text);
  if (!read) {
    print_error("cannot read " + (operand == "-" ? std::string("standard input") : operand) + ": " +
                platform::reason(read));
    return std::nullopt;
  }
  if (std::optional<std::string> utf8 = interchange::utf16_as_utf8(text)) text = std::move(*utf8);
  const std::string name = operand == "-" ? "standard input" : operand;
  const Format chosen = format.value_or(guess_format(operand == "-" ? "" : operand, text));
  inputs.push_back(Input{name, std::move(text), chosen});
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

// The key two contacts are the same by: their two names, or the whole contact when it has none.
std::string duplicate_key(const Contact& contact) {
  if (!contact[Field::first_name].empty() || !contact[Field::last_name].empty()) {
    return names_key(contact[Field::first_name], contact[Field::last_name]);
  }
  std::string key(1, '\1');
  for (const std::string& field : contact.fields) {
    key += field;
    key += '\0';
  }
  return key;
}

// Gives the contact of record i the incoming contact's fields, but where the input has none:
// there the stored value stays. False when the store refused.
bool replace_fields(int64_t record_number, const Contact& incoming) {
  std::optional<Contact> merged = contacts::contact_of(contacts::record_data(record_number));
  if (!merged) return false;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    if (!incoming.fields[k].empty()) merged->fields[k] = incoming.fields[k];
  }
  return contacts::replace_record(record_number, contacts::record_of(*merged));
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
        present_.emplace(hash_of(duplicate_key(*contact)), i);
      }
    }
  }

  // False when the store refused; the caller's batch then undoes it all.
  bool take(const Contact& contact, const std::string& input,
            const std::vector<interchange::InputError>& left_out) {
    note_left_out(input, left_out);
    const std::string key = duplicate_key(contact);
    const int64_t record = present_record(key);
    if (record == 0) {
      const contacts::StoredContact stored =
          contacts::store_contact(contacts::record_of(contact), next_key_);
      if (!stored.stored) return false;
      next_key_ = stored.key + 1;
      present_.emplace(hash_of(key), contacts::record_count());
      ++report_->imported;
    } else if (!replace_) {
      if (report_->verbose)
        print_report("Skipped " + display_safe(contact) + ": already present.\n");
      ++report_->skipped;
    } else {
      if (!replace_fields(record, contact)) return false;
      if (record < first_new_) ++report_->replaced;
    }
    return true;
  }

 private:
  static uint64_t hash_of(const std::string& key) { return std::hash<std::string>{}(key); }

  // The record number of the contact with this key, or 0.
  int64_t present_record(const std::string& key) const {
    const auto [from, to] = present_.equal_range(hash_of(key));
    for (auto it = from; it != to; ++it) {
      const std::optional<Contact> stored = contacts::contact_of(contacts::record_data(it->second));
      if (stored && duplicate_key(*stored) == key) return it->second;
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

  bool replace_;
  int64_t next_key_;
  int64_t first_new_;  // the record number of the first contact this import stores
  ImportReport* report_;
  std::unordered_multimap<uint64_t, int64_t> present_;
};

// Reads a large vCard file piece by piece, each cut where a card begins, the rest carried on
// to the next piece; false (after reporting it) when the file could not be read.
bool read_vcard_pieces(const std::string& path, const interchange::VcardReadOptions& options,
                       interchange::VcardReadNotes& notes, const interchange::VcardTaker& take,
                       const bool& refused) {
  std::string carried;
  const platform::IoResult read =
      platform::read_file_in_pieces(path, import_piece, [&](std::string_view piece) {
        carried.append(piece);
        const bool last = piece.size() < import_piece;  // only the last piece is shorter
        const size_t cut = last ? carried.size() : interchange::card_boundary(carried);
        interchange::read_vcards_each(std::string_view(carried).substr(0, cut), options, notes,
                                      take);
        carried.erase(0, cut);
        return !refused;
      });
  if (!read) print_error("cannot read " + path + ": " + platform::reason(read));
  return static_cast<bool>(read);
}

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

// Reads one input into the importer; the error when nothing in it could be read. `refused` is
// set when the store refused, `unreadable` when the file could not be read (and was reported).
std::optional<interchange::InputError> import_input(const Input& input,
                                                    interchange::Encoding legacy,
                                                    Importer& importer, ImportReport& report,
                                                    bool& refused, bool& unreadable) {
  if (input.format == Format::abook || input.format == Format::mutt ||
      input.format == Format::ldif) {
    const interchange::ReadContacts result =
        input.format == Format::abook  ? interchange::read_abook(input.text)
        : input.format == Format::mutt ? interchange::read_mutt_aliases(input.text)
                                       : interchange::read_ldif(input.text);
    if (result.error) return result.error;
    for (const interchange::ReadContact& read : result.contacts) {
      if (!importer.take(read.contact, input.name, read.left_out)) {
        refused = true;
        return std::nullopt;
      }
    }
    note_all(report.skipped_lines, input.name, result.skipped_lines);
    return std::nullopt;
  }
  if (input.format == Format::csv || input.format == Format::abook_csv) {
    interchange::CsvReadResult result = input.format == Format::csv
                                            ? interchange::read_csv(input.text, legacy)
                                            : read_abook_csv(input.text, legacy);
    if (result.error) return result.error;
    for (const interchange::CsvRow& row : result.rows) {
      if (!importer.take(row.contact, input.name, row.left_out)) {
        refused = true;
        return std::nullopt;
      }
    }
    note_all(report.skipped_lines, input.name, result.notes.skipped_rows);
    report.removed_controls += result.notes.removed_controls;
    return std::nullopt;
  }
  interchange::VcardReadNotes notes;
  const interchange::VcardReadOptions options{.legacy = legacy,
                                              .convert = platform::append_charset_as_utf8};
  const interchange::VcardTaker take = [&](interchange::VcardCard& card) {
    if (!refused) refused = !importer.take(card.contact, input.name, card.left_out);
  };
  std::optional<interchange::InputError> error;
  if (input.in_pieces) {
    if (!read_vcard_pieces(input.name, options, notes, take, refused)) {
      unreadable = true;
      return std::nullopt;
    }
    error = interchange::error_without_cards(notes);
  } else {
    error = interchange::read_vcards_each(input.text, options, notes, take);
  }
  if (error || refused) return error;
  note_all(report.unread_cards, input.name, notes.unread_cards);
  note_all(report.skipped_lines, input.name, notes.skipped_lines);
  note_all(report.unknown_charsets, input.name, notes.unknown_charsets);
  report.removed_controls += notes.removed_controls;
  return std::nullopt;
}

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

int run_export(const CommandContext& context, const ParsedOptions& options) {
  const std::optional<Format> format = read_format(options, Format::vcard, export_formats);
  if (!format) return exit_usage;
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
    text += kinds[i].first + " " + std::to_string(kinds[i].second);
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
  const std::optional<std::vector<Input>> inputs = read_inputs(options.operands.front(), format);
  if (!inputs) return exit_failed;
  int status = exit_ok;
  std::optional<contacts::Book> book =
      open_book_for_command(context, contacts::OpenRequest{}, &status);
  if (!book) return status;
  ImportReport report;
  report.verbose = options.has("verbose");
  report.replace = options.has("replace");
  if (!contacts::begin_changes(*book)) {
    print_error("could not start writing " + context.path);
    return give_up_import(*book);
  }
  Importer importer(options.has("replace"), book->next_key, &report);
  for (const Input& input : *inputs) {
    bool refused = false;
    bool unreadable = false;
    const std::optional<interchange::InputError> error =
        import_input(input, *legacy, importer, report, refused, unreadable);
    if (unreadable) return give_up_import(*book);
    if (refused) {
      print_error("could not store the contacts in " + context.path + failure_reason() +
                  "; nothing was imported");
      return give_up_import(*book);
    }
    if (error) {
      print_error(where(input.name, *error) + "; nothing was imported");
      return give_up_import(*book);
    }
  }
  if (!contacts::finish_changes(*book) || !contacts::commit_changes(*book)) {
    print_error("could not write " + context.path + failure_reason() + "; nothing was imported");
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
          "every contact as vCard (3.0 by default), CSV, abook, mutt aliases or LDIF, to standard "
          "output, FILE or a vdir",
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
          "hold them.\n",
      .run = run_export};
}

Command import_command() {
  return {.name = "import",
          .summary =
              "contacts from vCard, CSV, abook, mutt aliases or LDIF; present names are skipped "
              "unless --replace",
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
                                 {.name = "verbose",
                                  .help = "name each skipped contact and each left-out value"},
                                 wait_option}},
          .run = run_import};
}

}  // namespace nw::cli
