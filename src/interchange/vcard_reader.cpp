// Reading vCards (see vcard_reader.h): physical lines, content lines, cards, then the mapping
// of each card onto a contact.
#include "interchange/vcard_reader.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <string>
#include <utility>

#include "contact/card.h"
#include "interchange/vcard_text.h"
#include "interchange/vcard_writer.h"

namespace nw::interchange {

using namespace std::string_view_literals;
namespace {

using contacts::Field;

struct Line {
  std::string_view text;  // without its line end
  size_t next;            // where the following line starts
};

// The first CR or LF at or after pos; npos when there is none. Two searches for one byte each
// (the LF, then a CR before it), which scan many bytes at a time, where a search for either of
// two bytes would test every byte against both.
size_t line_end_at(std::string_view input, size_t pos) {
  const char* const start = input.data() + pos;
  const size_t rest = input.size() - pos;
  const auto* lf = static_cast<const char*>(std::memchr(start, '\n', rest));
  const size_t before_lf = lf == nullptr ? rest : static_cast<size_t>(lf - start);
  const auto* cr = static_cast<const char*>(std::memchr(start, '\r', before_lf));
  if (cr != nullptr) return pos + static_cast<size_t>(cr - start);
  return lf == nullptr ? std::string_view::npos : pos + before_lf;
}

// A line ends at LF, CR LF, CR CR LF or a CR alone.
Line line_at(std::string_view input, size_t pos) {
  const size_t eol = line_end_at(input, pos);
  if (eol == std::string_view::npos) return {input.substr(pos), input.size()};
  size_t next = eol + 1;
  if (input[eol] == '\r') {
    if (input.substr(next, 1) == "\n") {
      next += 1;
    } else if (input.substr(next, 2) == "\r\n") {
      next += 2;
    }
  }
  return {input.substr(pos, eol - pos), next};
}

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

// Property and group names: any printable character but those that delimit them.
bool is_name_char(char c) {
  const auto byte = static_cast<unsigned char>(c);
  if (byte <= 0x20 || byte == 0x7F) return false;
  return c != ';' && c != ':' && c != '.' && c != ',' && c != '=' && c != '"';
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
  if (key == "QUOTED-PRINTABLE"sv || key == "BASE64"sv || key == "8BIT"sv || key == "7BIT"sv) {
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
  // The reason is made only when it is given: most lines have their colon.
  constexpr std::string_view without_colon = "a content line without a colon";
  if (line.find(':') == std::string_view::npos) return std::string(without_colon);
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
    if (i >= line.size()) return std::string(without_colon);
  }
  if (line[i] != ':') return std::string(without_colon);
  out.value = line.substr(i + 1);
  return std::nullopt;
}

// The value as UTF-8: quoted-printable decoded, the charset applied; returns an error reason.
// `unknown_charset` names a charset neither the reader nor the converter knows.
std::optional<std::string> decode_value(const ContentLine& line, bool quoted_printable,
                                        const VcardReadOptions& options, std::string& out,
                                        std::string& unknown_charset) {
  std::string decoded;
  std::string_view bytes = line.value;
  if (quoted_printable) {
    if (!decode_quoted_printable(line.value, decoded)) return "a bad quoted-printable sequence";
    bytes = decoded;
  }
  for (const VcardParam& param : line.params) {
    if (param.name != "CHARSET"sv || param.values.empty()) continue;
    const std::string& name = param.values.front();
    if (equal_ignoring_case(name, "us-ascii") || equal_ignoring_case(name, "ascii")) break;
    const EncodingChoice choice = encoding_named(name);
    if (choice.encoding && *choice.encoding != Encoding::utf8) {
      append_decoded(out, bytes, *choice.encoding);
      return std::nullopt;
    }
    if (choice.encoding) break;
    if (options.convert != nullptr && options.convert(name, bytes, out)) return std::nullopt;
    unknown_charset = name;
    break;
  }
  append_as_utf8(out, bytes, options.legacy);
  return std::nullopt;
}

// What the notes held when the open card began, so that a card read again from its start (in
// the next piece) is noted once.
struct NotesMark {
  size_t skipped_lines = 0;
  size_t unknown_charsets = 0;
  size_t removed_controls = 0;
};

// The card being read and where the reader stands.
struct Reader {
  std::string_view input;
  VcardReadOptions options;
  bool more_follows = false;  // the input goes on after `input`: a line at its end may not be whole
  bool starved = false;       // stopped at a line that may go on in the next piece
  size_t pos = 0;
  size_t line_number = 0;
  NotesMark card_mark;
  std::string logical;        // the current content line, unfolded
  std::vector<size_t> joins;  // offsets in `logical` where a physical line was joined
  std::optional<VcardCard> card;
  size_t nested = 0;  // the depth of cards nested in the current one's AGENT
  size_t cards_read = 0;
  // The last card's list of properties, emptied: the next card fills it, so that a card's
  // properties are not given room of their own one growth at a time.
  std::vector<VcardProperty> spare_properties;
  VcardReadNotes* notes = nullptr;
  const VcardTaker* take = nullptr;
};

bool keeps_fold_blank(const Reader& reader) {
  return reader.card && reader.card->version == "2.1"sv;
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

bool ends_with_single_backslash(std::string_view text) {
  size_t count = 0;
  while (count < text.size() && text[text.size() - 1 - count] == '\\') ++count;
  return count % 2 == 1;
}

// vCard 2.1 as Android writes a multi-line address: a line ending in a single '\' goes on in
// the next physical line when that one is not a content line of its own. The line break is
// kept, escaped.
void join_backslash_lines(Reader& reader) {
  if (!keeps_fold_blank(reader)) return;
  while (ends_with_single_backslash(reader.logical) && reader.pos < reader.input.size()) {
    const Line next = line_at(reader.input, reader.pos);
    ContentLine parsed;
    if (next.text.empty() || !parse_content_line(next.text, parsed)) return;
    ++reader.line_number;
    reader.logical += 'n';  // the '\' it ends with and this make an escaped line break
    reader.logical.append(next.text);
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

void left_out(VcardCard& card, size_t index, std::string what) {
  card.left_out.push_back({card.properties[index].line, std::move(what)});
}

void choose_preferred(VcardCard& card, size_t& chosen, size_t index) {
  if (chosen == VcardMapping::none) {
    chosen = index;
    return;
  }
  const auto& properties = card.properties;
  if (preference(properties[index]) < preference(properties[chosen])) std::swap(chosen, index);
  left_out(card, index, "a second " + properties[index].name);
}

void left_out_parts(VcardCard& card, size_t index, const std::vector<std::string_view>& parts,
                    std::initializer_list<size_t> at, size_t from) {
  const std::string what = "a part of " + card.properties[index].name;
  for (size_t i = 0; i < parts.size(); ++i) {
    const bool listed = std::find(at.begin(), at.end(), i) != at.end();
    if ((listed || i >= from) && !parts[i].empty()) left_out(card, index, what);
  }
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

// Where a card without a usable N takes its names from, in order.
struct NameSources {
  size_t nickname = VcardMapping::none;
  size_t org = VcardMapping::none;
};

void map_properties(VcardCard& card, NameSources& sources) {
  VcardMapping& m = card.mapping;
  const auto& properties = card.properties;
  for (size_t i = 0; i < properties.size(); ++i) {
    const VcardProperty& p = properties[i];
    const std::string& name = p.name;
    if (name == "VERSION"sv || name == "PRODID"sv || name == "REV"sv) continue;
    if (name == "KIND"sv && equal_ignoring_case(p.value, "individual")) continue;
    if (name == "UID"sv && card.uid.empty()) {
      card.uid = unescape(p.value);
    } else if (name == "N"sv && m.n == VcardMapping::none) {
      m.n = i;
    } else if (name == "FN"sv && m.fn == VcardMapping::none) {
      m.fn = i;
    } else if (name == "ADR"sv || name == "TEL"sv || name == "EMAIL"sv) {
      choose_preferred(card, name == "ADR"sv ? m.adr : name == "TEL"sv ? m.tel : m.email, i);
    } else if (name == "NICKNAME"sv && sources.nickname == VcardMapping::none) {
      sources.nickname = i;
    } else if (name == "ORG"sv && sources.org == VcardMapping::none) {
      sources.org = i;
    } else {
      left_out(card, i, name);
    }
  }
}

// The first of a list value's values (NICKNAME's), split at a ',' not escaped, unescaped.
std::string first_list_value(std::string_view value) {
  size_t end = 0;
  while (end < value.size() && value[end] != ',') end += value[end] == '\\' ? 2 : 1;
  return unescape(value.substr(0, std::min(end, value.size())));
}

// True when the card is a company's by the naming rule (contact::is_company), which looks at its
// KIND, X-ABShowAs, N and ORG alone.
bool is_company_card(const VcardCard& card) {
  std::vector<contact::Property> telling;
  for (const VcardProperty& p : card.properties) {
    if (p.name == "KIND"sv || p.name == "X-ABSHOWAS"sv || p.name == "N"sv || p.name == "ORG"sv) {
      telling.push_back(contact::Property{{}, p.name, {}, p.value});
    }
  }
  return contact::is_company(telling);
}

// The names by the first source that gives one (see vcard_reader.h); the sources not used are
// left out.
void map_names(VcardCard& card, const NameSources& sources) {
  const VcardMapping& m = card.mapping;
  const auto& properties = card.properties;
  contacts::Contact& c = card.contact;
  const auto has_name = [&] {
    return !c[Field::first_name].empty() || !c[Field::last_name].empty();
  };
  const std::vector<std::string_view> n_parts = m.n == VcardMapping::none
                                                    ? std::vector<std::string_view>()
                                                    : split_components(properties[m.n].value);
  // The card this program writes for a contact without names: an N without names, and the FN the
  // writer derives from the other fields. Such a card names nobody, also beside an ORG, which
  // would otherwise make it a company's by its empty N.
  if (m.n != VcardMapping::none && component(n_parts, 0).empty() && component(n_parts, 1).empty() &&
      m.fn != VcardMapping::none && unescape(properties[m.fn].value) == formatted_name(c)) {
    left_out_parts(card, m.n, n_parts, {}, 2);
    for (const size_t source : {sources.nickname, sources.org}) {
      if (source != VcardMapping::none) left_out(card, source, properties[source].name);
    }
    return;
  }
  // A company card is one name, its FN (else its ORG), never a first and a last name.
  if (is_company_card(card)) {
    if (m.fn != VcardMapping::none) c[Field::first_name] = trim(unescape(properties[m.fn].value));
    if (!has_name() && sources.org != VcardMapping::none) {
      c[Field::first_name] = trim(component(split_components(properties[sources.org].value), 0));
    }
    if (has_name()) return;
  }
  if (m.n != VcardMapping::none) {
    c[Field::last_name] = component(n_parts, 0);
    c[Field::first_name] = component(n_parts, 1);
    left_out_parts(card, m.n, n_parts, {}, 2);
  }
  if (!has_name() && m.fn != VcardMapping::none) {
    split_formatted_name(unescape(properties[m.fn].value), c[Field::first_name],
                         c[Field::last_name]);
  }
  size_t used = VcardMapping::none;
  if (!has_name() && sources.nickname != VcardMapping::none) {
    split_formatted_name(first_list_value(properties[sources.nickname].value), c[Field::first_name],
                         c[Field::last_name]);
    if (has_name()) used = sources.nickname;
  }
  if (!has_name() && sources.org != VcardMapping::none) {
    c[Field::last_name] = trim(component(split_components(properties[sources.org].value), 0));
    if (has_name()) used = sources.org;
  }
  if (!has_name()) c[Field::last_name] = trim(c[Field::email]);
  if (!has_name()) c[Field::last_name] = trim(c[Field::phone]);
  for (const size_t source : {sources.nickname, sources.org}) {
    if (source != VcardMapping::none && source != used)
      left_out(card, source, properties[source].name);
  }
}

void map_card(VcardCard& card) {
  NameSources sources;
  map_properties(card, sources);
  const VcardMapping& m = card.mapping;
  const auto& properties = card.properties;
  contacts::Contact& c = card.contact;
  if (m.adr != VcardMapping::none) {
    const auto parts = split_components(properties[m.adr].value);
    c[Field::street] = component(parts, 2);
    c[Field::city] = component(parts, 3);
    c[Field::state] = component(parts, 4);
    c[Field::zip_code] = component(parts, 5);
    left_out_parts(card, m.adr, parts, {0, 1}, 6);
  }
  if (m.tel != VcardMapping::none) {
    c[Field::phone] = without_scheme(properties[m.tel], "tel:");
  }
  if (m.email != VcardMapping::none) {
    c[Field::email] = without_scheme(properties[m.email], "mailto:");
  }
  map_names(card, sources);
  std::sort(card.left_out.begin(), card.left_out.end(),
            [](const InputError& a, const InputError& b) { return a.line < b.line; });
  card.did_not_fit = card.left_out.size();
}

// Raw line breaks (which only quoted-printable gives) as LF alone: a written card has one form
// for every line break ("\n"), so this is the form that reads back the same.
void as_line_feeds(std::string& value) {
  if (value.find('\r') == std::string::npos) return;
  std::string out;
  out.reserve(value.size());
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] != '\r') {
      out += value[i];
    } else if (i + 1 >= value.size() || value[i + 1] != '\n') {
      out += '\n';
    }
  }
  value = std::move(out);
}

void skip_line(Reader& reader, size_t line, std::string reason) {
  reader.notes->skipped_lines.push_back({line, std::move(reason)});
}

void finish_card(Reader& reader) {
  map_card(*reader.card);
  ++reader.cards_read;
  (*reader.take)(*reader.card);
  reader.spare_properties = std::move(reader.card->properties);
  reader.spare_properties.clear();
  reader.card.reset();
}

void start_card(Reader& reader, size_t line_number, size_t begin) {
  if (reader.card) {
    reader.notes->unread_cards.push_back({reader.card->line, "BEGIN:VCARD without END:VCARD"});
  }
  reader.card_mark = {reader.notes->skipped_lines.size(), reader.notes->unknown_charsets.size(),
                      reader.notes->removed_controls};
  reader.card.emplace();
  reader.card->properties = std::exchange(reader.spare_properties, {});
  reader.card->line = line_number;
  reader.card->begin = begin;
}

// True when the card's last property opens a card nested in it (vCard 2.1's AGENT).
bool opens_nested_card(const VcardCard& card) {
  if (card.properties.empty() || card.properties.back().name != "AGENT"sv) return false;
  const std::string& value = card.properties.back().value;
  return value.empty() || equal_ignoring_case(value, "BEGIN:VCARD");
}

bool is_vcard_delimiter(const ContentLine& line, std::string_view which) {
  return equal_ignoring_case(line.name, which) && equal_ignoring_case(trim(line.value), "VCARD");
}

// A line inside a card nested in AGENT: it belongs to the AGENT value and is left out with it.
void take_nested_line(Reader& reader, const ContentLine& line) {
  if (is_vcard_delimiter(line, "BEGIN")) ++reader.nested;
  if (is_vcard_delimiter(line, "END")) --reader.nested;
}

// True (and the reader stopped) when what was read comes within two bytes of the end of a piece
// that more input follows: the line may go on there (a fold, a CR that is the start of CR LF or
// CR CR LF), so it is read again with the next piece.
bool starves(Reader& reader) {
  if (reader.more_follows && reader.input.size() - reader.pos < 2) reader.starved = true;
  return reader.starved;
}

// One property of the current card.
void take_property(Reader& reader, ContentLine& line, size_t line_number, size_t begin) {
  VcardCard& card = *reader.card;
  const std::string name = upper(line.name);
  const bool quoted_printable = has_param_value(line.params, "ENCODING", "QUOTED-PRINTABLE");
  if (quoted_printable) {
    join_soft_line_breaks(reader);
    if (starves(reader)) return;
    line = {};
    parse_content_line(reader.logical, line);
  }
  const bool base64_lines = card.version != "3.0"sv && card.version != "4.0"sv &&
                            (has_param_value(line.params, "ENCODING", "BASE64") ||
                             has_param_value(line.params, "ENCODING", "B"));
  if (base64_lines) {
    join_base64_lines(reader);
    if (starves(reader)) return;
    line = {};
    parse_content_line(reader.logical, line);
  }
  VcardProperty property;
  property.group = line.group;
  property.name = name;
  property.line = line_number;
  property.begin = begin;
  property.end = reader.pos;
  std::string unknown_charset;
  if (auto error =
          decode_value(line, quoted_printable, reader.options, property.value, unknown_charset)) {
    return skip_line(reader, line_number, *error);
  }
  if (!unknown_charset.empty()) {
    reader.notes->unknown_charsets.push_back(
        {line_number, "an unknown charset \"" + unknown_charset + "\""});
  }
  if (reader.options.remove_controls) {
    reader.notes->removed_controls += remove_controls(property.value);
    as_line_feeds(property.value);
  }
  if (base64_lines) std::erase_if(property.value, is_blank);
  // The line's parameters are moved whole, less those the decoding has used.
  property.params = std::move(line.params);
  std::erase_if(property.params, [quoted_printable](const VcardParam& param) {
    return param.name == "CHARSET"sv || (quoted_printable && param.name == "ENCODING"sv);
  });
  if (name == "VERSION"sv) {
    if (property.value != "2.1"sv && property.value != "3.0"sv && property.value != "4.0"sv) {
      return skip_line(reader, line_number,
                       "an unsupported vCard version \"" + property.value + "\"");
    }
    card.version = property.value;
  }
  // "AGENT:BEGIN:VCARD": the nested card's first line is on the AGENT line itself.
  if (name == "AGENT"sv && equal_ignoring_case(property.value, "BEGIN:VCARD")) reader.nested = 1;
  card.properties.push_back(std::move(property));
}

void take_line(Reader& reader, size_t line_number, size_t begin) {
  if (reader.logical.starts_with('#')) return;  // a comment
  ContentLine line;
  if (auto error = parse_content_line(reader.logical, line)) {
    return skip_line(reader, line_number, *error);
  }
  if (reader.nested > 0) return take_nested_line(reader, line);
  if (is_vcard_delimiter(line, "BEGIN")) {
    if (reader.card && opens_nested_card(*reader.card)) {
      reader.nested = 1;
      return;
    }
    return start_card(reader, line_number, begin);
  }
  if (!reader.card) {
    return skip_line(reader, line_number,
                     equal_ignoring_case(line.name, "END")
                         ? "END without BEGIN"
                         : "a content line outside BEGIN:VCARD and END:VCARD");
  }
  if (is_vcard_delimiter(line, "END")) {
    reader.card->end_line_begin = begin;
    reader.card->end = reader.pos;
    return finish_card(reader);
  }
  if (equal_ignoring_case(line.name, "END")) {
    return skip_line(reader, line_number, "END:" + std::string(line.value) + " inside a card");
  }
  take_property(reader, line, line_number, begin);
}

// True (and the input refused) when the open card, or else the line that starts at `begin` on
// line `line`, has grown past the limit by `end`.
bool passes_limit(Reader& reader, size_t begin, size_t line, size_t end) {
  const size_t start = reader.card ? reader.card->begin : begin;
  if (end - start <= reader.options.largest) return false;
  reader.notes->too_large =
      reader.card ? InputError{reader.card->line, larger_than("card", reader.options.largest)}
                  : InputError{line, larger_than("line", reader.options.largest)};
  return true;
}

// Reads from the start of the reader's input; the bytes taken in (all of them unless it starved).
size_t read_cards(Reader& reader) {
  VcardReadNotes& notes = *reader.notes;
  const std::string_view text = reader.input;
  reader.line_number = notes.lines;
  if (notes.bytes == 0 && text.substr(0, 3) == "\xEF\xBB\xBF") reader.pos = 3;
  size_t begin = reader.pos;
  size_t lines_before = reader.line_number;
  while (reader.pos < text.size() && !notes.too_large) {
    begin = reader.pos;
    lines_before = reader.line_number;
    const Line physical = line_at(text, reader.pos);
    if (trim(physical.text).empty()) {
      reader.pos = physical.next;
      ++reader.line_number;
      if (passes_limit(reader, begin, reader.line_number, reader.pos) || starves(reader)) break;
      continue;
    }
    read_logical_line(reader);
    const size_t line_number = reader.line_number - reader.joins.size();
    join_backslash_lines(reader);
    if (passes_limit(reader, begin, line_number, reader.pos) || starves(reader)) break;
    take_line(reader, line_number, begin);
    if (reader.starved) break;
  }
  size_t taken = text.size();
  if (reader.starved) {
    // Read again from the open card's start, or from this line's, with the next piece; what
    // was noted since is noted again then.
    if (reader.card) {
      begin = reader.card->begin;
      lines_before = reader.card->line - 1;
      notes.skipped_lines.resize(reader.card_mark.skipped_lines);
      notes.unknown_charsets.resize(reader.card_mark.unknown_charsets);
      notes.removed_controls = reader.card_mark.removed_controls;
    }
    passes_limit(reader, begin, lines_before + 1, text.size());
    taken = begin;
    reader.line_number = lines_before;
    reader.card.reset();
  }
  if (reader.card && !notes.too_large) {
    notes.unread_cards.push_back({reader.card->line, "BEGIN:VCARD without END:VCARD"});
  }
  notes.lines = reader.line_number;
  notes.cards += reader.cards_read;
  notes.bytes += taken;
  return taken;
}

Reader reader_of(std::string_view text, const VcardReadOptions& options, VcardReadNotes& notes,
                 const VcardTaker& take, bool more_follows) {
  Reader reader;
  reader.input = text;
  reader.options = options;
  reader.more_follows = more_follows;
  reader.notes = &notes;
  reader.take = &take;
  return reader;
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

std::optional<InputError> read_vcards_each(std::string_view text, const VcardReadOptions& options,
                                           VcardReadNotes& notes, const VcardTaker& take) {
  if (!notes.too_large) {
    Reader reader = reader_of(text, options, notes, take, false);
    read_cards(reader);
  }
  return error_without_cards(notes);
}

size_t read_vcards_part(std::string_view text, const VcardReadOptions& options,
                        VcardReadNotes& notes, const VcardTaker& take) {
  if (notes.too_large) return 0;
  Reader reader = reader_of(text, options, notes, take, true);
  return read_cards(reader);
}

std::optional<InputError> error_without_cards(const VcardReadNotes& notes) {
  if (notes.too_large) return notes.too_large;
  if (notes.cards > 0) return std::nullopt;
  if (!notes.unread_cards.empty()) return notes.unread_cards.front();
  if (!notes.skipped_lines.empty()) return notes.skipped_lines.front();
  return std::nullopt;
}

VcardReadResult read_vcards(std::string_view text, const VcardReadOptions& options) {
  VcardReadResult result;
  result.error = read_vcards_each(text, options, result.notes, [&](VcardCard& card) {
    result.cards.push_back(std::move(card));
  });
  return result;
}

VcardReadResult read_vcards(std::string_view text, Encoding legacy) {
  VcardReadResult result =
      read_vcards(text, VcardReadOptions{.legacy = legacy, .remove_controls = false});
  std::vector<InputError> problems = result.notes.unread_cards;
  for (const auto* more : {&result.notes.skipped_lines, &result.notes.unknown_charsets}) {
    problems.insert(problems.end(), more->begin(), more->end());
  }
  if (!result.error && problems.empty()) return result;
  if (!result.error) {
    result.error =
        *std::min_element(problems.begin(), problems.end(),
                          [](const InputError& a, const InputError& b) { return a.line < b.line; });
  }
  result.cards.clear();
  return result;
}

}  // namespace nw::interchange
