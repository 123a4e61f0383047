// Reading vCards (see vcard_reader.h): physical lines, content lines, cards, then the mapping
// of each card onto a contact.
#include "interchange/vcard_reader.h"

#include <charconv>
#include <string>

#include "interchange/vcard_text.h"

namespace nw::interchange {
namespace {

using contacts::Field;

struct Line {
  std::string_view text;  // without its line end
  size_t next;            // where the following line starts
};

Line line_at(std::string_view input, size_t pos) {
  const size_t eol = input.find('\n', pos);
  const size_t next = eol == std::string_view::npos ? input.size() : eol + 1;
  size_t stop = eol == std::string_view::npos ? input.size() : eol;
  if (stop > pos && input[stop - 1] == '\r') --stop;
  return {input.substr(pos, stop - pos), next};
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_name_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

std::string upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

// A content line split into its parts; the views point into the line.
struct ContentLine {
  std::string_view group;
  std::string_view name;
  std::vector<VcardParam> params;
  std::string_view value;
};

std::string bare_param_name(std::string_view value) {
  const std::string key = upper(value);
  if (key == "QUOTED-PRINTABLE" || key == "BASE64" || key == "8BIT" || key == "7BIT") {
    return "ENCODING";
  }
  return "TYPE";
}

// Reads the parameter values after '='; returns an error reason or nothing.
std::optional<std::string> parse_param_values(std::string_view line, size_t& i,
                                              std::vector<std::string>& values) {
  while (true) {
    if (i < line.size() && line[i] == '"') {
      const size_t close = line.find('"', i + 1);
      if (close == std::string_view::npos) return "an unterminated quoted parameter value";
      values.emplace_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      const size_t start = i;
      while (i < line.size() && line[i] != ',' && line[i] != ';' && line[i] != ':') ++i;
      values.emplace_back(line.substr(start, i - start));
    }
    if (i < line.size() && line[i] == ',') {
      ++i;
      continue;
    }
    return std::nullopt;
  }
}

std::optional<std::string> parse_content_line(std::string_view line, ContentLine& out) {
  const std::string without_colon = "a content line without a colon";
  if (line.find(':') == std::string_view::npos) return without_colon;
  size_t i = 0;
  size_t start = 0;
  while (i < line.size() && is_name_char(line[i])) ++i;
  if (i < line.size() && line[i] == '.' && i > 0) {
    out.group = line.substr(0, i);
    start = ++i;
    while (i < line.size() && is_name_char(line[i])) ++i;
  }
  out.name = line.substr(start, i - start);
  if (out.name.empty() || (line[i] != ';' && line[i] != ':')) return "a bad property name";
  while (line[i] == ';') {
    const size_t name_start = ++i;
    while (i < line.size() && line[i] != '=' && line[i] != ';' && line[i] != ':') ++i;
    const std::string_view name = line.substr(name_start, i - name_start);
    if (i < line.size() && line[i] == '=') {
      ++i;
      VcardParam param{upper(name), {}};
      if (auto error = parse_param_values(line, i, param.values)) return error;
      out.params.push_back(std::move(param));
    } else {
      out.params.push_back({bare_param_name(name), {std::string(name)}});
    }
    if (i >= line.size()) return without_colon;
  }
  if (line[i] != ':') return without_colon;
  out.value = line.substr(i + 1);
  return std::nullopt;
}

// The value as UTF-8: quoted-printable decoded, the charset applied; returns an error reason.
std::optional<std::string> decode_value(const ContentLine& line, bool quoted_printable,
                                        Encoding legacy, std::string& out) {
  std::string decoded;
  std::string_view bytes = line.value;
  if (quoted_printable) {
    if (!decode_quoted_printable(line.value, decoded)) return "a bad quoted-printable sequence";
    bytes = decoded;
  }
  for (const VcardParam& param : line.params) {
    if (param.name != "CHARSET" || param.values.empty()) continue;
    const std::string& name = param.values.front();
    if (equal_ignoring_case(name, "us-ascii") || equal_ignoring_case(name, "ascii")) break;
    const EncodingChoice choice = encoding_named(name);
    if (!choice.encoding) return "unsupported charset \"" + name + "\"";
    if (*choice.encoding != Encoding::utf8) {
      append_decoded(out, bytes, *choice.encoding);
      return std::nullopt;
    }
    break;
  }
  append_as_utf8(out, bytes, legacy);
  return std::nullopt;
}

// The card being read and where the reader stands.
struct Reader {
  std::string_view input;
  Encoding legacy = Encoding::windows_1252;
  size_t pos = 0;
  size_t line_number = 0;
  std::string logical;        // the current content line, unfolded
  std::vector<size_t> joins;  // offsets in `logical` where a physical line was joined
  std::optional<VcardCard> card;
  VcardReadResult result;
};

bool keeps_fold_blank(const Reader& reader) {
  return reader.card && reader.card->version == "2.1";
}

// Reads the physical line at `pos` and its folded continuations into `logical`.
void read_logical_line(Reader& reader) {
  const Line first = line_at(reader.input, reader.pos);
  ++reader.line_number;
  reader.logical.assign(first.text);
  reader.joins.clear();
  reader.pos = first.next;
  const bool keep_blank = keeps_fold_blank(reader);
  while (reader.pos < reader.input.size() && is_blank(reader.input[reader.pos])) {
    const Line next = line_at(reader.input, reader.pos);
    ++reader.line_number;
    reader.joins.push_back(reader.logical.size());
    reader.logical.append(keep_blank ? next.text : next.text.substr(1));
    reader.pos = next.next;
  }
}

// Quoted-printable: a '=' at the end of a physical line is a soft line break that joins the
// next line, whether or not that line begins with a blank. The soft breaks before folds are
// taken out in one pass over the line, so that the cost stays linear however many there are.
void join_soft_line_breaks(Reader& reader) {
  if (!reader.joins.empty()) {
    std::string joined;
    joined.reserve(reader.logical.size());
    size_t from = 0;
    for (const size_t join : reader.joins) {
      const bool soft_break = join > from && reader.logical[join - 1] == '=';
      joined.append(reader.logical, from, join - from - (soft_break ? 1 : 0));
      from = join;
    }
    joined.append(reader.logical, from);
    reader.logical = std::move(joined);
  }
  while (!reader.logical.empty() && reader.logical.back() == '=' &&
         reader.pos < reader.input.size()) {
    const Line next = line_at(reader.input, reader.pos);
    ++reader.line_number;
    reader.logical.pop_back();
    reader.logical.append(next.text);
    reader.pos = next.next;
  }
}

// vCard 2.1 base64: the lines after the first that have no colon belong to the value.
void join_base64_lines(Reader& reader) {
  while (reader.pos < reader.input.size()) {
    const Line next = line_at(reader.input, reader.pos);
    if (next.text.empty() || next.text.find(':') != std::string_view::npos) return;
    ++reader.line_number;
    reader.logical.append(next.text);
    reader.pos = next.next;
  }
}

int preference(const VcardProperty& property) {
  constexpr int no_preference = 101;
  if (const VcardParam* pref = find_param(property, "PREF")) {
    int value = 1;
    if (!pref->values.empty()) {
      const std::string& text = pref->values.front();
      std::from_chars(text.data(), text.data() + text.size(), value);
    }
    return value;
  }
  return has_type(property, "PREF") ? 1 : no_preference;
}

void choose_preferred(size_t& chosen, const std::vector<VcardProperty>& properties, size_t index,
                      size_t& did_not_fit) {
  if (chosen == VcardMapping::none) {
    chosen = index;
    return;
  }
  ++did_not_fit;
  if (preference(properties[index]) < preference(properties[chosen])) chosen = index;
}

size_t count_non_empty(const std::vector<std::string_view>& parts,
                       std::initializer_list<size_t> at) {
  size_t count = 0;
  for (size_t i : at) {
    if (i < parts.size() && !parts[i].empty()) ++count;
  }
  return count;
}

size_t count_non_empty_from(const std::vector<std::string_view>& parts, size_t from) {
  size_t count = 0;
  for (size_t i = from; i < parts.size(); ++i) {
    if (!parts[i].empty()) ++count;
  }
  return count;
}

std::string component(const std::vector<std::string_view>& parts, size_t i) {
  return i < parts.size() ? unescape(parts[i]) : std::string();
}

std::string strip_prefix(std::string text, std::string_view prefix) {
  if (text.size() >= prefix.size() &&
      equal_ignoring_case(std::string_view(text).substr(0, prefix.size()), prefix)) {
    text.erase(0, prefix.size());
  }
  return text;
}

// A TEL or EMAIL value without the URI scheme ("tel:", "mailto:") some writers put before it,
// unless the property says its value is text.
std::string without_scheme(const VcardProperty& property, std::string_view scheme) {
  std::string value = unescape(property.value);
  if (has_param_value(property.params, "VALUE", "text")) return value;
  return strip_prefix(std::move(value), scheme);
}

void map_card(VcardCard& card) {
  VcardMapping& m = card.mapping;
  const auto& properties = card.properties;
  for (size_t i = 0; i < properties.size(); ++i) {
    const VcardProperty& p = properties[i];
    const std::string& name = p.name;
    if (name == "VERSION" || name == "PRODID" || name == "REV") continue;
    if (name == "KIND" && equal_ignoring_case(p.value, "individual")) continue;
    if (name == "UID" && card.uid.empty()) {
      card.uid = unescape(p.value);
    } else if (name == "N" && m.n == VcardMapping::none) {
      m.n = i;
    } else if (name == "FN" && m.fn == VcardMapping::none) {
      m.fn = i;
    } else if (name == "ADR") {
      choose_preferred(m.adr, properties, i, card.did_not_fit);
    } else if (name == "TEL") {
      choose_preferred(m.tel, properties, i, card.did_not_fit);
    } else if (name == "EMAIL") {
      choose_preferred(m.email, properties, i, card.did_not_fit);
    } else {
      ++card.did_not_fit;
    }
  }
  contacts::Contact& c = card.contact;
  if (m.n != VcardMapping::none) {
    const auto parts = split_components(properties[m.n].value);
    c[Field::last_name] = component(parts, 0);
    c[Field::first_name] = component(parts, 1);
    card.did_not_fit += count_non_empty_from(parts, 2);
  } else if (m.fn != VcardMapping::none) {
    split_formatted_name(unescape(properties[m.fn].value), c[Field::first_name],
                         c[Field::last_name]);
  }
  if (m.adr != VcardMapping::none) {
    const auto parts = split_components(properties[m.adr].value);
    c[Field::street] = component(parts, 2);
    c[Field::city] = component(parts, 3);
    c[Field::state] = component(parts, 4);
    c[Field::zip_code] = component(parts, 5);
    card.did_not_fit += count_non_empty(parts, {0, 1}) + count_non_empty_from(parts, 6);
  }
  if (m.tel != VcardMapping::none) {
    c[Field::phone] = without_scheme(properties[m.tel], "tel:");
  }
  if (m.email != VcardMapping::none) {
    c[Field::email] = without_scheme(properties[m.email], "mailto:");
  }
}

void fail(Reader& reader, size_t line, std::string reason) {
  reader.result.error = InputError{line, std::move(reason)};
}

// One content line inside a card: a property, or the END that closes the card.
void take_card_line(Reader& reader, ContentLine& line, size_t line_number, size_t begin) {
  VcardCard& card = *reader.card;
  const std::string name = upper(line.name);
  if (name == "BEGIN") return fail(reader, line_number, "BEGIN inside a card");
  if (name == "END") {
    if (!equal_ignoring_case(line.value, "VCARD")) {
      return fail(reader, line_number, "END:" + std::string(line.value) + " inside a card");
    }
    card.end_line_begin = begin;
    card.end = reader.pos;
    map_card(card);
    reader.result.cards.push_back(std::move(card));
    reader.card.reset();
    return;
  }
  const bool quoted_printable = has_param_value(line.params, "ENCODING", "QUOTED-PRINTABLE");
  if (quoted_printable) {
    join_soft_line_breaks(reader);
    line = {};
    parse_content_line(reader.logical, line);
  }
  const bool base64_lines = card.version != "3.0" && card.version != "4.0" &&
                            (has_param_value(line.params, "ENCODING", "BASE64") ||
                             has_param_value(line.params, "ENCODING", "B"));
  if (base64_lines) {
    join_base64_lines(reader);
    line = {};
    parse_content_line(reader.logical, line);
  }
  VcardProperty property;
  property.group = line.group;
  property.name = name;
  property.line = line_number;
  property.begin = begin;
  property.end = reader.pos;
  if (auto error = decode_value(line, quoted_printable, reader.legacy, property.value)) {
    return fail(reader, line_number, *error);
  }
  if (base64_lines) std::erase_if(property.value, is_blank);
  for (VcardParam& param : line.params) {
    if (param.name == "CHARSET" || (quoted_printable && param.name == "ENCODING")) continue;
    property.params.push_back(std::move(param));
  }
  if (name == "VERSION") {
    if (property.value != "2.1" && property.value != "3.0" && property.value != "4.0") {
      return fail(reader, line_number, "unsupported vCard version \"" + property.value + "\"");
    }
    card.version = property.value;
  }
  card.properties.push_back(std::move(property));
}

void take_line(Reader& reader, size_t line_number, size_t begin) {
  ContentLine line;
  if (auto error = parse_content_line(reader.logical, line)) {
    return fail(reader, line_number, *error);
  }
  if (reader.card) return take_card_line(reader, line, line_number, begin);
  const std::string name = upper(line.name);
  if (name == "BEGIN" && equal_ignoring_case(line.value, "VCARD") && line.group.empty()) {
    reader.card.emplace();
    reader.card->line = line_number;
    reader.card->begin = begin;
  } else if (name == "END") {
    fail(reader, line_number, "END without BEGIN");
  } else {
    fail(reader, line_number, "a content line outside BEGIN:VCARD and END:VCARD");
  }
}

}  // namespace

void split_formatted_name(std::string_view formatted, std::string& first, std::string& last) {
  const std::string_view name = trim(formatted);
  const size_t blank = name.find_last_of(" \t");
  if (blank == std::string_view::npos) {
    first = name;
    last.clear();
  } else {
    first = trim(name.substr(0, blank));
    last = name.substr(blank + 1);
  }
}

VcardReadResult read_vcards(std::string_view text, Encoding legacy) {
  Reader reader;
  reader.input = text;
  reader.legacy = legacy;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") reader.pos = 3;
  while (reader.pos < text.size() && !reader.result.error) {
    const size_t begin = reader.pos;
    if (line_at(text, reader.pos).text.empty()) {
      reader.pos = line_at(text, reader.pos).next;
      ++reader.line_number;
      continue;
    }
    read_logical_line(reader);
    take_line(reader, reader.line_number - reader.joins.size(), begin);
  }
  if (!reader.result.error && reader.card) {
    fail(reader, reader.card->line, "BEGIN:VCARD without END:VCARD");
  }
  if (reader.result.error) reader.result.cards.clear();
  return std::move(reader.result);
}

}  // namespace nw::interchange
