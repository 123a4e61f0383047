/*
 * Splits and joins URLs as plain text, by looking for "://" and slashes. origin_of and resolve
 * both cut at path_start, while member_name decodes a name and passes it through encoded_name, so
 * that names can be compared as strings.
 */
#include "carddav/url.h"

#include <cctype>

#include "contact/text_codes.h"

namespace nw::carddav {

namespace {

using contact::hex_value;

bool unreserved(unsigned char c) {
  return std::isalnum(c) != 0 || c == '-' || c == '.' || c == '_' || c == '~' || c == '@';
}

// A "%" without two hex digits after it is kept as it stands. "%7e" gives 7 * 16 + 14 = 126, which
// is "~".
std::string decoded(const std::string& text) {
  std::string out;
  for (size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '%' && k + 2 < text.size() && hex_value(text[k + 1]) >= 0 &&
        hex_value(text[k + 2]) >= 0) {
      out += static_cast<char>(hex_value(text[k + 1]) * 16 + hex_value(text[k + 2]));
      k += 2;
    } else {
      out += text[k];
    }
  }
  return out;
}

// Where the path starts in a whole URL (the "/" after the host), or the URL's size.
size_t path_start(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return 0;
  const size_t slash = url.find('/', scheme + 3);
  return slash == std::string::npos ? url.size() : slash;
}

}  // namespace

std::string origin_of(const std::string& url) {
  const size_t scheme = url.find("://");
  if (scheme == std::string::npos) return {};
  std::string origin = url.substr(0, path_start(url));
  for (char& c : origin) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (!origin.starts_with("http://") && !origin.starts_with("https://")) return {};
  // Nothing follows the "://", so there is no host.
  if (origin.size() == scheme + 3) return {};
  // The port a scheme has anyway is the same server.
  if (origin.starts_with("http://") && origin.ends_with(":80")) origin.resize(origin.size() - 3);
  if (origin.starts_with("https://") && origin.ends_with(":443")) origin.resize(origin.size() - 4);
  return origin;
}

std::string resolve(const std::string& base, const std::string& href) {
  if (href.find("://") != std::string::npos) return href;
  const std::string root = base.substr(0, path_start(base));
  if (href.starts_with("/")) return root + href;
  std::string folder = base.substr(0, base.rfind('/') + 1);
  if (folder.size() <= root.size()) folder = root + "/";
  return folder + href;
}

std::string as_folder(const std::string& url) {
  return url.ends_with("/") ? url : url + "/";
}

std::string member_name(const std::string& href) {
  if (href.empty() || href.back() == '/') return {};
  return encoded_name(decoded(href.substr(href.rfind('/') + 1)));
}

std::string encoded_name(const std::string& name) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (unreserved(byte)) {
      out += c;
    } else {
      // The high four bits come first: a space is 32, giving digits 2 and 0, so "%20".
      out += '%';
      out += digits[byte >> 4];
      out += digits[byte & 15];
    }
  }
  return out;
}

}  // namespace nw::carddav
