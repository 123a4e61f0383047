// Reading XML as a stream of events, for the CardDAV sync's multistatus answers: expat on
// POSIX, the system's XmlLite on Windows (loaded when first used), one interface for both.
//
// Guarantees:
// - Names come with their namespace resolved (the URI, whatever prefix the document chose) and
//   their local name; text comes as UTF-8, in one or more pieces, entities and CDATA decoded.
// - No DTD is processed and no external entity is fetched.
// - A document that is not well-formed XML ends with false and a reason naming its line;
//   handlers may have seen its first part.
// - On POSIX the document may come in pieces of any size (a body as it arrives), so it is never
//   held whole; on Windows the pieces are gathered and read at the end.
// - Depth: expat reads any depth; XmlLite keeps its own limit of 256 levels, past which the
//   document is refused like one that is not well-formed (no server's answer nests that deep).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace nw::platform {

struct XmlHandlers {
  std::function<void(std::string_view space, std::string_view local)> start;
  std::function<void(std::string_view space, std::string_view local)> end;
  std::function<void(std::string_view text)> text;
};

class XmlReader {
 public:
  explicit XmlReader(XmlHandlers handlers);
  ~XmlReader();
  XmlReader(const XmlReader&) = delete;
  XmlReader& operator=(const XmlReader&) = delete;

  // The next piece of the document; false with *error once it is not XML.
  bool feed(std::string_view piece, std::string* error);
  // The end of the document; false with *error when it is not a whole XML document.
  bool finish(std::string* error);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace nw::platform
