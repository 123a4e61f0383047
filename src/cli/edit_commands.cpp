// namewell add and namewell remove: the add and delete of the dialogues, from a script.
//
// add refuses a contact whose first and last names are already present, and stores a new one
// under the key the add dialogue would choose (one past the record count at opening, or the next
// free key after it). remove deletes every contact of the two names. Both say in one line what
// they did; a refusal is an error with exit status 1.
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "contacts/book.h"

namespace nw::cli {

namespace {

using contacts::Field;

struct FieldOption {
  std::string_view option;
  Field field;
};

constexpr FieldOption field_options[] = {
    {"first", Field::first_name}, {"last", Field::last_name}, {"street", Field::street},
    {"city", Field::city},        {"state", Field::state},    {"zip", Field::zip_code},
    {"phone", Field::phone},      {"email", Field::email},
};

std::vector<OptionRule> field_rules(bool names_only) {
  std::vector<OptionRule> rules;
  for (const FieldOption& field : field_options) {
    if (names_only && field.field > Field::last_name) break;
    rules.push_back(OptionRule{field.option, 0, true});
  }
  return rules;
}

// The fields the options give; false (after reporting it) when the words are not understood or
// a name is missing.
bool read_fields(const std::string& command, const std::vector<std::string>& arguments,
                 bool names_only, contacts::Contact* contact, int* status) {
  const ParsedOptions options =
      parse_options_without_operands(command, arguments, field_rules(names_only));
  *status = exit_usage;
  if (!options.error.empty()) {
    usage_error(options.error);
    return false;
  }
  if (!options.has("first") || !options.has("last")) {
    usage_error(command + " needs --first and --last");
    return false;
  }
  for (const FieldOption& field : field_options) {
    if (const std::optional<std::string> value = options.value(field.option)) {
      (*contact)[field.field] = *value;
    }
  }
  return true;
}

}  // namespace

int run_add(const CommandContext& context, const std::vector<std::string>& arguments) {
  contacts::Contact contact;
  int status = exit_ok;
  if (!read_fields("add", arguments, false, &contact, &status)) return status;
  const std::optional<contacts::OpenedBook> book =
      open_book_for_command(context, contacts::OpenRequest{}, &status);
  if (!book) return status;
  const Value first(contact[Field::first_name]);
  const Value last(contact[Field::last_name]);
  if (contacts::contact_exists(first, last)) {
    print_error(display_name(contact) + " is already in the address book");
    return exit_no_match;
  }
  const contacts::StoredContact stored =
      contacts::store_contact(contacts::record_of(contact), book->next_key);
  if (!stored.stored || !contacts::commit_changes()) {
    print_error("could not store " + display_name(contact) + " in " + context.path);
    return exit_failed;
  }
  print("Added " + display_name(contact) + ".\n");
  return exit_ok;
}

int run_remove(const CommandContext& context, const std::vector<std::string>& arguments) {
  contacts::Contact contact;
  int status = exit_ok;
  if (!read_fields("remove", arguments, true, &contact, &status)) return status;
  const contacts::OpenRequest existing_only{false, false};
  const std::optional<contacts::OpenedBook> book =
      open_book_for_command(context, existing_only, &status);
  if (!book) return status;
  const Value first(contact[Field::first_name]);
  const Value last(contact[Field::last_name]);
  int64_t removed = 0;
  int64_t count = contacts::record_count();
  for (int64_t i = 1; i <= count; ++i) {
    if (!contacts::contact_named(i, first, last)) continue;
    contacts::delete_record(i);
    if (contacts::record_count() != count - 1) {
      print_error("could not remove " + display_name(contact) + " from " + context.path);
      return exit_failed;
    }
    ++removed;
    --i;  // the next record moved into number i
    --count;
  }
  if (removed == 0) {
    print_error("no contact named " + display_name(contact));
    return exit_no_match;
  }
  if (!contacts::commit_changes()) {
    print_error("could not write " + context.path);
    return exit_failed;
  }
  print("Removed " + display_name(contact) +
        (removed == 1 ? ".\n" : " (" + std::to_string(removed) + " contacts).\n"));
  return exit_ok;
}

}  // namespace nw::cli
