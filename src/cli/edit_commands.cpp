// namewell add, edit and remove: the add, edit and delete of the dialogues, from a script.
//
// add refuses a contact whose first and last names are already present, and stores a new one
// under the key the add dialogue would choose (one past the record count at opening, or the next
// free key after it). edit changes the fields it is given of one contact in place (its record,
// so its key and its sync pairing, kept), through the dialogue's own store operation. remove
// deletes the contact of the two names. A contact's key (as list shows it) is its handle: with
// --key, edit and remove take the contact of the names under that key alone. When the names
// match several contacts and no --key picks one, edit and remove change nothing and list the
// candidates with their keys on standard error (remove --all removes every one of them). Each
// says in one line what it did; a refusal is an error with exit status 1.
#include <cstdint>
#include <string>
#include <vector>

#include "cli/card_options.h"
#include "cli/commands.h"
#include "cli/named_contact.h"
#include "cli/options.h"
#include "cli/output.h"
#include "contacts/book.h"
#include "contacts/details.h"

namespace nw::cli {

namespace {

using contacts::Field;

struct FieldOption {
  std::string_view option;
  std::string_view value;  // as the usage line names it
  Field field;
  std::string_view help;  // what the field is, for --help: "the first name"
};

constexpr FieldOption field_options[] = {
    {"first", "F", Field::first_name, "the first name"},
    {"last", "L", Field::last_name, "the last name"},
    {"street", "S", Field::street, "the street address"},
    {"city", "C", Field::city, "the city"},
    {"state", "T", Field::state, "the state"},
    {"zip", "Z", Field::zip_code, "the ZIP code"},
    {"phone", "P", Field::phone, "the phone number"},
    {"email", "E", Field::email, "the e-mail address"},
};

// The field options' help: what the field is, and for the names of edit and remove, that
// they pick the contact.
constexpr std::string_view first_picks = "the first name of the contact";
constexpr std::string_view last_picks = "the last name of the contact";

Completes name_completion(Field field) {
  return field == Field::first_name ? Completes::first_name : Completes::last_name;
}

// The options of the fields, the two names required; with names_only, those two alone. The
// command's own options go after them, then --wait.
CommandSyntax field_syntax(bool names_only) {
  CommandSyntax syntax;
  for (const FieldOption& field : field_options) {
    const bool is_name = field.field <= Field::last_name;
    if (names_only && !is_name) break;
    std::string_view help = field.help;
    if (names_only) help = field.field == Field::first_name ? first_picks : last_picks;
    syntax.options.push_back(
        OptionRule{.name = field.option,
                   .value = field.value,
                   .help = help,
                   .completes = names_only ? name_completion(field.field) : Completes::text});
  }
  return syntax;
}

CommandSyntax with_wait(CommandSyntax syntax) {
  syntax.options.push_back(wait_option);
  return syntax;
}

// The contact the options give.
contacts::Contact contact_given(const ParsedOptions& options) {
  contacts::Contact contact;
  for (const FieldOption& field : field_options) {
    if (const std::optional<std::string> value = options.value(field.option)) {
      contact[field.field] = *value;
    }
  }
  return contact;
}

int run_add(const CommandContext& context, const ParsedOptions& options) {
  contacts::Contact contact = contact_given(options);
  std::vector<contact::Property> details;
  if (has_detail_options(options)) {
    std::string error;
    if (!apply_detail_options(options, contact, details, &error)) return usage_error(error);
  }
  // The naming rule: a contact needs a name or, failing that, an e-mail, a phone or an
  // organisation, which its card then goes by.
  const bool nameless = contact[Field::first_name].empty() && contact[Field::last_name].empty();
  if (nameless && contact[Field::email].empty() && contact[Field::phone].empty()) {
    // Named by its organisation alone, the contact takes it as its name, as an import does.
    contact[Field::last_name] = contact::names_of(details).second;
    if (contact[Field::last_name].empty()) {
      return usage_error("add needs a name (--first, --last), or an e-mail, a phone or an --org");
    }
    contact::keep_in_step(contact, details);
  }
  int status = exit_ok;
  std::optional<contacts::Book> book =
      open_book_for_command(context, contacts::OpenRequest{}, &status);
  if (!book) return status;
  if (contacts::holds_same_person(contact)) {
    print_error((nameless ? contact::shown_name(contact) : display_name(contact)) +
                " is already in the address book");
    return exit_refused;
  }
  if (!contacts::begin_changes(*book)) {
    print_error("could not start writing " + context.path);
    return exit_failed;
  }
  const contacts::StoredContact stored =
      contacts::store_contact(contacts::record_of(contact), book->next_key);
  const bool with_details =
      stored.stored && (details.empty() || contacts::write_details(stored.key, details));
  if (!with_details) contacts::discard_changes();
  if (!with_details || !contacts::finish_changes(*book) || !contacts::commit_changes(*book)) {
    print_error("could not store " + display_name(contact) + " in " + context.path +
                failure_reason());
    return exit_failed;
  }
  print("Added " + (nameless ? contact::shown_name(contact) : display_name(contact)) + ".\n");
  return exit_ok;
}

// The record numbers of the contacts of the names, in key order; with a key, the one of that
// key alone.
std::vector<int64_t> records_named(contacts::Book& book, const contacts::Contact& names,
                                   std::optional<int64_t> key, bool by_names) {
  if (!by_names) {
    const int64_t number = contacts::record_number_of_key(*key);
    if (number == 0 || !contacts::contact_of(contacts::record_data(number))) return {};
    return {number};
  }
  const Value first(names[Field::first_name]);
  const Value last(names[Field::last_name]);
  std::vector<int64_t> found;
  const int64_t count = contacts::record_count();
  for (int64_t i = 1; i <= count; ++i) {
    if (!contacts::contact_named(book, i, first, last)) continue;
    if (key && contacts::record_key(i) != key) continue;
    found.push_back(i);
  }
  return found;
}

// The key --key gives; nothing without one. False (after reporting it) when it is no key.
bool read_key(const ParsedOptions& options, std::optional<int64_t>* key) {
  const std::optional<std::string> text = options.value("key");
  if (!text) return true;
  int64_t value = 0;
  bool digits = !text->empty() && text->size() <= 18;
  for (char c : *text) {
    digits = digits && c >= '0' && c <= '9';
    if (digits) value = value * 10 + (c - '0');
  }
  if (!digits || value == 0) {
    usage_error("--key takes a contact's key as list shows it, not \"" + *text + "\"");
    return false;
  }
  *key = value;
  return true;
}

// The refusal when nothing or more than one contact is found; the exit status, or nothing when
// exactly one was found (or several, and all of them are wanted).
std::optional<int> refuse_unless_one(const std::vector<int64_t>& found,
                                     const contacts::Contact& names, std::optional<int64_t> key,
                                     bool by_names, bool all_wanted, std::string_view hint) {
  if (found.empty() && !by_names) {
    print_error("no contact has the key " + std::to_string(*key));
    return exit_no_match;
  }
  if (found.empty()) {
    print_error("no contact named " + display_name(names) +
                (key ? " has the key " + std::to_string(*key) : std::string()));
    return exit_no_match;
  }
  if (found.size() == 1 || all_wanted) return std::nullopt;
  std::string message = std::to_string(found.size()) + " contacts are named " +
                        shown(display_name(names)) + "; nothing changed. " + std::string(hint) +
                        "; their keys:";
  for (const int64_t number : found) {
    message += "\n  " + std::to_string(contacts::record_key(number).value_or(0));
    if (const std::optional<contacts::Contact> contact =
            contacts::contact_of(contacts::record_data(number))) {
      for (size_t k = Field::street; k < contacts::field_count; ++k) {
        if (!contact->fields[k].empty()) message += "  " + shown(contact->fields[k]);
      }
    }
  }
  print_error(message);
  return exit_refused;
}

struct EditOption {
  std::string_view option;
  std::string_view value;
  Field field;
  std::string_view help;
};

}  // namespace

bool open_named(const CommandContext& context, const ParsedOptions& options, const Naming& naming,
                NamedContact* named, int* status) {
  std::optional<int64_t> key;
  if (!read_key(options, &key)) {
    *status = exit_usage;
    return false;
  }
  const bool by_names = options.has("first") || options.has("last");
  if ((by_names && (!options.has("first") || !options.has("last"))) || (!by_names && !key)) {
    *status = usage_error(std::string(naming.command) + " needs --first and --last, or --key");
    return false;
  }
  const contacts::Contact names = contact_given(options);
  const contacts::OpenRequest existing_only{false, false};
  named->book =
      open_book_for_command(context, naming.only_reads ? read_only : existing_only, status);
  if (!named->book) return false;
  named->found = records_named(*named->book, names, key, by_names);
  if (const std::optional<int> refused =
          refuse_unless_one(named->found, names, key, by_names, naming.all_wanted, naming.hint)) {
    *status = *refused;
    return false;
  }
  const std::optional<contacts::Contact> first =
      contacts::contact_of(contacts::record_data(named->found.front()));
  const std::optional<int64_t> first_key = contacts::record_key(named->found.front());
  if (!first || !first_key) {
    if (!contacts::reads_were_sound(*named->book)) {
      report_damaged(context);
      *status = exit_damaged;
    } else {
      print_error("could not read " + display_name(names) + " in " + context.path);
      *status = exit_failed;
    }
    return false;
  }
  named->contact = *first;
  named->key = *first_key;
  return true;
}

namespace {

constexpr EditOption edit_options[] = {
    {"set-first", "X", Field::first_name, "give the contact the first name X"},
    {"set-last", "X", Field::last_name, "give the contact the last name X"},
    {"street", "S", Field::street, "set the street address (\"\" empties it)"},
    {"city", "C", Field::city, "set the city"},
    {"state", "T", Field::state, "set the state"},
    {"zip", "Z", Field::zip_code, "set the ZIP code"},
    {"phone", "P", Field::phone, "set the phone number"},
    {"email", "E", Field::email, "set the e-mail address"},
};

constexpr OptionRule key_option{
    .name = "key",
    .value = "K",
    .help = "pick the contact of the names by its key K (as list shows it)"};

int run_edit(const CommandContext& context, const ParsedOptions& options) {
  int status = exit_ok;
  NamedContact named;
  if (!open_named(context, options, {"edit", false, "--key K edits one of them"}, &named,
                  &status)) {
    return status;
  }
  const contacts::Contact before = named.contact;
  contacts::Contact& contact = named.contact;
  for (const EditOption& edit : edit_options) {
    if (const std::optional<std::string> value = options.value(edit.option)) {
      contact[edit.field] = *value;
    }
  }
  // The details as they stand (in step with the record), and as the options leave them.
  std::vector<contact::Property> stored = contacts::read_details(named.key);
  if (!stored.empty()) contact::keep_in_step(before, stored);
  std::vector<contact::Property> details = stored;
  if (has_detail_options(options)) {
    std::string error;
    if (!apply_detail_options(options, contact, details, &error)) return usage_error(error);
  } else if (!details.empty()) {
    contact::keep_in_step(contact, details);
  }
  if (contact == before && details == stored) {
    print(display_name(before) + ": nothing to change\n");
    return exit_ok;
  }
  const bool renamed = contact[Field::first_name] != before[Field::first_name] ||
                       contact[Field::last_name] != before[Field::last_name];
  if (renamed && contacts::holds_same_person(contact)) {
    print_error(display_name(contact) + " is already in the address book");
    return exit_refused;
  }
  // The record and its details change together or not at all.
  bool done = contacts::begin_changes(*named.book);
  done = done && (contact == before ||
                  contacts::replace_record(named.found[0], contacts::record_of(contact)));
  done = done && (details == stored || contacts::write_details(named.key, details));
  if (!done) contacts::discard_changes();
  if (!done || !contacts::finish_changes(*named.book) || !contacts::commit_changes(*named.book)) {
    print_error("could not change " + display_name(before) + " in " + context.path +
                failure_reason());
    return exit_failed;
  }
  print("Changed " + display_name(contact) + ".\n");
  return exit_ok;
}

int run_remove(const CommandContext& context, const ParsedOptions& options) {
  int status = exit_ok;
  NamedContact named;
  if (!open_named(context, options,
                  {"remove", options.has("all"), "--key K removes one of them, --all every one"},
                  &named, &status)) {
    return status;
  }
  const contacts::Contact names = named.contact;
  std::optional<contacts::Book>& book = named.book;
  const std::vector<int64_t>& found = named.found;
  // From the last: deleting a record moves the ones after it down by one.
  for (auto number = found.rbegin(); number != found.rend(); ++number) {
    if (!contacts::delete_record(*number)) {
      print_error("could not remove " + display_name(names) + " from " + context.path +
                  failure_reason());
      return exit_failed;
    }
  }
  if (!contacts::commit_changes(*book)) {
    print_error("could not write " + context.path + failure_reason());
    return exit_failed;
  }
  const size_t removed = found.size();
  print("Removed " + display_name(names) +
        (removed == 1 ? ".\n" : " (" + std::to_string(removed) + " contacts).\n"));
  return exit_ok;
}

}  // namespace

Command add_command() {
  CommandSyntax syntax = field_syntax(false);
  add_detail_options(syntax);
  return {.name = "add",
          .summary = "add a contact, unless one of the same first and last name is present",
          .syntax = with_wait(std::move(syntax)),
          .details =
              "A contact needs a name, or failing that an e-mail, a phone or an "
              "organisation, which then names it.\n",
          .run = run_add};
}

Command edit_command() {
  CommandSyntax syntax = field_syntax(true);
  syntax.options.push_back(key_option);
  for (const EditOption& edit : edit_options) {
    syntax.options.push_back(
        OptionRule{.name = edit.option, .value = edit.value, .help = edit.help});
  }
  add_detail_options(syntax);
  return {.name = "edit",
          .summary = "change the given fields and details of the contact of the names or --key",
          .syntax = with_wait(std::move(syntax)),
          .run = run_edit};
}

Command remove_command() {
  CommandSyntax syntax = field_syntax(true);
  syntax.options.push_back(key_option);
  syntax.options.push_back(
      OptionRule{.name = "all", .help = "remove every contact of the names, not only one"});
  return {.name = "remove",
          .summary = "remove the contact of the names or --key (--all: every one of the names)",
          .syntax = with_wait(std::move(syntax)),
          .run = run_remove};
}

}  // namespace nw::cli
