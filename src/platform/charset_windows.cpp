// Charset conversion on Windows through its code pages (see charset.h): the charset's name is
// looked up in a table of the common ones, the bytes widened with MultiByteToWideChar and
// written as UTF-8 with WideCharToMultiByte.
#include <windows.h>

#include <array>
#include <string>

#include "platform/charset.h"

namespace nw::platform {
namespace {

// One charset name and its Windows code page. Several entries may share a page, since files name
// one charset in different ways.
struct CodePage {
  std::string_view key;  // lower case, without '-', '_' and blanks
  UINT page;
};

// Each key must be spelled as key_of() returns it, or no name can reach the entry. No page here is
// 0, because the lookup below uses 0 for a name that was not found.
constexpr std::array code_pages = {
    CodePage{"shiftjis", 932},     CodePage{"sjis", 932},         CodePage{"windows31j", 932},
    CodePage{"cp932", 932},        CodePage{"eucjp", 20932},      CodePage{"iso2022jp", 50220},
    CodePage{"gb2312", 936},       CodePage{"gbk", 936},          CodePage{"cp936", 936},
    CodePage{"gb18030", 54936},    CodePage{"big5", 950},         CodePage{"cp950", 950},
    CodePage{"euckr", 51949},      CodePage{"ksc56011987", 949},  CodePage{"cp949", 949},
    CodePage{"koi8r", 20866},      CodePage{"koi8u", 21866},      CodePage{"windows1250", 1250},
    CodePage{"windows1251", 1251}, CodePage{"windows1252", 1252}, CodePage{"windows1253", 1253},
    CodePage{"windows1254", 1254}, CodePage{"windows1255", 1255}, CodePage{"windows1256", 1256},
    CodePage{"windows1257", 1257}, CodePage{"windows1258", 1258}, CodePage{"cp1250", 1250},
    CodePage{"cp1251", 1251},      CodePage{"cp1252", 1252},      CodePage{"cp1253", 1253},
    CodePage{"cp1254", 1254},      CodePage{"cp1255", 1255},      CodePage{"cp1256", 1256},
    CodePage{"cp1257", 1257},      CodePage{"cp1258", 1258},      CodePage{"iso88591", 28591},
    CodePage{"iso88592", 28592},   CodePage{"iso88593", 28593},   CodePage{"iso88594", 28594},
    CodePage{"iso88595", 28595},   CodePage{"iso88596", 28596},   CodePage{"iso88597", 28597},
    CodePage{"iso88598", 28598},   CodePage{"iso88599", 28599},   CodePage{"iso885913", 28603},
    CodePage{"iso885915", 28605},  CodePage{"ibm437", 437},       CodePage{"cp437", 437},
    CodePage{"ibm850", 850},       CodePage{"cp850", 850},        CodePage{"ibm866", 866},
    CodePage{"cp866", 866},        CodePage{"macintosh", 10000},  CodePage{"usascii", 20127},
    CodePage{"utf8", CP_UTF8},     CodePage{"utf7", CP_UTF7},
};

// Folds the spellings of a charset name into one table key: "Shift_JIS" and "shift-jis" both give
// "shiftjis", and "KS_C_5601-1987" gives "ksc56011987". Only ASCII letters are lowered, by hand,
// so the locale has no say; other characters stay as they are.
std::string key_of(std::string_view name) {
  std::string key;
  for (char c : name) {
    if (c == '-' || c == '_' || c == ' ') continue;
    key += (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  }
  return key;
}

}  // namespace

bool append_charset_as_utf8(std::string_view name, std::string_view bytes, std::string& out) {
  const std::string key = key_of(name);
  UINT page = 0;
  for (const CodePage& entry : code_pages) {
    // The loop runs on after a match, which does no harm while the keys are unique; with a
    // duplicate key the last entry would win.
    if (entry.key == key) page = entry.page;
  }
  if (page == 0) return false;
  // The converters report a length of 0 as a failure, so empty text succeeds here, after the name
  // check: an unknown charset fails even for empty text.
  if (bytes.empty()) return true;
  const int in_size = static_cast<int>(bytes.size());
  // MultiByteToWideChar refuses MB_ERR_INVALID_CHARS for these two pages and would fail on every
  // input. For the others the flag makes bytes that are not valid in the page fail the call.
  const DWORD flags = page == CP_UTF7 || page == 50220 ? 0 : MB_ERR_INVALID_CHARS;
  // A call without a buffer only measures. The input length is given, so the count includes no
  // terminating zero.
  const int wide_size = ::MultiByteToWideChar(page, flags, bytes.data(), in_size, nullptr, 0);
  if (wide_size <= 0) return false;
  std::wstring wide(static_cast<size_t>(wide_size), L'\0');
  ::MultiByteToWideChar(page, flags, bytes.data(), in_size, wide.data(), wide_size);
  const int size =
      ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  // out grows only after the last check that can return false, so a failure leaves it untouched.
  // The Shift_JIS bytes 82 A0 become one wide unit and then three UTF-8 bytes: an out of 5 bytes
  // is resized to 8 and written from offset 5.
  const size_t at = out.size();
  out.resize(at + static_cast<size_t>(size));
  ::WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_size, out.data() + at, size, nullptr,
                        nullptr);
  return true;
}

}  // namespace nw::platform
