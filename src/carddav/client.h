// The CardDAV conversation with one server: discovery of its address books, the listing of a
// collection (its changes since a sync token, or all its members with their ETags), cards
// fetched in batches, and cards sent and removed under their ETags.
//
// Guarantees:
// - Redirects are followed only to the same server (scheme, host and port), at most 5 in a row;
//   one elsewhere is refused with its target named.
// - Every failure comes back as one line naming the URL and the server's status and words (or
//   why there was no answer), never the password.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "carddav/multistatus.h"
#include "carddav/plan.h"
#include "platform/http.h"

namespace nw::carddav {

// What an account says to reach its address book; the command line fills it from its options.
struct Account {
  std::string url;               // the server's address or a collection's URL
  std::string user;              // empty: the user (and password) of ~/.netrc for the host
  std::string password_command;  // run for the password; empty: ~/.netrc
  bool insecure = false;         // accept any certificate (named with --insecure alone)
  int timeout_seconds = platform::default_http_timeout_seconds;  // the server's longest silence
};

struct AddressBook {
  std::string url;
  std::string name;  // its display name; may be empty
};

struct Listing {
  std::vector<ServerCard> changed;   // members changed or new (all of them when `whole`)
  std::vector<std::string> removed;  // members gone since the token
  std::string token;                 // the new sync token; empty: the server keeps none
  bool whole = false;                // every member is in `changed`
};

struct Fetched {
  std::string etag;
  std::string bytes;
};

// The outcome of sending or removing one card.
struct Sent {
  long status = 0;
  std::string etag;   // the new ETag, when the server gave one
  std::string error;  // why it was refused, as one line; empty: taken
};

class Client {
 public:
  explicit Client(const platform::HttpAccount& account) : http_(account) {}

  // The address books at the URL: the URL itself when it is one, else those of the current
  // user's home set, found from the URL or from its server's /.well-known/carddav.
  std::optional<std::vector<AddressBook>> address_books(const std::string& url, std::string* error);
  // The changes since the token, or every member when the token is empty, was refused by the
  // server, or the server has no sync-collection.
  std::optional<Listing> listing(const std::string& collection, const std::string& token,
                                 std::string* error);
  // The named members' cards, asked for in batches; a member the server no longer has is
  // absent from the result.
  std::optional<std::map<std::string, Fetched>> fetch(const std::string& collection,
                                                      const std::vector<std::string>& names,
                                                      std::string* error);
  Sent put(const std::string& collection, const Upload& upload);
  Sent remove(const std::string& collection, const Removal& removal);

 private:
  // The request sent, following redirects within the server; *url becomes where it ended.
  platform::HttpResponse send(platform::HttpRequest request, std::string* url);
  // The answer's responses, each handed to on_item as it is read (the body is never held
  // whole), and its sync token in *token (when not null); false with *error on any failure,
  // after which what on_item took is to be dropped.
  bool ask_each(const std::string& method, std::string* url, const std::string& depth,
                const std::string& body, const std::function<void(DavItem&&)>& on_item,
                std::string* token, std::string* error);
  std::optional<Multistatus> ask(const std::string& method, std::string* url,
                                 const std::string& depth, const std::string& body,
                                 std::string* error);
  std::optional<Listing> whole_listing(const std::string& collection, std::string* error);

  platform::HttpClient http_;
};

// One line for an answer that is not the one wanted: its status, the server's words.
std::string failure_line(const std::string& url, const platform::HttpResponse& response);

}  // namespace nw::carddav
