// XML through expat, fed as the document arrives.
#include <expat.h>

#include <climits>
#include <utility>

#include "platform/xml.h"

namespace nw::platform {

namespace {

constexpr char separator = '|';  // between a name's namespace and its local part

// What expat's handlers see.
struct Context {
  XmlHandlers handlers;
  XML_Parser parser = nullptr;
  bool has_doctype = false;
};

std::pair<std::string_view, std::string_view> split(const XML_Char* name) {
  const std::string_view whole(name);
  const size_t bar = whole.rfind(separator);
  if (bar == std::string_view::npos) return {{}, whole};
  return {whole.substr(0, bar), whole.substr(bar + 1)};
}

void XMLCALL on_start(void* data, const XML_Char* name, const XML_Char** /*attributes*/) {
  const XmlHandlers& handlers = static_cast<Context*>(data)->handlers;
  const auto [space, local] = split(name);
  if (handlers.start) handlers.start(space, local);
}

void XMLCALL on_end(void* data, const XML_Char* name) {
  const XmlHandlers& handlers = static_cast<Context*>(data)->handlers;
  const auto [space, local] = split(name);
  if (handlers.end) handlers.end(space, local);
}

void XMLCALL on_text(void* data, const XML_Char* text, int length) {
  const XmlHandlers& handlers = static_cast<Context*>(data)->handlers;
  if (handlers.text) handlers.text(std::string_view(text, static_cast<size_t>(length)));
}

// A document with a DTD is refused at its DOCTYPE: no entity of it is ever expanded or
// fetched (the answers read here never need one).
void XMLCALL no_doctype(void* data, const XML_Char* /*name*/, const XML_Char* /*system*/,
                        const XML_Char* /*public_id*/, int /*has_internal_subset*/) {
  auto* context = static_cast<Context*>(data);
  context->has_doctype = true;
  XML_StopParser(context->parser, XML_FALSE);
}

bool parse(const Context& context, std::string_view piece, bool last, std::string* error) {
  while (true) {
    const size_t size = piece.size() < INT_MAX ? piece.size() : INT_MAX;
    const bool final = last && size == piece.size();
    if (XML_Parse(context.parser, piece.data(), static_cast<int>(size), final ? 1 : 0) ==
        XML_STATUS_ERROR) {
      *error = "not XML at line " + std::to_string(XML_GetCurrentLineNumber(context.parser)) +
               ": " +
               (context.has_doctype ? "a DTD, which is not read"
                                    : XML_ErrorString(XML_GetErrorCode(context.parser)));
      return false;
    }
    piece.remove_prefix(size);
    if (piece.empty()) return true;
  }
}

}  // namespace

struct XmlReader::State {
  Context context;
  std::string failure;  // why the document is not XML, once it is not
};

XmlReader::XmlReader(XmlHandlers handlers) : state_(std::make_unique<State>()) {
  Context& context = state_->context;
  context.handlers = std::move(handlers);
  context.parser = XML_ParserCreateNS(nullptr, separator);
  if (context.parser == nullptr) return;
  XML_SetUserData(context.parser, &context);
  XML_SetElementHandler(context.parser, on_start, on_end);
  XML_SetCharacterDataHandler(context.parser, on_text);
  XML_SetStartDoctypeDeclHandler(context.parser, no_doctype);
}

XmlReader::~XmlReader() {
  if (state_->context.parser != nullptr) XML_ParserFree(state_->context.parser);
}

bool XmlReader::feed(std::string_view piece, std::string* error) {
  if (state_->context.parser == nullptr) state_->failure = "out of memory";
  if (state_->failure.empty()) parse(state_->context, piece, false, &state_->failure);
  *error = state_->failure;
  return state_->failure.empty();
}

bool XmlReader::finish(std::string* error) {
  if (state_->context.parser == nullptr) state_->failure = "out of memory";
  if (state_->failure.empty()) parse(state_->context, {}, true, &state_->failure);
  *error = state_->failure;
  return state_->failure.empty();
}

}  // namespace nw::platform
