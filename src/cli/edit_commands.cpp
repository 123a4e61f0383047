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
  std::string_view value;  // as the usage line names it
  Field field;
};

constexpr FieldOption field_options[] = {
    {"first", "F", Field::first_name}, {"last", "L", Field::last_name},
    {"street", "S", Field::street},    {"city", "C", Field::city},
    {"state", "T", Field::state},      {"zip", "Z", Field::zip_code},
    {"phone", "P", Field::phone},      {"email", "E", Field::email},
};

// The options of the fields, the two names required; with names_only, those two alone.
CommandSyntax field_syntax(bool names_only) {
  CommandSyntax syntax{.missing_option = "needs --first and --last"};
  for (const FieldOption& field : field_options) {
    const bool is_name = field.field <= Field::last_name;
    if (names_only && !is_name) break;
    syntax.options.push_back(
        OptionRule{.name = field.option,
                   .value = field.value,
                   .presence = is_name ? Presence::required : Presence::optional});
  }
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
  const contacts::Contact contact = contact_given(options);
  int status = exit_ok;
  std::optional<contacts::Book> book =
      open_book_for_command(context, contacts::OpenRequest{}, &status);
  if (!book) return status;
  const Value first(contact[Field::first_name]);
  const Value last(contact[Field::last_name]);
  if (contacts::contact_exists(*book, first, last)) {
    print_error(display_name(contact) + " is already in the address book");
    return exit_no_match;
  }
  const contacts::StoredContact stored =
      contacts::store_contact(contacts::record_of(contact), book->next_key);
  if (!stored.stored || !contacts::commit_changes(*book)) {
    print_error("could not store " + display_name(contact) + " in " + context.path +
                failure_reason());
    return exit_failed;
  }
  print("Added " + display_name(contact) + ".\n");
  return exit_ok;
}

int run_remove(const CommandContext& context, const ParsedOptions& options) {
  const contacts::Contact contact = contact_given(options);
  int status = exit_ok;
  const contacts::OpenRequest existing_only{false, false};
  std::optional<contacts::Book> book = open_book_for_command(context, existing_only, &status);
  if (!book) return status;
  const Value first(contact[Field::first_name]);
  const Value last(contact[Field::last_name]);
  int64_t removed = 0;
  int64_t count = contacts::record_count();
  for (int64_t i = 1; i <= count; ++i) {
    if (!contacts::contact_named(*book, i, first, last)) continue;
    if (!contacts::delete_record(i)) {
      print_error("could not remove " + display_name(contact) + " from " + context.path +
                  failure_reason());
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
  if (!contacts::commit_changes(*book)) {
    print_error("could not write " + context.path + failure_reason());
    return exit_failed;
  }
  print("Removed " + display_name(contact) +
        (removed == 1 ? ".\n" : " (" + std::to_string(removed) + " contacts).\n"));
  return exit_ok;
}

}  // namespace

Command add_command() {
  return {.name = "add",
          .summary = "add a contact, unless one of the same first and last name is present",
          .syntax = field_syntax(false),
          .run = run_add};
}

Command remove_command() {
  return {.name = "remove",
          .summary = "remove the contacts of the first and last name",
          .syntax = field_syntax(true),
          .run = run_remove};
}

}  // namespace nw::cli
