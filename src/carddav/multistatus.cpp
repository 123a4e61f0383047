/*
 * Turns the events of a streaming XML parse into one DavItem per response, and builds the request
 * bodies as strings. The parser's callbacks drive on_start and on_end over one Reader: text
 * gathers between tags, and on_end files it by the element's name and by what is open around it. A
 * propstat's values reach the item at the propstat's end, and the item goes to the caller at the
 * response's end, so items handed on before a failure stay handed on. The pieces go to feed in
 * order and finish comes last, where the root element is checked.
 */
#include "carddav/multistatus.h"

#include <cstdlib>
#include <functional>
#include <string_view>

#include "platform/xml.h"

namespace nw::carddav {

namespace {

constexpr std::string_view dav = "DAV:";
constexpr std::string_view card = "urn:ietf:params:xml:ns:carddav";

// What the reader is inside of, as it goes: the open response, its propstat's properties
// (kept aside until the propstat's status says they are there) and the text of the element.
struct Reader {
  std::string sync_token;
  std::function<void(DavItem&&)> on_item;
  std::vector<std::string> open;  // the names of the open elements, "namespace|local"
  std::string text;
  bool in_response = false;
  DavItem item;
  DavItem props;  // the current propstat's properties
  int propstat_status = 0;
  // How many of the elements the reading looks inside of are open, so that asking costs no
  // walk over the open elements (a deeply nested answer would make that quadratic).
  int open_prop = 0;
  int open_propstat = 0;
  int open_principal = 0;
  int open_home_set = 0;
  std::string root;  // the first element's name, "namespace|local"
};

// Whether a "namespace|local" name is this one.
bool is(std::string_view name, std::string_view space, std::string_view local) {
  // The length is compared first, so the index of the separator is in range. "DAV:|href" is 4 + 1
  // + 4 = 9 characters, with the bar at index 4.
  return name.size() == space.size() + 1 + local.size() && name.starts_with(space) &&
         name[space.size()] == '|' && name.ends_with(local);
}

// The count of open elements of this name, for the names the reading looks inside of.
int* open_count(Reader& reader, std::string_view name) {
  // Both on_start and on_end pick the counter here, so each increment has its decrement, also when
  // elements of one name are nested. Other names give null and are not counted.
  if (is(name, dav, "prop")) return &reader.open_prop;
  if (is(name, dav, "propstat")) return &reader.open_propstat;
  if (is(name, dav, "current-user-principal")) return &reader.open_principal;
  if (is(name, card, "addressbook-home-set")) return &reader.open_home_set;
  return nullptr;
}

// Reads the three characters after the first space: at index 8 in the line below, so substr(9, 3)
// is "404". Without a space, or without digits after it, the result is 0, which on_end does not
// take for a success.
int status_of(std::string_view line) {
  // "HTTP/1.1 404 Not Found"
  const size_t space = line.find(' ');
  if (space == std::string_view::npos) return 0;
  return std::atoi(std::string(line.substr(space + 1, 3)).c_str());
}

// Text of white space alone gives an empty string. For " ab " the first kept index is 1 and the
// last is 2, so the length is 2 - 1 + 1 = 2.
std::string trimmed(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r\n");
  if (start == std::string::npos) return {};
  return text.substr(start, text.find_last_not_of(" \t\r\n") - start + 1);
}

// Runs before the element is pushed, so open.back() is still its parent here. That is how a child
// of resourcetype is recognised.
void on_start(Reader& reader, const std::string& name) {
  const std::string_view element(name);
  reader.text.clear();
  // A name always holds at least the bar, so root is empty for the first element alone.
  if (reader.root.empty()) reader.root = element;
  if (is(element, dav, "response")) {
    reader.in_response = true;
    reader.item = DavItem{};
  } else if (is(element, dav, "propstat")) {
    reader.props = DavItem{};
    // A propstat that never states a status keeps this 0, and its properties are dropped at its
    // end.
    reader.propstat_status = 0;
  } else if (reader.in_response && reader.open_prop > 0 && !reader.open.empty() &&
             is(reader.open.back(), dav, "resourcetype")) {
    // The kind is told by the element being there, not by its text, so it is noted at the start
    // tag. One resource can be both kinds.
    if (is(element, dav, "collection")) reader.props.collection = true;
    if (is(element, card, "addressbook")) reader.props.address_book = true;
  } else if (is(element, card, "address-data")) {
    // Noted apart from the text, so that an empty address-data still counts as data given.
    reader.props.has_data = true;
  }
  reader.open.emplace_back(name);
  if (int* count = open_count(reader, element)) ++*count;
}

void on_end(Reader& reader, const std::string& name) {
  const std::string_view element(name);
  reader.open.pop_back();
  // The closing element leaves the counts before the branches below ask them, so they tell what
  // encloses it.
  if (int* count = open_count(reader, element)) --*count;
  const bool in_propstat = reader.open_propstat > 0;
  if (is(element, dav, "href")) {
    const std::string href = trimmed(reader.text);
    // The enclosing properties are asked first, because their hrefs lie inside a response too and
    // must not be taken for the response's own.
    if (reader.open_principal > 0) {
      reader.props.principal = href;
    } else if (reader.open_home_set > 0) {
      if (reader.props.home_set.empty()) reader.props.home_set = href;
    } else if (reader.in_response && !in_propstat && reader.item.href.empty()) {
      // The first href directly in the response names it; a later one does not replace it.
      reader.item.href = href;
    }
  } else if (is(element, dav, "status")) {
    if (in_propstat) {
      // A status inside a propstat judges its properties alone; outside one, it is the whole
      // response's.
      reader.propstat_status = status_of(trimmed(reader.text));
    } else if (reader.in_response) {
      reader.item.status = status_of(trimmed(reader.text));
    }
  } else if (is(element, dav, "getetag")) {
    reader.props.etag = trimmed(reader.text);
  } else if (is(element, card, "address-data")) {
    // Kept as it came, with its line ends and outer spaces, unlike the trimmed values.
    reader.props.address_data = reader.text;
  } else if (is(element, dav, "displayname")) {
    reader.props.display_name = trimmed(reader.text);
  } else if (is(element, dav, "sync-token") && !reader.in_response) {
    // A property of the same name inside a response is not the answer's token and is passed over.
    reader.sync_token = trimmed(reader.text);
  } else if (is(element, dav, "propstat")) {
    // The status may follow the properties, so the choice waits for the end tag: with 200 they
    // join the item, with 404 they are left behind.
    if (reader.propstat_status >= 200 && reader.propstat_status < 300) {
      DavItem& item = reader.item;
      const DavItem& props = reader.props;
      // Empty values do not overwrite and the flags are joined with "or", so a second successful
      // propstat adds to the first instead of erasing it.
      if (!props.etag.empty()) item.etag = props.etag;
      if (props.has_data) {
        item.has_data = true;
        item.address_data = props.address_data;
      }
      item.collection = item.collection || props.collection;
      item.address_book = item.address_book || props.address_book;
      if (!props.display_name.empty()) item.display_name = props.display_name;
      if (!props.principal.empty()) item.principal = props.principal;
      if (!props.home_set.empty()) item.home_set = props.home_set;
    }
  } else if (is(element, dav, "response")) {
    reader.in_response = false;
    // The item is moved out here; on_start makes a fresh one at the next response.
    reader.on_item(std::move(reader.item));
  }
  // Keeps a child's text out of its parent's: the parent ends up with the text after its last
  // child.
  reader.text.clear();
}

// Covers element text, which is where the request bodies put it. Quotes pass through unchanged, so
// the result is not meant for attribute values.
std::string escaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '&') {
      out += "&amp;";
    } else if (c == '<') {
      out += "&lt;";
    } else if (c == '>') {
      out += "&gt;";
    } else {
      out += c;
    }
  }
  return out;
}

constexpr const char* head = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n";

}  // namespace

// The parser's handlers capture this object's address, so it must not move; the reader holds it by
// pointer. The members the handlers use are declared before xml, and so are made before it and
// destroyed after it.
struct MultistatusReader::State {
  Reader reader;
  std::string name;  // the element's "namespace|local", made again for each
  platform::XmlReader xml;

  explicit State(std::function<void(DavItem&&)> on_item)
      : xml(platform::XmlHandlers{[this](std::string_view space, std::string_view local) {
                                    on_start(reader, joined(space, local));
                                  },
                                  [this](std::string_view space, std::string_view local) {
                                    on_end(reader, joined(space, local));
                                  },
                                  [this](std::string_view text) { reader.text.append(text); }}) {
    reader.on_item = std::move(on_item);
  }

  // Returns a reference to the one shared buffer, good until the next call; on_start copies what
  // it keeps.
  const std::string& joined(std::string_view space, std::string_view local) {
    name.assign(space).append(1, '|').append(local);
    return name;
  }
};

MultistatusReader::MultistatusReader(std::function<void(DavItem&&)> on_item)
    : state_(std::make_unique<State>(std::move(on_item))) {}

// Defined here, where State is complete, as unique_ptr needs that to delete it.
MultistatusReader::~MultistatusReader() = default;

bool MultistatusReader::feed(std::string_view piece, std::string* error) {
  return state_->xml.feed(piece, error);
}

// Another document (an error body, a page) is no answer of an empty collection.
bool MultistatusReader::finish(std::string* error) {
  if (!state_->xml.finish(error)) return false;
  const std::string& root = state_->reader.root;
  if (!is(root, dav, "multistatus")) {
    *error = "not a multistatus answer (its root element is \"" + root + "\")";
    return false;
  }
  return true;
}

const std::string& MultistatusReader::sync_token() const {
  return state_->reader.sync_token;
}

std::optional<Multistatus> read_multistatus(const std::string& xml, std::string* error) {
  Multistatus result;
  // The callback writes into result, which is declared first and so outlives the reader.
  MultistatusReader reader([&result](DavItem&& item) { result.items.push_back(std::move(item)); });
  // On failure the items gathered so far are dropped with result. The token is taken after finish,
  // since it may stand behind the last response.
  if (!reader.feed(xml, error) || !reader.finish(error)) return std::nullopt;
  result.sync_token = reader.sync_token();
  return result;
}

std::string discovery_propfind() {
  return std::string(head) +
         "<d:propfind xmlns:d=\"DAV:\" xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop>"
         "<d:resourcetype/><d:current-user-principal/><c:addressbook-home-set/>"
         "</d:prop></d:propfind>";
}

std::string listing_propfind() {
  return std::string(head) +
         "<d:propfind xmlns:d=\"DAV:\"><d:prop><d:resourcetype/><d:displayname/><d:getetag/>"
         "</d:prop></d:propfind>";
}

// The token is the server's own text and may hold markup characters, hence the escaping. Level 1
// asks for the collection's direct members.
std::string sync_collection(const std::string& token) {
  return std::string(head) + "<d:sync-collection xmlns:d=\"DAV:\"><d:sync-token>" + escaped(token) +
         "</d:sync-token><d:sync-level>1</d:sync-level><d:prop><d:getetag/></d:prop>"
         "</d:sync-collection>";
}

// Each href is escaped for XML but otherwise sent as given, with no percent-encoding done here.
std::string multiget(const std::vector<std::string>& hrefs) {
  std::string body = std::string(head) +
                     "<c:addressbook-multiget xmlns:d=\"DAV:\" "
                     "xmlns:c=\"urn:ietf:params:xml:ns:carddav\"><d:prop><d:getetag/>"
                     "<c:address-data/></d:prop>";
  for (const std::string& href : hrefs) body += "<d:href>" + escaped(href) + "</d:href>";
  return body + "</c:addressbook-multiget>";
}

}  // namespace nw::carddav
