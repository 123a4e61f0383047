// URLs as the CardDAV sync meets them: the server's origin, hrefs made whole against the URL
// they came from, and a card's file name (the last segment of its href) in one spelling.
#pragma once

#include <string>

namespace nw::carddav {

// "scheme://host[:port]" of an http or https URL, the scheme and host in lower case; empty when
// the text is no such URL.
std::string origin_of(const std::string& url);
// The href (a whole URL, an absolute path or a relative one) as a whole URL against `base`.
std::string resolve(const std::string& base, const std::string& href);
// The URL with a "/" at the end of its path.
std::string as_folder(const std::string& url);
// The last segment of a member's href, decoded and encoded again so that every spelling of one
// name is the same text ("%7e" and "~" alike); empty for a collection's own href.
std::string member_name(const std::string& href);
// A name for a new member, encoded for a URL (every byte but letters, digits and "-._~@").
std::string encoded_name(const std::string& name);

}  // namespace nw::carddav
