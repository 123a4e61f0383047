// A contact's details in the table "Contact Details" (details.h says what each guarantees).
#include "contacts/details.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>

#include <namewell/store.h>
#include <namewell/value.h>

#include "contacts/table_selection.h"

namespace nw::contacts {

namespace {

// Stores each contact's details as one text per integer key in a table of their own, and reads
// them back. Writing turns the properties into content lines and then adds, replaces or deletes
// the record; reading finds a record by key or walks the record numbers and splits its text into
// properties again. The public functions take a SelectionKeeper before they choose the details
// table, since the selected table is state shared with the rest of the program. Reads treat a
// missing table as no details, and only a write that has something to store creates it.
constexpr int64_t new_table_record_slots = 50;

const Value& table() {
  static const Value name(details_table_name);
  return name;
}

// One text: a content line a property, each ended by LF ("item1.EMAIL;TYPE=home:a@b.org").
// A value holds no raw line break (it is escaped) and a group or name no '.', ';' or ':', so
// the lines read back as the properties they came from.
std::string details_text(const std::vector<contact::Property>& details) {
  size_t size = 0;
  for (const contact::Property& property : details) {
    // The 4 covers the '.', ';', ':' and LF a line may need. Parameters are not counted, so this
    // is only a starting capacity and the text may still grow past it.
    size += property.group.size() + property.name.size() + property.value.size() + 4;
  }
  std::string text;
  text.reserve(size);
  for (const contact::Property& property : details) {
    if (!property.group.empty()) {
      text += property.group;
      text += '.';
    }
    text += property.name;
    if (!property.params.empty()) {
      text += ';';
      text += contact::params_text(property.params);
    }
    text += ':';
    // A raw line break would end the line: it is stored as the escape a card writes for it
    // (CR LF as one). The runs between breaks are copied whole.
    const std::string_view value = property.value;
    const auto is_break = [](char c) { return c == '\r' || c == '\n'; };
    // Start of the run not yet copied; it moves past each break as that is replaced.
    size_t from = 0;
    for (auto at = std::find_if(value.begin(), value.end(), is_break); at != value.end();
         at = std::find_if(value.begin() + static_cast<std::ptrdiff_t>(from), value.end(),
                           is_break)) {
      const auto i = static_cast<size_t>(at - value.begin());
      text.append(value, from, i - from);
      text += "\\n";
      // For "a", CR, LF, "b" the break is found at 1 and from becomes 3, so the pair gives one
      // escape; a lone CR or LF moves from on by 1.
      from = i + (*at == '\r' && i + 1 < value.size() && value[i + 1] == '\n' ? 2 : 1);
    }
    text.append(value, from);
    text += '\n';
  }
  return text;
}

Value record_of_details(const std::vector<contact::Property>& details) {
  return Value(details_text(details));
}

// The property of one stored line.
contact::Property property_of_line(std::string_view line) {
  contact::Property property;
  size_t colon = 0;
  // A colon inside double quotes belongs to a parameter, so only the first one outside them ends
  // the head. In TEL;X="a:b":5 the colon at 8 is passed over and the one at 11 splits off the
  // value 5. Without such a colon the whole line is the head and the value stays empty.
  for (bool quoted = false; colon < line.size(); ++colon) {
    if (line[colon] == '"') quoted = !quoted;
    if (!quoted && line[colon] == ':') break;
  }
  const std::string_view head = line.substr(0, colon);
  if (colon < line.size()) property.value.assign(line.substr(colon + 1));
  const size_t semicolon = head.find(';');
  std::string_view name = head.substr(0, semicolon);
  if (semicolon != std::string_view::npos)
    property.params = contact::params_of(head.substr(semicolon + 1));
  // The dot is looked for only before the first ';', so dots in parameters or in the value never
  // make a group.
  if (const size_t dot = name.find('.'); dot != std::string_view::npos) {
    property.group.assign(name.substr(0, dot));
    name.remove_prefix(dot + 1);
  }
  property.name.assign(name);
  return property;
}

// The details of a record's lines.
std::vector<contact::Property> lines_to_details(std::string_view text) {
  std::vector<contact::Property> details;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // A last line without its LF is still read; start then lands past the end and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    // Empty lines give no property.
    if (end > start) details.push_back(property_of_line(text.substr(start, end - start)));
    start = end + 1;
  }
  return details;
}

// The details a record holds; empty when it is not of the layout.
std::vector<contact::Property> details_of(const Value& data) {
  if (!is_text(data)) return {};
  std::string text;
  text_to_bytes(data, &text);
  return lines_to_details(text);
}

bool select_or_create_table() {
  if (store::db_choose_table(table()) == store::status_ok) return true;
  return store::db_new_table(table(), new_table_record_slots) == store::status_ok;
}

}  // namespace

bool has_details_table() {
  const SelectionKeeper keeper;
  return store::db_choose_table(table()) == store::status_ok;
}

// The visitor runs while the details table is selected, and the record count is taken once before
// the first call. A record whose data is not a text is still visited, with an empty list.
void visit_details(
    const std::function<bool(int64_t key, std::vector<contact::Property>& details)>& visit) {
  const SelectionKeeper keeper;
  if (store::db_choose_table(table()) != store::status_ok) return;
  const int64_t count = store::db_table_size(table());
  for (int64_t number = 1; number <= count; ++number) {
    const Value key = store::db_record_key(Value(number), table());
    if (!key.is_integer()) continue;
    std::vector<contact::Property> details =
        details_of(store::db_record_data(Value(number), table()));
    if (!visit(key.as_integer(), details)) return;
  }
}

std::vector<contact::Property> read_details(int64_t key) {
  const SelectionKeeper keeper;
  if (store::db_choose_table(table()) != store::status_ok) return {};
  const int64_t number = store::db_find_key(Value(key), table());
  // Record numbers start at 1, so zero or less means the key has no record.
  if (number <= 0) return {};
  return details_of(store::db_record_data(Value(number), table()));
}

namespace {

// Writes one contact's details into the selected details table.
bool put_details(int64_t key, const std::vector<contact::Property>& details) {
  // The replace below is judged by whether the store's error list grew, so its length is taken
  // before any change.
  const size_t errors = store::error_list().size();
  if (details.empty()) {
    const int64_t number = store::db_find_key(Value(key), table());
    if (number <= 0) return true;
    // The delete counts as done only if the table is exactly one record shorter afterwards.
    const int64_t before = store::db_table_size(table());
    store::db_delete_record(Value(number), table());
    return store::db_table_size(table()) == before - 1;
  }
  // Added first, since a new contact's key has none yet (an import's run of them): one search
  // of the table, and a second only where the key is present.
  const Value data = record_of_details(details);
  const store::Status added = store::db_add_record(Value(key), data, table());
  // Any status other than "exists" settles the result here; only an existing key goes on to the
  // replace.
  if (added != store::status_exists) return added == store::status_ok;
  const int64_t number = store::db_find_key(Value(key), table());
  if (number <= 0) return false;
  store::db_replace_data(Value(number), data, table());
  return store::error_list().size() == errors;
}

}  // namespace

bool write_details(int64_t key, const std::vector<contact::Property>& details) {
  // Going through the delete keeps an empty list from creating the table just to remove nothing
  // from it.
  if (details.empty()) return delete_details(key);
  const SelectionKeeper keeper;
  if (!select_or_create_table()) return false;
  return put_details(key, details);
}

bool write_many_details(
    const std::vector<std::pair<int64_t, std::vector<contact::Property>>>& details) {
  if (details.empty()) return true;
  const SelectionKeeper keeper;
  // The table is created only if at least one contact has details to store; a run of empty lists
  // merely removes records from a table that is already there.
  const bool any = std::any_of(details.begin(), details.end(),
                               [](const auto& one) { return !one.second.empty(); });
  if (any ? !select_or_create_table() : store::db_choose_table(table()) != store::status_ok) {
    // With only empty lists a missing table means nothing to remove, which is success; otherwise
    // the table could not be made.
    return !any;
  }
  for (const auto& [key, one] : details) {
    // Stops at the first refusal. Contacts written before it stay written as far as this function
    // goes, so undoing them is left to the caller's batch.
    if (!put_details(key, one)) return false;
  }
  return true;
}

std::string lines_of_details(const std::vector<contact::Property>& details) {
  return details_text(details);
}

std::vector<contact::Property> details_of_lines(std::string_view lines) {
  return lines_to_details(lines);
}

void visit_details_text(const std::function<bool(int64_t key, std::string_view lines)>& visit) {
  const SelectionKeeper keeper;
  if (store::db_choose_table(table()) != store::status_ok) return;
  const int64_t count = store::db_table_size(table());
  // One buffer serves every record, so the lines handed to visit hold only during that call; a
  // visitor that keeps them must copy them.
  std::string text;
  for (int64_t number = 1; number <= count; ++number) {
    const Value key = store::db_record_key(Value(number), table());
    if (!key.is_integer()) continue;
    const Value data = store::db_record_data(Value(number), table());
    // Unlike visit_details, this pass skips a record that holds no text.
    if (!is_text(data)) continue;
    text.clear();
    text_to_bytes(data, &text);
    if (!visit(key.as_integer(), text)) return;
  }
}

std::vector<std::pair<int64_t, std::vector<contact::Property>>> read_details_up_to(int64_t* next,
                                                                                   int64_t to_key) {
  std::vector<std::pair<int64_t, std::vector<contact::Property>>> found;
  const SelectionKeeper keeper;
  if (store::db_choose_table(table()) != store::status_ok) return found;
  const int64_t count = store::db_table_size(table());
  for (; *next <= count; ++*next) {
    const Value key = store::db_record_key(Value(*next), table());
    if (!key.is_integer()) continue;
    // Stops without moving *next, so the next call begins with this record. With keys 3, 7, 12,
    // *next at 1 and to_key 7, keys 3 and 7 are returned and *next is left at 3, the record of key
    // 12. This relies on the records being in key order and on to_key not falling from call to
    // call.
    if (key.as_integer() > to_key) break;
    found.emplace_back(key.as_integer(), details_of(store::db_record_data(Value(*next), table())));
  }
  return found;
}

bool delete_details(int64_t key) {
  const SelectionKeeper keeper;
  if (store::db_choose_table(table()) != store::status_ok) return true;
  const int64_t number = store::db_find_key(Value(key), table());
  if (number <= 0) return true;
  const int64_t before = store::db_table_size(table());
  store::db_delete_record(Value(number), table());
  return store::db_table_size(table()) == before - 1;
}

}  // namespace nw::contacts
