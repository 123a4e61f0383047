// namewell export and namewell import: the book as vCard or CSV, and contacts from them.
//
// Guarantees:
// - export only reads the book. A file named by -o, and every card of a vdir, is written to a
//   temporary name and renamed into place, so no reader ever sees a half-written one; -o reaches
//   stable storage before export reports success. A new file is 0600 and a vdir folder export
//   makes is 0700, whatever the umask; a file replaced keeps its mode; a termination request
//   while one is written leaves no temporary file (platform/whole_files.h).
// - A contact's UID is the same in every export (made from its two names as exported, which are
//   unique in the book), so exporting into the same vdir again replaces each card instead of
//   adding one, and so is the UID of the contact imported from that card.
// - import reads and checks all of its input before it opens the book: malformed input is
//   reported with its file and line and nothing is imported. Names are checked against a hash
//   set made in one scan of the book, so an import is linear in the book and the input.
// - The import is one batch: a refusal, a kill or a power cut leaves the book as it was, or
//   holding every imported contact once the summary is printed.
// - A contact whose two names are present (in the book, or earlier in the same input) is skipped
//   and named on standard output, or with --replace its fields replace the present one's (a field
//   the input leaves empty keeps the book's value) and the report counts it as replaced.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "contacts/book.h"
#include "interchange/csv.h"
#include "interchange/encoding.h"
#include "interchange/vcard_reader.h"
#include "interchange/vcard_writer.h"
#include "platform/whole_files.h"

namespace nw::cli {

namespace {

using contacts::Contact;
using contacts::Field;

enum class Format { vcard, csv };

std::optional<Format> format_named(std::string_view name) {
  if (name == "vcard") return Format::vcard;
  if (name == "csv") return Format::csv;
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

std::optional<Format> read_format(const ParsedOptions& options, std::optional<Format> fallback) {
  const std::optional<std::string> name = options.value("format");
  if (!name) return fallback;
  const std::optional<Format> format = format_named(*name);
  if (!format) usage_error("unknown format \"" + *name + "\" (vcard or csv)");
  return format;
}

std::string names_key(std::string_view first, std::string_view last) {
  std::string key(first);
  key += '\0';
  key += last;
  return key;
}

// A UUID made from a key: FNV-1a over it from two starting points, with the version nibble 8
// ("custom") and the RFC 4122 variant bits, so it looks like any other UID.
std::string uuid_of(std::string_view key) {
  uint64_t halves[2] = {0xcbf29ce484222325u, 0x84222325cbf29ce4u};
  for (uint64_t& h : halves) {
    for (unsigned char c : key) h = (h ^ c) * 0x100000001b3u;
  }
  halves[0] = (halves[0] & ~uint64_t{0xF000}) | uint64_t{0x8000};
  halves[1] = (halves[1] & ~(uint64_t{3} << 62)) | (uint64_t{2} << 62);
  static constexpr char hex[] = "0123456789abcdef";
  std::string uid;
  for (int half = 0; half < 2; ++half) {
    for (int shift = 60; shift >= 0; shift -= 4) {
      uid += hex[(halves[half] >> shift) & 0xF];
      if (uid.size() == 8 || uid.size() == 13 || uid.size() == 18 || uid.size() == 23) uid += '-';
    }
  }
  return uid;
}

// The UIDs of one export. A contact's UID comes from its two names as the card carries them
// (UTF-8 by the exchange rule), so a contact imported from the card exports with the same UID.
// Two contacts whose different bytes read as the same UTF-8 names would share it (and one card
// of a vdir would replace the other): the later one's UID comes from its stored bytes instead.
class UidMaker {
 public:
  UidMaker(interchange::Encoding legacy, size_t contacts) : legacy_(legacy) {
    used_.reserve(contacts);
  }
  std::string next(const Contact& contact) {
    const std::string& first = contact[Field::first_name];
    const std::string& last = contact[Field::last_name];
    std::string uid = uuid_of(
        names_key(interchange::to_utf8(first, legacy_), interchange::to_utf8(last, legacy_)));
    if (!used_.insert(uid).second) {
      uid = uuid_of(names_key(first, last) + '\1');
      used_.insert(uid);
    }
    return uid;
  }

 private:
  interchange::Encoding legacy_;
  std::unordered_set<std::string> used_;
};

bool write_document(const std::string& path, std::string_view text, platform::Flush flush) {
  const platform::IoResult written = platform::write_file_atomically(path, text, flush);
  if (!written) print_error("cannot write " + path + ": " + platform::reason(written));
  return static_cast<bool>(written);
}

int export_vdir(const std::string& folder, const std::vector<Contact>& contacts,
                const interchange::VcardWriteOptions& options) {
  if (const platform::IoResult made = platform::make_folder(folder); !made) {
    print_error("cannot make the folder " + folder + ": " + platform::reason(made));
    return exit_failed;
  }
  std::string card;
  std::string path;
  UidMaker uids(options.legacy, contacts.size());
  for (const Contact& contact : contacts) {
    const std::string uid = uids.next(contact);
    card.clear();
    interchange::append_vcard(card, contact, uid, options);
    path = folder + "/" + uid + ".vcf";
    if (!write_document(path, card, platform::Flush::later)) return exit_failed;
  }
  // One sync of the folder that holds them puts every card's name on stable storage.
  if (path.empty()) return exit_ok;
  if (const platform::IoResult synced = platform::sync_folder_of(path); !synced) {
    print_error("cannot write " + folder + ": " + platform::reason(synced));
    return exit_failed;
  }
  return exit_ok;
}

std::string export_text(const std::vector<Contact>& contacts, Format format,
                        const interchange::VcardWriteOptions& options) {
  if (format == Format::csv) return interchange::write_csv(contacts, options.legacy);
  std::string text;
  text.reserve(contacts.size() * 256);  // about the size of a card with every field filled
  UidMaker uids(options.legacy, contacts.size());
  for (const Contact& contact : contacts) {
    interchange::append_vcard(text, contact, uids.next(contact), options);
  }
  return text;
}

// One contact read from the input, and where it came from.
struct Incoming {
  Contact contact;
  size_t did_not_fit = 0;
};

struct Input {
  std::string name;  // as the user gave it, for messages
  std::string text;
  Format format;
};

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
  if (ends_with_ignoring_case(name, ".vcf") || ends_with_ignoring_case(name, ".vcard")) {
    return Format::vcard;
  }
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  while (!text.empty() && (text.front() == '\r' || text.front() == '\n' || text.front() == ' ')) {
    text.remove_prefix(1);
  }
  return ends_with_ignoring_case(text.substr(0, 11), "begin:vcard") ? Format::vcard : Format::csv;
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
      inputs.push_back(Input{path, std::move(text), format.value_or(Format::vcard)});
    }
    return inputs;
  }
  std::string text;
  const platform::IoResult read = operand == "-" ? platform::read_standard_input(&text)
                                                 : platform::read_whole_file(operand, &text);
  if (!read) {
    print_error("cannot read " + (operand == "-" ? std::string("standard input") : operand) + ": " +
                platform::reason(read));
    return std::nullopt;
  }
  const std::string name = operand == "-" ? "standard input" : operand;
  const Format chosen = format.value_or(guess_format(operand == "-" ? "" : operand, text));
  inputs.push_back(Input{name, std::move(text), chosen});
  return inputs;
}

bool report_input_error(const Input& input, const interchange::InputError& error) {
  print_error(input.name + ":" + std::to_string(error.line) + ": " + error.reason +
              "; nothing was imported");
  return false;
}

// Appends the input's contacts; false (after reporting where) when the input is malformed.
bool parse_input(const Input& input, interchange::Encoding legacy, std::vector<Incoming>* out) {
  if (input.format == Format::csv) {
    interchange::CsvReadResult result = interchange::read_csv(input.text, legacy);
    if (result.error) return report_input_error(input, *result.error);
    for (interchange::CsvRow& row : result.rows) {
      out->push_back(Incoming{std::move(row.contact), row.did_not_fit});
    }
    return true;
  }
  interchange::VcardReadResult result = interchange::read_vcards(input.text, legacy);
  if (result.error) return report_input_error(input, *result.error);
  for (interchange::VcardCard& card : result.cards) {
    out->push_back(Incoming{std::move(card.contact), card.did_not_fit});
  }
  return true;
}

struct ImportTally {
  int64_t imported = 0;
  int64_t replaced = 0;
  int64_t skipped = 0;
  size_t did_not_fit = 0;
};

// Gives the contact of record i the incoming contact's fields, but where the input has none:
// there the book's value stays. False when the store refused.
bool replace_fields(int64_t record_number, const Contact& incoming) {
  std::optional<Contact> merged = contacts::contact_of(contacts::record_data(record_number));
  if (!merged) return false;
  for (size_t k = 0; k < contacts::field_count; ++k) {
    if (!incoming.fields[k].empty()) merged->fields[k] = incoming.fields[k];
  }
  return contacts::replace_record(record_number, contacts::record_of(*merged));
}

// Stores the incoming contacts: replacements first (they keep every record number), then the
// new contacts under the keys the add dialogue would give them. False when the store refused;
// the caller's batch then undoes it all.
bool store_incoming(std::vector<Incoming>& incoming, bool replace, int64_t next_key,
                    ImportTally* tally) {
  std::unordered_map<std::string, int64_t> present;  // names -> record number in the book
  const int64_t count = contacts::record_count();
  present.reserve(static_cast<size_t>(count) + incoming.size());
  for (int64_t i = 1; i <= count; ++i) {
    if (const std::optional<Contact> contact = contacts::contact_of(contacts::record_data(i))) {
      present.emplace(names_key((*contact)[Field::first_name], (*contact)[Field::last_name]), i);
    }
  }
  std::unordered_map<std::string, size_t> arriving;  // names -> index in `fresh`
  std::vector<const Contact*> fresh;
  std::string skipped_lines;
  for (const Incoming& item : incoming) {
    tally->did_not_fit += item.did_not_fit;
    const std::string key =
        names_key(item.contact[Field::first_name], item.contact[Field::last_name]);
    const auto in_book = present.find(key);
    const auto earlier = arriving.find(key);
    if (in_book == present.end() && earlier == arriving.end()) {
      arriving.emplace(key, fresh.size());
      fresh.push_back(&item.contact);
    } else if (!replace) {
      skipped_lines += "Skipped " + display_name(item.contact) + ": already present.\n";
      ++tally->skipped;
    } else if (earlier != arriving.end()) {
      fresh[earlier->second] = &item.contact;
    } else if (!replace_fields(in_book->second, item.contact)) {
      return false;
    } else {
      ++tally->replaced;
    }
  }
  for (const Contact* contact : fresh) {
    const contacts::StoredContact stored =
        contacts::store_contact(contacts::record_of(*contact), next_key);
    if (!stored.stored) return false;
    next_key = stored.key + 1;
    ++tally->imported;
  }
  print(skipped_lines);
  return true;
}

std::string plural(int64_t n, std::string_view one, std::string_view many) {
  return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

int run_export(const CommandContext& context, const ParsedOptions& options) {
  const std::optional<Format> format = read_format(options, Format::vcard);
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
  const std::vector<Contact> contacts =
      book->has_table ? contacts::read_contacts() : std::vector<Contact>{};
  if (!contacts::reads_were_sound(*book)) {
    report_damaged(context);
    return exit_damaged;
  }
  if (vdir) return export_vdir(*vdir, contacts, vcard);
  const std::string text = export_text(contacts, *format, vcard);
  if (const std::optional<std::string> output = options.value("output")) {
    return write_document(*output, text, platform::Flush::now) ? exit_ok : exit_failed;
  }
  print(text);
  return exit_ok;
}

int run_import(const CommandContext& context, const ParsedOptions& options) {
  const std::optional<Format> format = read_format(options, std::nullopt);
  if (options.has("format") && !format) return exit_usage;
  const std::optional<interchange::Encoding> legacy = read_encoding(options);
  if (!legacy) return exit_usage;
  const std::optional<std::vector<Input>> inputs = read_inputs(options.operands.front(), format);
  if (!inputs) return exit_failed;
  std::vector<Incoming> incoming;
  for (const Input& input : *inputs) {
    if (!parse_input(input, *legacy, &incoming)) return exit_failed;
  }
  int status = exit_ok;
  std::optional<contacts::Book> book =
      open_book_for_command(context, contacts::OpenRequest{}, &status);
  if (!book) return status;
  ImportTally tally;
  if (!contacts::begin_changes(*book)) {
    print_error("could not start writing " + context.path);
    return exit_failed;
  }
  if (!store_incoming(incoming, options.has("replace"), book->next_key, &tally)) {
    contacts::discard_changes();
    print_error("could not store the contacts in " + context.path + failure_reason() +
                "; nothing was imported");
    return exit_failed;
  }
  if (!contacts::finish_changes(*book) || !contacts::commit_changes(*book)) {
    print_error("could not write " + context.path + failure_reason() + "; nothing was imported");
    return exit_failed;
  }
  const std::string present = options.has("replace")
                                  ? "replaced " + std::to_string(tally.replaced)
                                  : "skipped " + std::to_string(tally.skipped) + " already present";
  print("Imported " + plural(tally.imported, "contact", "contacts") + "; " + present + "; " +
        plural(static_cast<int64_t>(tally.did_not_fit), "field", "fields") + " did not fit.\n");
  return exit_ok;
}

constexpr OptionRule format_option{.name = "format", .value = "vcard|csv"};
constexpr OptionRule encoding_option{.name = "encoding", .value = "NAME"};

}  // namespace

Command export_command() {
  return {
      .name = "export",
      .summary =
          "every contact as vCard (3.0 by default) or CSV, to standard output, FILE or a vdir",
      .syntax = {.options = {format_option,
                             {.name = "vcard-version", .value = "3.0|4.0"},
                             encoding_option,
                             {.name = "output", .short_name = 'o', .value = "FILE"},
                             {.name = "vdir", .value = "DIR", .presence = Presence::or_previous}}},
      .run = run_export};
}

Command import_command() {
  return {.name = "import",
          .summary =
              "contacts from vCard 2.1/3.0/4.0 or CSV; present names are skipped unless --replace",
          .syntax = {.operand = {.shown = "FILE|DIR|-",
                                 .missing = "needs one FILE, folder or - (standard input)",
                                 .extra = ""},
                     .options = {format_option, {.name = "replace"}, encoding_option}},
          .run = run_import};
}

}  // namespace nw::cli
