/*
 * Splits the netrc text into a flat list of words, settling quotes, escapes and macro bodies on
 * the way, then walks that list entry by entry for the login that fits host and user.
 */
#include "platform/netrc.h"

#include <cctype>
#include <vector>

namespace nw::platform {

namespace {

bool is_space(char c) {
  return std::isspace(static_cast<unsigned char>(c)) != 0;
}

bool same_host(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    if (std::tolower(static_cast<unsigned char>(a[k])) !=
        std::tolower(static_cast<unsigned char>(b[k]))) {
      return false;
    }
  }
  return true;
}

// The words of the text; a macro definition ("macdef NAME" up to an empty line) is left out.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  size_t at = 0;
  while (at < text.size()) {
    if (is_space(text[at])) {
      ++at;
      continue;
    }
    std::string word;
    if (text[at] == '"') {
      for (++at; at < text.size() && text[at] != '"'; ++at) {
        if (text[at] == '\\' && at + 1 < text.size()) ++at;
        word += text[at];
      }
      // Without a closing quote this leaves at one past the end, which the outer loop's test still
      // stops on.
      ++at;  // the closing quote
    } else {
      while (at < text.size() && !is_space(text[at])) word += text[at++];
    }
    if (word == "macdef") {
      const size_t end = text.find("\n\n", at);
      at = end == std::string_view::npos ? text.size() : end + 2;
      continue;
    }
    words.push_back(std::move(word));
  }
  return words;
}

}  // namespace

std::optional<NetrcLogin> netrc_login(std::string_view text, std::string_view host,
                                      std::string_view user) {
  const std::vector<std::string> words = words_of(text);
  std::optional<NetrcLogin> fallback;
  // Each entry from its "machine" or "default" word to the next one.
  for (size_t k = 0; k < words.size();) {
    const bool is_default = words[k] == "default";
    if (!is_default && words[k] != "machine") {
      ++k;
      continue;
    }
    const bool matches = is_default || (k + 1 < words.size() && same_host(words[k + 1], host));
    k += is_default ? 1 : 2;
    NetrcLogin login;
    // Keyword and value are stepped over together, so a password that reads "machine" is taken as
    // a value and does not end the entry.
    for (; k < words.size() && words[k] != "machine" && words[k] != "default"; k += 2) {
      if (k + 1 >= words.size()) break;
      if (words[k] == "login") login.login = words[k + 1];
      if (words[k] == "password") login.password = words[k + 1];
    }
    // An entry without a login fits any user; for user "ann", one with login "bob" is passed over
    // and the search goes on.
    if (!matches || (!user.empty() && !login.login.empty() && login.login != user)) continue;
    if (!is_default) return login;
    // Kept back rather than returned, as a later machine entry still wins over it.
    if (!fallback) fallback = login;
  }
  return fallback;
}

}  // namespace nw::platform
