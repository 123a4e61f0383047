// The XML of the CardDAV exchange: the bodies of the requests sent (PROPFIND, sync-collection,
// addressbook-multiget) and the reading of a server's multistatus answer into what the sync
// uses. Names are matched by namespace and local name, whatever prefixes the server chose.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace nw::carddav {

// One <response> of a multistatus, with the properties its 2xx propstats carry.
struct DavItem {
  std::string href;  // as sent (percent-encoded, a path or a whole URL)
  int status = 0;    // the response's own status (a sync-collection removal: 404); 0: none
  std::string etag;
  bool has_data = false;
  std::string address_data;
  bool collection = false;
  bool address_book = false;
  std::string display_name;
  std::string principal;  // current-user-principal's href
  std::string home_set;   // addressbook-home-set's first href
};

struct Multistatus {
  std::vector<DavItem> items;
  std::string sync_token;
};

// A multistatus answer read as it arrives: each <response> handed on once it is read whole, so
// that a long answer (a listing of every member, a batch of cards) is never held whole.
class MultistatusReader {
 public:
  explicit MultistatusReader(std::function<void(DavItem&&)> on_item);
  ~MultistatusReader();
  MultistatusReader(const MultistatusReader&) = delete;
  MultistatusReader& operator=(const MultistatusReader&) = delete;

  // The next piece of the answer; false with the parser's reason once it is not XML.
  bool feed(std::string_view piece, std::string* error);
  // The end of the answer; false with the reason when it is no whole XML document.
  bool finish(std::string* error);
  // The collection's sync token, once read; empty: none.
  const std::string& sync_token() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The answer read whole; nothing (with the parser's reason in *error) when it is not XML.
std::optional<Multistatus> read_multistatus(const std::string& xml, std::string* error);

// What discovery asks of a URL: its kind, the current user's principal and its home set.
std::string discovery_propfind();
// The members of a collection: their kind, name and ETag.
std::string listing_propfind();
// The changes since `token` (empty: every member) with their ETags.
std::string sync_collection(const std::string& token);
// The cards of these hrefs with their ETags.
std::string multiget(const std::vector<std::string>& hrefs);

}  // namespace nw::carddav
