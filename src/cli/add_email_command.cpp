// namewell add-email: the sender of the mail message on standard input added to the book, as a
// mail client's key binding pipes it (--all: every person of From, To and Cc).
//
// Guarantees:
// - Each person is added with the first and last name of the display name
//   (interchange::names_of) and the address; one without a display name gets the address as
//   first name. Someone already in the book by that address (compared ignoring ASCII case), or
//   by those two names, is left alone, and the line says so.
// - The message is read whole before the book is opened; the additions are one batch, kept on
//   stable storage before the lines that report them are printed.
// - Exit status 0 whether each person was added or already present, so a mail client's binding
//   never stops on it; a message with no sender, or a book that cannot be used, is an error.
#include <algorithm>
#include <string>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "cli/output.h"
#include "contacts/book.h"
#include "interchange/encoding.h"
#include "interchange/mail_message.h"
#include "platform/charset.h"
#include "platform/whole_files.h"

namespace nw::cli {

namespace {

using contacts::Contact;
using contacts::Field;

Contact contact_of(const interchange::Mailbox& mailbox) {
  Contact contact;
  auto [first, last] = interchange::names_of(mailbox.name);
  if (first.empty() && last.empty()) first = mailbox.address;
  contact[Field::first_name] = first;
  contact[Field::last_name] = last;
  contact[Field::email] = mailbox.address;
  return contact;
}

// "Ann Lee <ann@example.org>", as the report lines name a person.
std::string shown_person(const Contact& contact) {
  std::string name = contact[Field::first_name];
  if (!name.empty() && !contact[Field::last_name].empty()) name += ' ';
  name += contact[Field::last_name];
  return shown(name == contact[Field::email] ? name : name + " <" + contact[Field::email] + ">");
}

// The addresses of the book, folded, read in one scan.
std::vector<std::string> addresses_in_book() {
  std::vector<std::string> addresses;
  Contact contact;
  const int64_t count = contacts::record_count();
  for (int64_t i = 1; i <= count; ++i) {
    if (contacts::read_contact(i, &contact) && !contact[Field::email].empty()) {
      addresses.push_back(interchange::ascii_lowered(contact[Field::email]));
    }
  }
  return addresses;
}

int run_add_email(const CommandContext& context, const ParsedOptions& options) {
  std::string message;
  if (const platform::IoResult read = platform::read_standard_input(&message); !read) {
    print_error("cannot read the message on standard input: " + platform::reason(read));
    return exit_failed;
  }
  const interchange::MessagePeople people =
      interchange::message_people(message, options.has("all"), platform::append_charset_as_utf8);
  if (people.mailboxes.empty()) {
    print_error(people.has_header ? "the message names no sender with an address"
                                  : "standard input holds no mail message header");
    return exit_failed;
  }
  int status = exit_ok;
  std::optional<contacts::Book> book =
      open_book_for_command(context, contacts::OpenRequest{}, &status);
  if (!book) return status;
  std::vector<std::string> present = addresses_in_book();
  if (!contacts::begin_changes(*book)) {
    print_error("could not start writing " + context.path);
    return exit_failed;
  }
  std::string report;
  bool added = false;
  for (const interchange::Mailbox& mailbox : people.mailboxes) {
    const Contact contact = contact_of(mailbox);
    const std::string address = interchange::ascii_lowered(mailbox.address);
    const bool by_address = std::find(present.begin(), present.end(), address) != present.end();
    if (by_address || contacts::holds_same_person(contact)) {
      report += shown_person(contact) + " is already in the address book" +
                (by_address ? "" : " by that name") + ".\n";
      continue;
    }
    const contacts::StoredContact stored =
        contacts::store_contact(contacts::record_of(contact), book->next_key);
    if (!stored.stored) {
      contacts::discard_changes();
      print_error("could not store " + shown_person(contact) + " in " + context.path +
                  failure_reason() + "; nothing was added");
      return exit_failed;
    }
    book->next_key = stored.key + 1;
    present.push_back(address);
    added = true;
    report += "Added " + shown_person(contact) + ".\n";
  }
  if (!added) {
    contacts::discard_changes();
  } else if (!contacts::finish_changes(*book) || !contacts::commit_changes(*book)) {
    print_error("could not write " + context.path + failure_reason() + "; nothing was added");
    return exit_failed;
  }
  print(report);
  return exit_ok;
}

}  // namespace

Command add_email_command() {
  return {.name = "add-email",
          .summary = "add the sender of the mail message on standard input (a mail client's key)",
          .syntax = {.options = {{.name = "all", .help = "also every person of To and Cc"},
                                 wait_option}},
          .details =
              "Someone already in the book by the address or by the two names is left alone;\n"
              "the status is 0 either way. Names are decoded from RFC 2047 encoded words.\n",
          .run = run_add_email};
}

}  // namespace nw::cli
