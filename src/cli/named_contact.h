// Finding the one contact a command names: by its first and last name, by --key K alone, or by
// both (the contact of the names under that key).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "cli/commands.h"
#include "cli/options.h"
#include "contacts/book.h"

namespace nw::cli {

// What a command that names a contact accepts.
struct Naming {
  std::string_view command;  // for the refusal of words that name no contact
  bool all_wanted;           // every contact of the names (remove --all)
  std::string_view hint;     // what the refusal of several says to do
  bool only_reads = false;   // the book is opened as a reader (show)
};

struct NamedContact {
  std::optional<contacts::Book> book;
  std::vector<int64_t> found;  // record numbers, in key order
  contacts::Contact contact;   // the first one's fields
  int64_t key = 0;             // and its key
};

// Opens the book (for a change, or to read) and finds the contact the options name. False
// (after reporting why, *status the exit status) when the words name no contact (--first and
// --last, or --key, are needed), the key is not understood, the book cannot be opened, or not
// exactly one contact is named (unless every one is wanted).
bool open_named(const CommandContext& context, const ParsedOptions& options, const Naming& naming,
                NamedContact* named, int* status);

}  // namespace nw::cli
