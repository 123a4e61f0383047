/*
 * Talks CardDAV to one server: finds its address books, lists and fetches cards, and writes or
 * deletes them one at a time. Each request goes through send(), which follows redirects and
 * reports the URL where it ended. Queries go on through ask_each(), which parses the multistatus
 * answer while it arrives and hands out items one by one; ask() gathers them when the answer is
 * small enough to hold. Listings prefer a sync token and fall back to reading all members.
 * Failures come back as an empty optional with *error set, or in Sent::error for writes.
 */
#include "carddav/client.h"

#include <algorithm>
#include <functional>

#include "carddav/url.h"

namespace nw::carddav {

namespace {

constexpr size_t batch_size = 250;  // cards a multiget asks for at once
constexpr int redirects_followed = 5;

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// The first line of a short plain answer: the server's own words on why.
std::string words_of(const std::string& body) {
  // Long bodies and anything with a '<', such as an HTML error page, are ignored, as they would
  // not read well on one line.
  if (body.empty() || body.size() > 500 || body.find('<') != std::string::npos) return {};
  std::string line = body.substr(0, body.find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
  return line;
}

std::string hint_for(long status) {
  switch (status) {
    case 401:
      return " (the user or password was not accepted)";
    case 403:
      return " (the server does not allow it)";
    case 404:
      return " (no such address book or card)";
    case 507:
      return " (the server has no room for it)";
    default:
      return {};
  }
}

// A sync-collection answer that holds only some of the changes says so with a 507 for the
// collection itself: a listing taken from it would miss cards.
bool is_truncation(const DavItem& item) {
  return item.status == 507 && member_name(item.href).empty();
}

std::string xml_header() {
  return "application/xml; charset=utf-8";
}

}  // namespace

std::string failure_line(const std::string& url, const platform::HttpResponse& response) {
  // Status 0 means there was no usable answer, and `error` holds the reason; send() uses the same
  // form for redirects it refuses.
  if (response.status == 0) return url + ": " + response.error;
  std::string line = url + ": " + std::to_string(response.status);
  if (!response.reason.empty()) line += " " + response.reason;
  line += hint_for(response.status);
  const std::string words = words_of(response.body);
  // Some servers repeat the reason phrase as the body; it is then shown once.
  if (!words.empty() && words != response.reason) line += ": " + words;
  return line;
}

// Takes the request by value because it changes the URL on each hop. Method, headers and body are
// sent again unchanged, whichever redirect status came, so a PROPFIND or PUT stays one.
platform::HttpResponse Client::send(platform::HttpRequest request, std::string* url) {
  const std::string origin = origin_of(request.url);
  for (int k = 0;; ++k) {
    platform::HttpResponse response = http_.send(request);
    // A redirect without a location can't be followed and goes back as it is; callers then treat
    // its status as a failure.
    if (!is_redirect(response.status) || response.location.empty()) {
      *url = request.url;
      return response;
    }
    const std::string target = resolve(request.url, response.location);
    // Each target is held against the origin of the first request. k counts the redirects already
    // followed, so with a limit of 5 the sixth one is refused, after six requests.
    if (origin_of(target) != origin || k == redirects_followed) {
      // The status is cleared so that failure_line() prints this error and not the redirect's
      // status.
      response.status = 0;
      response.error = origin_of(target) != origin
                           ? "redirected to another server (" + target + "); not followed"
                           : "redirected more than " + std::to_string(redirects_followed) +
                                 " times; not followed";
      *url = request.url;
      return response;
    }
    request.url = target;
  }
}

// Items reach on_item before the answer is known to be good, so a caller must drop what it
// collected when this returns false. *url is both input and output: after a redirect it holds the
// final address, against which relative hrefs are to be resolved.
bool Client::ask_each(const std::string& method, std::string* url, const std::string& depth,
                      const std::string& body, const std::function<void(DavItem&&)>& on_item,
                      std::string* token, std::string* error) {
  MultistatusReader reader(on_item);
  std::string why;  // the reader's, once the answer is not XML
  platform::HttpRequest request{method, *url, {{"Content-Type", xml_header()}}, body, {}};
  // Returns the reader's verdict on each piece. The lambda refers to local variables, which
  // outlive the send() call that uses it.
  request.take_body = [&reader, &why](std::string_view piece) { return reader.feed(piece, &why); };
  if (!depth.empty()) request.headers.push_back({"Depth", depth});
  const platform::HttpResponse response = send(std::move(request), url);
  // The reader's complaint comes first. finish() is called just for a 207 without a complaint so
  // far, and can still reject the answer at its end.
  if (!why.empty() || (response.status == 207 && !reader.finish(&why))) {
    *error = *url + ": the answer is " + why;
    return false;
  }
  if (response.status != 207) {
    *error = failure_line(*url, response);
    return false;
  }
  if (token != nullptr) *token = reader.sync_token();
  return true;
}

std::optional<Multistatus> Client::ask(const std::string& method, std::string* url,
                                       const std::string& depth, const std::string& body,
                                       std::string* error) {
  Multistatus answer;
  if (!ask_each(
          method, url, depth, body,
          [&answer](DavItem&& item) { answer.items.push_back(std::move(item)); },
          &answer.sync_token, error)) {
    return std::nullopt;
  }
  return answer;
}

// Goes from the start URL to the principal, from there to the home set and on to its members,
// skipping the steps an answer makes needless. A home set without address books gives an empty
// vector, not a failure.
std::optional<std::vector<AddressBook>> Client::address_books(const std::string& start,
                                                              std::string* error) {
  std::string url = start;
  std::optional<Multistatus> found = ask("PROPFIND", &url, "0", discovery_propfind(), error);
  const bool leads_nowhere = !found || found->items.empty() ||
                             (found->items[0].principal.empty() &&
                              found->items[0].home_set.empty() && !found->items[0].address_book);
  // Taken from `start`, as `url` may have moved by a redirect. The well-known address is tried
  // just for a bare server address; a deeper path that leads nowhere is reported as it is.
  const std::string path = start.substr(origin_of(start).size());
  if (leads_nowhere && (path.empty() || path == "/")) {
    // The server's address that is no DAV resource of its own: its well-known address.
    std::string well_known = origin_of(start) + "/.well-known/carddav";
    std::string why;
    std::optional<Multistatus> again =
        ask("PROPFIND", &well_known, "0", discovery_propfind(), &why);
    if (!again || again->items.empty()) {
      // *error still holds the first request's failure, since the second one wrote to `why`.
      if (!found) return std::nullopt;  // the first error says most
      *error = start + ": no address book, principal or home set there, nor at " +
               origin_of(start) + "/.well-known/carddav";
      return std::nullopt;
    }
    url = well_known;
    found = std::move(again);
  } else if (leads_nowhere) {
    if (found) *error = start + ": no address book, principal or home set there";
    return std::nullopt;
  }
  // There is at least one item here: both ways of having none have returned above.
  const DavItem& item = found->items[0];
  if (item.address_book) return std::vector<AddressBook>{{as_folder(url), item.display_name}};
  std::string home = item.home_set.empty() ? std::string() : resolve(url, item.home_set);
  if (home.empty()) {
    std::string principal = resolve(url, item.principal);
    std::optional<Multistatus> of_principal =
        ask("PROPFIND", &principal, "0", discovery_propfind(), error);
    if (!of_principal) return std::nullopt;
    if (of_principal->items.empty() || of_principal->items[0].home_set.empty()) {
      *error = principal + ": the principal names no address-book home set";
      return std::nullopt;
    }
    // Resolved against `principal`, which the request may have changed by a redirect, and not
    // against the URL asked first.
    home = resolve(principal, of_principal->items[0].home_set);
  }
  home = as_folder(home);
  // Depth 1 asks for the home set's direct members along with itself; those that are not address
  // books are left out below.
  std::optional<Multistatus> members = ask("PROPFIND", &home, "1", listing_propfind(), error);
  if (!members) return std::nullopt;
  std::vector<AddressBook> books;
  for (const DavItem& member : members->items) {
    if (member.address_book)
      books.push_back({as_folder(resolve(home, member.href)), member.display_name});
  }
  return books;
}

// Tries a sync-collection report with an empty token first, as that yields every member and a
// token for the next time. The PROPFIND fallback gives no token, so a later listing() with that
// empty token reads everything again.
std::optional<Listing> Client::whole_listing(const std::string& collection, std::string* error) {
  std::string url = collection;
  std::string why;
  Listing all{{}, {}, {}, true};
  bool cut = false;
  const auto take_all = [&all, &cut](DavItem&& item) {
    cut = cut || is_truncation(item);
    const std::string name = member_name(item.href);
    if (!name.empty() && item.status != 404) all.changed.push_back({name, std::move(item.etag)});
  };
  // A failure here is not reported, since `why` is dropped. An answer without a token or cut short
  // is no good either, and what it collected is left behind in `all`.
  if (ask_each("REPORT", &url, "", sync_collection(""), take_all, &all.token, &why) &&
      !all.token.empty() && !cut) {
    return all;
  }
  // No sync-collection here: the members and their ETags.
  url = collection;
  // A fresh listing, so that members from the failed report don't appear twice; the URL was set
  // back too, as a redirect may have changed it.
  Listing members{{}, {}, {}, true};
  const auto take_member = [&members](DavItem&& item) {
    const std::string name = member_name(item.href);
    // An empty name is passed over, and so are collections inside this one, which are not cards.
    if (!name.empty() && !item.collection) members.changed.push_back({name, std::move(item.etag)});
  };
  if (!ask_each("PROPFIND", &url, "1", listing_propfind(), take_member, nullptr, error)) {
    return std::nullopt;
  }
  return members;
}

std::optional<Listing> Client::listing(const std::string& collection, const std::string& token,
                                       std::string* error) {
  if (!token.empty()) {
    std::string url = collection;
    std::string why;
    Listing changes{{}, {}, {}, false};
    bool cut = false;
    const auto take = [&changes, &cut](DavItem&& item) {
      cut = cut || is_truncation(item);
      const std::string name = member_name(item.href);
      // An item without a member name has no card to record, but the truncation check above has
      // already seen it.
      if (name.empty()) return;
      if (item.status == 404) {
        changes.removed.push_back(name);
      } else {
        changes.changed.push_back({name, std::move(item.etag)});
      }
    };
    // The changes count only when complete. Taking the new token after a cut answer would lose the
    // missing changes for good, as the next report would start after them.
    if (ask_each("REPORT", &url, "", sync_collection(token), take, &changes.token, &why) &&
        !changes.token.empty() && !cut) {
      return changes;
    }
    // A token the server no longer knows, no answer to it, or only part of the changes: start
    // again from all members.
  }
  return whole_listing(collection, error);
}

// All or nothing: one failed batch drops the cards of those before it. With 600 names the batches
// are 250, 250 and 100; with none, no request is made and the map is empty.
std::optional<std::map<std::string, Fetched>> Client::fetch(const std::string& collection,
                                                            const std::vector<std::string>& names,
                                                            std::string* error) {
  std::map<std::string, Fetched> cards;
  const std::string path = collection.substr(origin_of(collection).size());
  const auto take = [&cards](DavItem&& item) {
    const std::string name = member_name(item.href);
    // A card must come with its data and with status 200 or 0. Others are passed over silently, so
    // the caller has to compare the result with the names it asked for.
    if (name.empty() || !item.has_data || (item.status != 0 && item.status != 200)) return;
    cards[name] = Fetched{std::move(item.etag), std::move(item.address_data)};
  };
  for (size_t start = 0; start < names.size(); start += batch_size) {
    std::vector<std::string> hrefs;
    for (size_t k = start; k < names.size() && k < start + batch_size; ++k) {
      // Hrefs are the path without scheme and host. The name is appended directly, so the
      // collection URL must end in a slash; put() and remove() need the same.
      hrefs.push_back(path + names[k]);
    }
    // A new copy for each batch, since ask_each() may change it.
    std::string url = collection;
    if (!ask_each("REPORT", &url, "1", multiget(hrefs), take, nullptr, error)) return std::nullopt;
  }
  return cards;
}

Sent Client::put(const std::string& collection, const Upload& upload) {
  platform::HttpRequest request{"PUT",
                                collection + upload.file,
                                {{"Content-Type", "text/vcard; charset=utf-8"}},
                                std::string(upload.bytes),
                                {}};
  // Without an ETag the card is meant to be new, and "*" makes the server refuse if anything is
  // there already. With one, the server replaces the card only while its ETag still matches;
  // otherwise it answers 412, which the caller finds in `status`.
  request.headers.push_back(upload.etag.empty() ? platform::HttpHeader{"If-None-Match", "*"}
                                                : platform::HttpHeader{"If-Match", upload.etag});
  std::string url;
  const platform::HttpResponse response = send(std::move(request), &url);
  Sent sent{response.status, response.etag, {}};
  // Status 0, no answer at all, falls below 200 and so counts as an error too.
  if (response.status < 200 || response.status >= 300) sent.error = failure_line(url, response);
  return sent;
}

Sent Client::remove(const std::string& collection, const Removal& removal) {
  platform::HttpRequest request{"DELETE", collection + removal.file, {}, {}, {}};
  // Without an ETag the delete is unconditional and takes whatever version the server has.
  if (!removal.etag.empty()) request.headers.push_back({"If-Match", removal.etag});
  std::string url;
  const platform::HttpResponse response = send(std::move(request), &url);
  Sent sent{response.status, {}, {}};
  // Gone already is what was wanted.
  if ((response.status < 200 || response.status >= 300) && response.status != 404) {
    sent.error = failure_line(url, response);
  }
  return sent;
}

}  // namespace nw::carddav
