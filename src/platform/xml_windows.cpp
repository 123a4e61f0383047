// XML through the system's XmlLite. The toolchain has its header but no import library, so
// xmllite.dll is loaded when first used and CreateXmlReader taken from it; a system without
// it makes every document fail with that reason. The pieces are gathered and the whole
// document read from memory at the end.
#include <objidl.h>
#include <shlwapi.h>
#include <windows.h>
#include <xmllite.h>

#include <algorithm>
#include <cctype>
#include <iterator>
#include <mutex>
#include <string>
#include <string_view>

#include "platform/xml.h"

namespace nw::platform {

namespace {

using CreateReader = HRESULT(WINAPI*)(REFIID, void**, IMalloc*);

// CreateXmlReader from xmllite.dll, loaded once; null when the system has none.
CreateReader create_reader() {
  static CreateReader create = nullptr;
  static std::once_flag loaded;
  std::call_once(loaded, [] {
    HMODULE library = LoadLibraryW(L"xmllite.dll");
    if (library == nullptr) return;
    create = reinterpret_cast<CreateReader>(
        reinterpret_cast<void*>(GetProcAddress(library, "CreateXmlReader")));
  });
  return create;
}

std::string narrow(const wchar_t* text, UINT length) {
  if (length == 0) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text, static_cast<int>(length), out.data(), size, nullptr,
                      nullptr);
  return out;
}

// Releases a COM object when it goes.
template <typename T>
struct Owned {
  T* object = nullptr;
  ~Owned() {
    if (object != nullptr) object->Release();
  }
};

std::string failure_at(IXmlReader* reader, HRESULT result) {
  UINT line = 0;
  reader->GetLineNumber(&line);
  char code[16];
  wsprintfA(code, "0x%08lX", static_cast<unsigned long>(result));
  return "not XML at line " + std::to_string(line) + ": XmlLite error " + code;
}

// The current node's namespace URI and local name, as UTF-8.
bool names_of(IXmlReader* reader, std::string* space, std::string* local) {
  const wchar_t* text = nullptr;
  UINT length = 0;
  if (FAILED(reader->GetNamespaceUri(&text, &length))) return false;
  *space = narrow(text, length);
  if (FAILED(reader->GetLocalName(&text, &length))) return false;
  *local = narrow(text, length);
  return true;
}

// Wine's XmlLite reads a character reference to a tab, a line feed or a carriage return (as
// a server writes a vCard's CR LF: &#13;&#10;) as a space. Each such reference outside CDATA
// sections and comments is read as a reference to a private character instead, which the text
// gives back as the character meant; a document that holds one of those private characters
// itself is read as it is.
struct Stand {
  long meant;
  std::string_view character;  // U+E000, U+E001, U+E002 in UTF-8
  std::string_view reference;
};
constexpr Stand stands[] = {{'\t', "\xee\x80\x80", "&#xE000;"},
                            {'\n', "\xee\x80\x81", "&#xE001;"},
                            {'\r', "\xee\x80\x82", "&#xE002;"}};

// The value of the character reference at `at` ("&#13;", "&#x0d;"), or -1.
long reference_at(const std::string& text, size_t at) {
  if (text.compare(at, 2, "&#") != 0) return -1;
  size_t k = at + 2;
  const bool hex = k < text.size() && (text[k] == 'x' || text[k] == 'X');
  if (hex) ++k;
  long value = 0;
  const size_t first = k;
  for (; k < text.size() && k < first + 8 && text[k] != ';'; ++k) {
    const int digit = std::isdigit(static_cast<unsigned char>(text[k])) != 0 ? text[k] - '0'
                      : hex && std::isxdigit(static_cast<unsigned char>(text[k])) != 0
                          ? std::tolower(static_cast<unsigned char>(text[k])) - 'a' + 10
                          : -1;
    if (digit < 0) return -1;
    value = value * (hex ? 16 : 10) + digit;
  }
  return k > first && k < text.size() && text[k] == ';' ? value : -1;
}

std::string with_spaces_kept(const std::string& document) {
  for (const Stand& stand : stands) {
    if (document.find(stand.character) != std::string::npos) return document;
  }
  std::string out;
  out.reserve(document.size());
  for (size_t at = 0; at < document.size();) {
    const auto skip_to = [&](std::string_view open, std::string_view close) {
      if (document.compare(at, open.size(), open) != 0) return false;
      const size_t end = document.find(close, at + open.size());
      const size_t stop = end == std::string::npos ? document.size() : end + close.size();
      out.append(document, at, stop - at);
      at = stop;
      return true;
    };
    if (skip_to("<![CDATA[", "]]>") || skip_to("<!--", "-->")) continue;
    const long value = reference_at(document, at);
    const Stand* stand = std::find_if(std::begin(stands), std::end(stands),
                                      [value](const Stand& s) { return s.meant == value; });
    if (stand != std::end(stands)) {
      out += stand->reference;
      at = document.find(';', at) + 1;
      continue;
    }
    out += document[at++];
  }
  return out;
}

// The text with each private character as the one it stands for.
std::string as_read(std::string text, bool rewritten) {
  if (!rewritten) return text;
  for (const Stand& stand : stands) {
    for (size_t at = text.find(stand.character); at != std::string::npos;
         at = text.find(stand.character, at)) {
      text.replace(at, stand.character.size(), 1, static_cast<char>(stand.meant));
    }
  }
  return text;
}

bool read_document(const std::string& original, const XmlHandlers& handlers, std::string* error) {
  const std::string document = with_spaces_kept(original);
  const bool rewritten = document.size() != original.size();
  const CreateReader create = create_reader();
  if (create == nullptr) {
    *error = "cannot read XML: this system has no xmllite.dll";
    return false;
  }
  Owned<IXmlReader> reader;
  if (FAILED(create(__uuidof(IXmlReader), reinterpret_cast<void**>(&reader.object), nullptr))) {
    *error = "cannot read XML: XmlLite does not start";
    return false;
  }
  Owned<IStream> stream;
  stream.object = SHCreateMemStream(reinterpret_cast<const BYTE*>(document.data()),
                                    static_cast<UINT>(document.size()));
  if (stream.object == nullptr) {
    *error = "out of memory";
    return false;
  }
  reader.object->SetProperty(XmlReaderProperty_DtdProcessing, DtdProcessing_Prohibit);
  if (FAILED(reader.object->SetInput(stream.object))) {
    *error = "cannot read XML: XmlLite takes no input";
    return false;
  }
  std::string space;
  std::string local;
  size_t depth = 0;  // text outside the root element (whitespace) is no text of it
  for (;;) {
    XmlNodeType type = XmlNodeType_None;
    const HRESULT read = reader.object->Read(&type);
    if (read == S_FALSE) return true;  // the end of the document
    if (FAILED(read)) {
      *error = failure_at(reader.object, read);
      return false;
    }
    switch (type) {
      case XmlNodeType_Element: {
        if (!names_of(reader.object, &space, &local)) break;
        // An empty element (<a/>) has no end node of its own.
        const bool empty = reader.object->IsEmptyElement() != FALSE;
        if (handlers.start) handlers.start(space, local);
        if (empty && handlers.end) handlers.end(space, local);
        if (!empty) ++depth;
        break;
      }
      case XmlNodeType_EndElement:
        if (depth > 0) --depth;
        if (names_of(reader.object, &space, &local) && handlers.end) handlers.end(space, local);
        break;
      case XmlNodeType_Text:
      case XmlNodeType_CDATA:
      case XmlNodeType_Whitespace: {
        const wchar_t* text = nullptr;
        UINT length = 0;
        if (depth > 0 && SUCCEEDED(reader.object->GetValue(&text, &length)) && handlers.text) {
          handlers.text(as_read(narrow(text, length), rewritten));
        }
        break;
      }
      default:
        break;
    }
  }
}

}  // namespace

struct XmlReader::State {
  XmlHandlers handlers;
  std::string document;
  std::string failure;
};

XmlReader::XmlReader(XmlHandlers handlers) : state_(std::make_unique<State>()) {
  state_->handlers = std::move(handlers);
}

XmlReader::~XmlReader() = default;

bool XmlReader::feed(std::string_view piece, std::string* error) {
  state_->document.append(piece);
  *error = state_->failure;
  return true;
}

bool XmlReader::finish(std::string* error) {
  if (state_->failure.empty()) read_document(state_->document, state_->handlers, &state_->failure);
  state_->document.clear();
  *error = state_->failure;
  return state_->failure.empty();
}

}  // namespace nw::platform
