#include "interchange/mail_message.h"

#include <algorithm>
#include <optional>
#include <unordered_set>

#include "contact/text_codes.h"
#include "interchange/base64.h"

namespace nw::interchange {

namespace {

using contact::hex_value;

char lower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
}

// The header's fields, unfolded: each "Name: value" line with the lines that continue it.
std::vector<std::pair<std::string, std::string>> header_fields(std::string_view message) {
  std::vector<std::pair<std::string, std::string>> fields;
  size_t at = 0;
  while (at < message.size()) {
    size_t end = message.find('\n', at);
    if (end == std::string_view::npos) end = message.size();
    std::string_view line = message.substr(at, end - at);
    at = end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty()) break;  // the end of the header
    if ((line.front() == ' ' || line.front() == '\t') && !fields.empty()) {
      fields.back().second.append(line);
      continue;
    }
    const size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) continue;  // no field (an mbox "From ")
    std::string_view name = line.substr(0, colon);
    while (!name.empty() && (name.back() == ' ' || name.back() == '\t')) name.remove_suffix(1);
    fields.emplace_back(ascii_lowered(name), std::string(line.substr(colon + 1)));
  }
  return fields;
}

// ----- RFC 2047 encoded words -----

std::string q_decoded(std::string_view text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '_') {
      out += ' ';
    } else if (text[k] == '=' && k + 2 < text.size() && hex_value(text[k + 1]) >= 0 &&
               hex_value(text[k + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[k + 1]) * 16 + hex_value(text[k + 2]));
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

// The UTF-8 text of the bytes in a charset: UTF-8 and the legacy encodings the program knows
// itself, any other through the converter; nothing when neither knows it.
std::optional<std::string> charset_as_utf8(std::string_view charset, std::string_view bytes,
                                           CharsetConverter convert) {
  const std::string name = ascii_lowered(charset);
  std::string out;
  if (name == "us-ascii" || name == "utf-8" || name == "utf8") {
    append_as_utf8(out, bytes, Encoding::windows_1252);
    return out;
  }
  if (const std::optional<Encoding> known = encoding_named(name).encoding) {
    append_decoded(out, bytes, *known);
    return out;
  }
  if (convert != nullptr && convert(charset, bytes, out)) return out;
  return std::nullopt;
}

// The text of an encoded word "=?charset?B?...?=" (a language after "*" ignored); nothing when
// the word is no encoded word or its charset is unknown.
std::optional<std::string> encoded_word(std::string_view word, CharsetConverter convert) {
  if (!word.starts_with("=?") || !word.ends_with("?=") || word.size() < 8) return std::nullopt;
  const std::string_view inner = word.substr(2, word.size() - 4);
  const size_t first = inner.find('?');
  if (first == std::string_view::npos || first + 2 >= inner.size() || inner[first + 2] != '?') {
    return std::nullopt;
  }
  std::string_view charset = inner.substr(0, first);
  charset = charset.substr(0, charset.find('*'));
  const char encoding = lower(inner[first + 1]);
  const std::string_view text = inner.substr(first + 3);
  std::optional<std::string> bytes;
  if (encoding == 'b') bytes = base64_decoded(text, Base64Blanks::refused);
  if (encoding == 'q') bytes = q_decoded(text);
  if (!bytes) return std::nullopt;
  return charset_as_utf8(charset, *bytes, convert);
}

// Decodes the encoded words among the blank-separated words of a phrase; the blanks between
// two encoded words go, all others become one space. Control characters are removed from each
// word, and a word of nothing else goes with the blank before it.
std::string decoded_phrase(const std::vector<std::string>& words, CharsetConverter convert) {
  std::string out;
  bool last_encoded = false;
  for (const std::string& word : words) {
    const std::optional<std::string> decoded = encoded_word(word, convert);
    std::string text = decoded ? *decoded : to_utf8(word);
    remove_controls(text);
    for (char& c : text) {
      if (c == '\t' || c == '\n' || c == '\r') c = ' ';
    }
    if (text.empty()) continue;
    if (!out.empty() && !(decoded && last_encoded)) out += ' ';
    out += text;
    last_encoded = decoded.has_value();
  }
  return out;
}

// ----- RFC 5322 address lists -----

enum class TokenKind { word, quoted, comment, special };

struct Token {
  TokenKind kind;
  std::string text;  // a word, a quoted string's or a comment's content (unescaped), a special
};

std::vector<Token> tokens_of(std::string_view text) {
  std::vector<Token> tokens;
  size_t at = 0;
  while (at < text.size()) {
    const char c = text[at];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
      ++at;
    } else if (c == '"' || c == '(') {
      // A quoted string, or a comment (which nests).
      std::string content;
      int depth = 1;
      ++at;
      while (at < text.size() && depth > 0) {
        const char d = text[at++];
        if (d == '\\' && at < text.size()) {
          content += text[at++];
        } else if (c == '"' && d == '"') {
          depth = 0;
        } else if (c == '(' && d == '(') {
          ++depth;
          content += d;
        } else if (c == '(' && d == ')') {
          if (--depth > 0) content += d;
        } else {
          content += d;
        }
      }
      tokens.push_back({c == '"' ? TokenKind::quoted : TokenKind::comment, content});
    } else if (c == '<' || c == '>' || c == ',' || c == ':' || c == ';' || c == '@') {
      tokens.push_back({TokenKind::special, std::string(1, c)});
      ++at;
    } else {
      const size_t start = at;
      while (at < text.size() &&
             std::string_view(" \t\r\n\"(<>,:;@").find(text[at]) == std::string_view::npos) {
        ++at;
      }
      tokens.push_back({TokenKind::word, std::string(text.substr(start, at - start))});
    }
  }
  return tokens;
}

// True for "local@domain" with both parts there, the domain one run of letters, digits and
// punctuation (a literal "[...]" too) and the local part one word or one quoted string: what is
// left of a quote or bracket that was never closed is no address.
bool is_address(std::string_view address) {
  const size_t at = address.rfind('@');
  if (at == std::string_view::npos || at == 0 || at + 1 == address.size()) return false;
  const std::string_view local = address.substr(0, at);
  const std::string_view domain = address.substr(at + 1);
  const auto plain = [](std::string_view text, std::string_view refused) {
    for (const char c : text) {
      if (static_cast<unsigned char>(c) <= ' ' || refused.find(c) != std::string_view::npos) {
        return false;
      }
    }
    return true;
  };
  if (!plain(domain, "\"<>(),;:@\\")) return false;
  if (local.size() >= 2 && local.front() == '"' && local.back() == '"') return true;
  return plain(local, "\"<>(),;:@[]\\");
}

// A quoted string's content as an address holds it: in quotes, with its quotes and
// backslashes escaped again, so that the address is the one written.
std::string quoted(std::string_view content) {
  std::string out = "\"";
  for (const char c : content) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out + "\"";
}

// Reads one address list into *out.
class ListReader {
 public:
  ListReader(CharsetConverter convert, std::vector<Mailbox>* out) : convert_(convert), out_(out) {}

  void read(std::string_view text) {
    for (const Token& token : tokens_of(text)) take(token);
    end_item();
  }

 private:
  void take(const Token& token) {
    if (in_angle_) {
      if (token.kind == TokenKind::special && token.text == ">") {
        in_angle_ = false;
      } else if (token.kind != TokenKind::comment) {
        angle_ += token.kind == TokenKind::quoted ? quoted(token.text) : token.text;
      }
      return;
    }
    if (token.kind == TokenKind::comment) {
      comment_ = token.text;
      return;
    }
    if (token.kind == TokenKind::special) {
      if (token.text == "<") {
        in_angle_ = true;
        has_angle_ = true;
      } else if (token.text == "," || token.text == ";") {  // a mailbox's end, or a group's
        end_item();
      } else if (token.text == ":") {
        // A group's name: not a person; its members follow.
        phrase_.clear();
        spec_.clear();
      } else if (token.text == "@") {  // of a bare address
        spec_ += token.text;
        phrase_.push_back(token.text);
      }  // a ">" without its "<" is passed over
      return;
    }
    phrase_.push_back(token.kind == TokenKind::quoted ? quoted_marker_ + token.text : token.text);
    spec_ += token.kind == TokenKind::quoted ? quoted(token.text) : token.text;
  }

  void end_item() {
    Mailbox mailbox;
    if (has_angle_) {
      mailbox.address = angle_;
      std::vector<std::string> words;
      for (const std::string& word : phrase_) {
        words.push_back(word.starts_with(quoted_marker_) ? word.substr(1) : word);
      }
      mailbox.name = decoded_phrase(words, convert_);
    } else {
      bare_mailbox(mailbox);
    }
    if (mailbox.name.empty() && !comment_.empty()) {
      mailbox.name = decoded_phrase(split_blanks(comment_), convert_);
    }
    if (is_address(mailbox.address)) out_->push_back(std::move(mailbox));
    phrase_.clear();
    spec_.clear();
    angle_.clear();
    comment_.clear();
    has_angle_ = false;
    in_angle_ = false;
  }

  // A mailbox without angle brackets: "local@domain", or with words beside it (a name whose
  // brackets were left out, "Ann Lee ann@x"), the word before its "@" and the one after it
  // are the address and the other words the name. An item of several "@" stays as written.
  void bare_mailbox(Mailbox& mailbox) const {
    const auto at = std::find(phrase_.begin(), phrase_.end(), "@");
    const bool beside = at != phrase_.begin() && at != phrase_.end() && at + 1 != phrase_.end();
    if (phrase_.size() <= 3 || !beside || std::count(phrase_.begin(), phrase_.end(), "@") > 1) {
      mailbox.address = spec_;
      return;
    }
    const std::string& local = *(at - 1);
    mailbox.address = local.starts_with(quoted_marker_) ? quoted(local.substr(1)) : local;
    mailbox.address += "@" + *(at + 1);
    std::vector<std::string> words;
    for (auto word = phrase_.begin(); word != phrase_.end(); ++word) {
      if (word >= at - 1 && word <= at + 1) continue;
      words.push_back(word->starts_with(quoted_marker_) ? word->substr(1) : *word);
    }
    mailbox.name = decoded_phrase(words, convert_);
  }

  static std::vector<std::string> split_blanks(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + " ") {
      if (c == ' ' || c == '\t') {
        if (!word.empty()) words.push_back(std::move(word));
        word.clear();
      } else {
        word += c;
      }
    }
    return words;
  }

  // Marks a phrase word that was a quoted string (its first byte, never one of a word's).
  static constexpr const char* quoted_marker_ = "\"";

  CharsetConverter convert_;
  std::vector<Mailbox>* out_;
  std::vector<std::string> phrase_;
  std::string spec_;
  std::string angle_;
  std::string comment_;
  bool has_angle_ = false;
  bool in_angle_ = false;
};

}  // namespace

MessagePeople message_people(std::string_view message, bool also_recipients,
                             CharsetConverter convert) {
  MessagePeople people;
  const std::vector<std::pair<std::string, std::string>> fields = header_fields(message);
  people.has_header = !fields.empty();
  std::vector<Mailbox> found;
  for (const char* wanted : {"from", "to", "cc"}) {
    if (!also_recipients && std::string_view(wanted) != "from") break;
    for (const auto& [name, value] : fields) {
      if (name == wanted) ListReader(convert, &found).read(value);
    }
  }
  std::unordered_set<std::string> seen;
  for (Mailbox& mailbox : found) {
    if (seen.insert(ascii_lowered(mailbox.address)).second)
      people.mailboxes.push_back(std::move(mailbox));
  }
  return people;
}

std::vector<Mailbox> address_list(std::string_view text, CharsetConverter convert) {
  std::vector<Mailbox> found;
  ListReader(convert, &found).read(text);
  return found;
}

std::pair<std::string, std::string> names_of(std::string_view display_name) {
  const auto trimmed = [](std::string_view text) {
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return std::string(text);
  };
  const size_t comma = display_name.find(',');
  if (comma != std::string_view::npos) {
    std::pair<std::string, std::string> names = {trimmed(display_name.substr(comma + 1)),
                                                 trimmed(display_name.substr(0, comma))};
    // A comma with nothing on either side names no last and first name: it is the name.
    if (names.first.empty() && names.second.empty()) return {trimmed(display_name), ""};
    return names;
  }
  const std::string name = trimmed(display_name);
  const size_t blank = name.rfind(' ');
  if (blank == std::string::npos) return {name, ""};
  return {trimmed(std::string_view(name).substr(0, blank)),
          trimmed(std::string_view(name).substr(blank + 1))};
}

}  // namespace nw::interchange
