// Reading back TSV and JSON listings (see listing_reader.h).
#include "interchange/listing_reader.h"

#include <algorithm>
#include <string>
#include <utility>

#include "contact/text_codes.h"
#include "interchange/encoding.h"

namespace nw::interchange {

namespace {

using contact::hex_value;

// The match is exact, including case. Callers take any negative result as "not a field".
int field_index(std::string_view name) {
  for (size_t i = 0; i < contacts::field_count; ++i) {
    if (contacts::field_names[i] == name) return static_cast<int>(i);
  }
  return -1;
}

// A TSV field with the writer's escapes undone.
std::string tsv_unescaped(std::string_view field) {
  std::string out;
  out.reserve(field.size());
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash at the very end has nothing to escape and is kept as it stands.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out += field[i];
      continue;
    }
    const char next = field[i + 1];
    if (next == '\\' || next == 't' || next == 'n' || next == 'r') {
      out += next == '\\' ? '\\' : next == 't' ? '\t' : next == 'n' ? '\n' : '\r';
      // Both hex digits must be there before they are read. "\x1b" gives 1 * 16 + 11 = 27, and i
      // moves on by three, with the loop adding the fourth.
      ++i;
    } else if (next == 'x' && i + 3 < field.size() && hex_value(field[i + 2]) >= 0 &&
               hex_value(field[i + 3]) >= 0) {
      out += static_cast<char>(hex_value(field[i + 2]) * 16 + hex_value(field[i + 3]));
      i += 3;
    } else {
      // An unknown escape loses nothing: only the backslash is written here and the next turn
      // copies what follows, so "\q" stays "\q".
      out += '\\';
    }
  }
  return out;
}

// Returns at least one column, since an empty line gives one empty view. The views point into the
// input, which has to outlive them.
std::vector<std::string_view> split_tabs(std::string_view line) {
  std::vector<std::string_view> columns;
  size_t start = 0;
  for (;;) {
    const size_t tab = line.find('\t', start);
    // After the last tab the length is npos - start, which substr cuts down to the rest of the
    // line.
    columns.push_back(line.substr(start, tab - start));
    if (tab == std::string_view::npos) return columns;
    start = tab + 1;
  }
}

// A key as the listings write it: a whole number from 1 to 2147483647.
std::optional<int64_t> key_of(std::string_view text) {
  // Ten digits are enough for 2147483647 and few enough that the sum below cannot overflow 64
  // bits. Leading zeros count towards the ten.
  if (text.empty() || text.size() > 10) return std::nullopt;
  int64_t key = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    key = key * 10 + (c - '0');
  }
  if (key < 1 || key > 2147483647) return std::nullopt;
  return key;
}

// Builds a fresh result, so rows read before the failure are not handed back with the error.
ListingReadResult failed(size_t line, std::string reason) {
  ListingReadResult result;
  result.error = InputError{line, std::move(reason)};
  return result;
}

// ---------------------------------------------------------------------------------------------
// A JSON value, as far as the listings need: strings, numbers kept as their text, arrays and
// objects (members in order), true, false and null.

struct Json {
  // The kind says which of the members below are in use; the others stay empty.
  enum class Kind { string, number, array, object, literal } kind = Kind::literal;
  std::string text;                       // a string's value, a number's or a literal's text
  std::vector<Json> items;                // an array's; an object's members' values
  std::vector<std::string> member_names;  // an object's members' names, in step with items
};

// A recursive descent parser that goes over the text once. Each parse function starts at at_ and
// leaves it just past what it read; a failure travels up as an empty result, while its reason and
// line stay in the parser. An object is good for one call of document(), because position and line
// are not reset.
class JsonParser {
 public:
  explicit JsonParser(std::string_view text) : text_(text) {}

  // Text after the value is refused, blanks aside. Call error() only once this has returned
  // nothing, and item_lines() only when the value is an array.
  std::optional<Json> document() {
    std::optional<Json> value = parse_value(0);
    skip_blanks();
    if (value && at_ < text_.size()) return fail("text after the JSON value");
    return value;
  }
  // The line of the first thing that could not be read, and why.
  InputError error() const { return InputError{error_line_, reason_}; }
  // The line each item of the outermost array begins on.
  const std::vector<size_t>& item_lines() const { return item_lines_; }

 private:
  // Bounds the recursion, so that deeply nested input is refused instead of exhausting the stack.
  // The outermost value has depth 0; depth 64 is still read and 65 is not.
  static constexpr int deepest = 64;

  // Returns nullopt so that a caller can report and leave in one statement. Only the first reason
  // is kept, because it lies nearest to the cause, and an empty reason_ stands for no failure so
  // far.
  std::nullopt_t fail(std::string reason) {
    if (reason_.empty()) {
      reason_ = std::move(reason);
      error_line_ = line_;
    }
    return std::nullopt;
  }

  // Line ends stand only between values (a string holds none raw), so the lines are counted here.
  void skip_blanks() {
    while (at_ < text_.size() &&
           (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r')) {
      if (text_[at_] == '\n') ++line_;
      ++at_;
    }
  }

  std::optional<Json> parse_value(int depth) {
    skip_blanks();
    if (depth > deepest) return fail("JSON nested too deep");
    if (at_ >= text_.size()) return fail("the JSON text ends early");
    const char c = text_[at_];
    if (c == '"') {
      Json value;
      value.kind = Json::Kind::string;
      if (!parse_string(value.text)) return std::nullopt;
      return value;
    }
    if (c == '[') return parse_array(depth);
    if (c == '{') return parse_object(depth);
    Json value;
    // A number is told by its first character alone and kept as text; key_of checks the digits
    // later, where a key is wanted.
    value.kind = c == '-' || (c >= '0' && c <= '9') ? Json::Kind::number : Json::Kind::literal;
    while (at_ < text_.size() &&
           std::string_view(",]} \t\r\n").find(text_[at_]) == std::string_view::npos) {
      value.text += text_[at_++];
    }
    // An empty text fails here too: in "[1,]" the value after the comma starts at "]", so nothing
    // is collected and the trailing comma is refused.
    if (value.kind == Json::Kind::literal && value.text != "true" && value.text != "false" &&
        value.text != "null") {
      return fail("not a JSON value");
    }
    return value;
  }

  std::optional<Json> parse_array(int depth) {
    Json value;
    value.kind = Json::Kind::array;
    ++at_;
    skip_blanks();
    // An empty array is settled before the loop, which demands a value on each turn.
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return value;
    }
    for (;;) {
      skip_blanks();
      // Blanks are skipped first, so the line is that of the item and not of the comma before it.
      // Recording at depth 0 alone keeps the list in step with the outermost array's items; lines
      // of nested arrays would shift it.
      if (depth == 0) item_lines_.push_back(line_);
      std::optional<Json> item = parse_value(depth + 1);
      if (!item) return std::nullopt;
      value.items.push_back(std::move(*item));
      skip_blanks();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return value;
      }
      return fail("a JSON array without its ',' or ']'");
    }
  }

  std::optional<Json> parse_object(int depth) {
    Json value;
    value.kind = Json::Kind::object;
    ++at_;
    skip_blanks();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return value;
    }
    for (;;) {
      skip_blanks();
      std::string name;
      if (at_ >= text_.size() || text_[at_] != '"') return fail("a JSON member without a name");
      if (!parse_string(name)) return std::nullopt;
      skip_blanks();
      if (at_ >= text_.size() || text_[at_] != ':') return fail("a JSON member without ':'");
      ++at_;
      std::optional<Json> member = parse_value(depth + 1);
      if (!member) return std::nullopt;
      // Name and value are added together, after both were read, so that the two vectors share
      // their index. A repeated name is kept as a further member.
      value.member_names.push_back(std::move(name));
      value.items.push_back(std::move(*member));
      skip_blanks();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return value;
      }
      return fail("a JSON object without its ',' or '}'");
    }
  }

  // Reads exactly four digits, "00e9" giving 0xE9. On a bad digit at_ has already moved, which
  // does no harm because the callers then give up.
  bool hex4(char32_t* code) {
    if (at_ + 4 > text_.size()) return false;
    *code = 0;
    for (int k = 0; k < 4; ++k) {
      const int digit = hex_value(text_[at_++]);
      if (digit < 0) return false;
      *code = *code * 16 + static_cast<char32_t>(digit);
    }
    return true;
  }

  // Expects at_ on the opening quote and leaves it past the closing one. When it returns false,
  // fail has already noted the reason, so callers just pass the failure on.
  bool parse_string(std::string& out) {
    ++at_;
    while (at_ < text_.size()) {
      const char c = text_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) {
        fail("a control character inside a JSON string");
        return false;
      }
      if (c != '\\') {
        out += c;
        continue;
      }
      // A backslash as the last character leaves the loop and is reported as a string that is not
      // closed.
      if (at_ >= text_.size()) break;
      const char e = text_[at_++];
      static constexpr std::string_view simple = "\"\\/bfnrt";
      static constexpr std::string_view meant = "\"\\/\b\f\n\r\t";
      // The two tables share their index: "n" is at 5 in the first, and a line feed is at 5 in the
      // second.
      if (const size_t k = simple.find(e); k != std::string_view::npos) {
        out += meant[k];
        continue;
      }
      char32_t code = 0;
      if (e != 'u' || !hex4(&code)) {
        fail("a bad escape in a JSON string");
        return false;
      }
      if (code >= 0xD800 && code <= 0xDBFF && at_ + 1 < text_.size() && text_[at_] == '\\' &&
          text_[at_ + 1] == 'u') {
        at_ += 2;
        char32_t low = 0;
        if (!hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
          fail("a bad surrogate pair in a JSON string");
          return false;
        }
        code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
      } else if (code >= 0xD800 && code <= 0xDFFF) {
        // A surrogate on its own has no UTF-8 form, so the replacement character takes its place
        // and the string is still read.
        code = 0xFFFD;
      }
      append_utf8(out, code);
    }
    fail("a JSON string without its closing '\"'");
    return false;
  }

  std::string_view text_;
  size_t at_ = 0;
  size_t line_ = 1;
  std::vector<size_t> item_lines_;
  std::string reason_;
  size_t error_line_ = 0;
};

// Gives the first member of that name, or null when there is none. The pointer refers into the
// object and lives as long as it does.
const Json* member(const Json& object, std::string_view name) {
  for (size_t i = 0; i < object.member_names.size(); ++i) {
    if (object.member_names[i] == name) return &object.items[i];
  }
  return nullptr;
}

// A detail as the book keeps it: every text of it UTF-8 by the exchange rule (valid UTF-8 as it
// is, else decoded as Windows-1252), as a field is written out, so no invalid UTF-8 comes in.
std::optional<contact::Property> detail_of_json(const Json& object) {
  // An empty result makes read_json_listing refuse the whole listing, so a detail of the wrong
  // shape is not dropped unseen.
  if (object.kind != Json::Kind::object) return std::nullopt;
  const Json* name = member(object, "name");
  const Json* value = member(object, "value");
  if (!name || name->kind != Json::Kind::string || !value || value->kind != Json::Kind::string) {
    return std::nullopt;
  }
  contact::Property detail{{}, to_utf8(name->text), {}, to_utf8(value->text)};
  // group and params may be missing, but one that is present must have the right kind.
  if (const Json* group = member(object, "group")) {
    if (group->kind != Json::Kind::string) return std::nullopt;
    detail.group = to_utf8(group->text);
  }
  if (const Json* params = member(object, "params")) {
    if (params->kind != Json::Kind::object) return std::nullopt;
    for (size_t k = 0; k < params->member_names.size(); ++k) {
      const Json& values = params->items[k];
      if (values.kind != Json::Kind::array) return std::nullopt;
      contact::Param param{to_utf8(params->member_names[k]), {}};
      for (const Json& one : values.items) {
        if (one.kind != Json::Kind::string) return std::nullopt;
        param.values.push_back(to_utf8(one.text));
      }
      detail.params.push_back(std::move(param));
    }
  }
  return detail;
}

}  // namespace

// The header row decides what each column means, so the columns may stand in any order and some
// fields may be missing; those keep the contact's initial value.
ListingReadResult read_tsv_listing(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  ListingReadResult result;
  std::vector<int> columns;  // a field's index, -2 for the key, -1 for a column left out
  std::vector<std::string> names;
  size_t line_number = 0;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::vector<std::string_view> cells = split_tabs(line);
    if (line_number == 1) {
      for (std::string_view cell : cells) {
        // Kept so that a column that is left out can be named in the report of each row.
        names.emplace_back(cell);
        columns.push_back(cell == "key" ? -2 : field_index(cell));
      }
      // A key column alone does not count, as its mark is -2.
      if (std::none_of(columns.begin(), columns.end(), [](int c) { return c >= 0; })) {
        return failed(1, "a header row that names no field");
      }
      continue;
    }
    // Allows one extra empty line at the end of the input. An empty line further up counts as a
    // row of one column and goes through the check below.
    if (line.empty() && start >= text.size()) break;
    // Checked before the loop, which uses the same index for cells and columns.
    if (cells.size() != columns.size()) {
      return failed(line_number, "a row of " + std::to_string(cells.size()) +
                                     " columns where the header has " +
                                     std::to_string(columns.size()));
    }
    ListingRow row;
    row.line = line_number;
    for (size_t k = 0; k < cells.size(); ++k) {
      if (columns[k] >= 0) {
        row.contact.fields[static_cast<size_t>(columns[k])] = tsv_unescaped(cells[k]);
      } else if (columns[k] == -2) {
        row.key = key_of(cells[k]);
        // An empty cell in the key column is refused as well, so a listing with that column has a
        // key in each row it returns.
        if (!row.key) return failed(line_number, "a key that is no whole number from 1 up");
      } else if (!cells[k].empty()) {
        row.left_out.push_back(InputError{line_number, "column " + names[k]});
      }
    }
    result.rows.push_back(std::move(row));
  }
  // Still zero only when the text was empty or held nothing but a byte order mark.
  if (line_number == 0) return failed(1, "an empty input");
  return result;
}

ListingReadResult read_json_listing(std::string_view text) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  JsonParser parser(text);
  const std::optional<Json> document = parser.document();
  if (!document) return failed(parser.error().line, parser.error().reason);
  // Must come before item_lines() is indexed, as those lines are recorded for an outermost array
  // only.
  if (document->kind != Json::Kind::array) return failed(1, "JSON that is not an array");
  ListingReadResult result;
  for (size_t i = 0; i < document->items.size(); ++i) {
    const Json& item = document->items[i];
    const size_t line = parser.item_lines()[i];
    if (item.kind != Json::Kind::object) return failed(line, "an array item that is no object");
    ListingRow row;
    row.line = line;
    // Members are taken in the order of the text, so for a field named twice the later value
    // stays.
    for (size_t k = 0; k < item.member_names.size(); ++k) {
      const std::string& name = item.member_names[k];
      const Json& value = item.items[k];
      if (const int index = field_index(name); index >= 0) {
        if (value.kind != Json::Kind::string) return failed(line, "a field that is no string");
        row.contact.fields[static_cast<size_t>(index)] = value.text;
      } else if (name == "key") {
        // The key has to be a JSON number: 5 is taken, while "5" in quotes is refused.
        row.key = value.kind == Json::Kind::number ? key_of(value.text) : std::nullopt;
        if (!row.key) return failed(line, "a key that is no whole number from 1 up");
      } else if (name == "details") {
        if (value.kind != Json::Kind::array) return failed(line, "details that are no array");
        for (const Json& one : value.items) {
          std::optional<contact::Property> detail = detail_of_json(one);
          if (!detail) return failed(line, "a detail without its name and value");
          row.details.push_back(std::move(*detail));
        }
      } else {
        // Reported whatever its value, whereas the TSV reader passes over an empty cell.
        row.left_out.push_back(InputError{line, "member " + name});
      }
    }
    result.rows.push_back(std::move(row));
  }
  return result;
}

}  // namespace nw::interchange
