// Charset conversion on POSIX through iconv (see charset.h).
#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <string>

#include "platform/charset.h"

namespace nw::platform {
namespace {

// Owns one conversion descriptor for the length of one conversion.
class Converter {
 public:
  explicit Converter(const std::string& from) : cd_(::iconv_open("UTF-8", from.c_str())) {}
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  Converter(Converter&&) = delete;
  Converter& operator=(Converter&&) = delete;
  ~Converter() {
    if (opened()) ::iconv_close(cd_);
  }
  // iconv_open gives (iconv_t)-1 when it cannot convert between the two.
  [[nodiscard]] bool opened() const { return reinterpret_cast<intptr_t>(cd_) != -1; }
  [[nodiscard]] iconv_t descriptor() const { return cd_; }

 private:
  iconv_t cd_;
};

}  // namespace

bool append_charset_as_utf8(std::string_view name, std::string_view bytes, std::string& out) {
  const Converter converter{std::string(name)};
  if (!converter.opened()) return false;
  std::string input(bytes);
  std::string converted(bytes.size() * 4 + 16, '\0');
  char* in = input.data();
  size_t in_left = input.size();
  size_t done = 0;
  while (true) {
    char* to = converted.data() + done;
    size_t to_left = converted.size() - done;
    const size_t result = ::iconv(converter.descriptor(), &in, &in_left, &to, &to_left);
    done = converted.size() - to_left;
    if (result != static_cast<size_t>(-1)) break;
    if (errno != E2BIG) return false;
    converted.resize(converted.size() * 2);
  }
  // Ends any shift state the charset keeps.
  char* to = converted.data() + done;
  size_t to_left = converted.size() - done;
  if (::iconv(converter.descriptor(), nullptr, nullptr, &to, &to_left) == static_cast<size_t>(-1)) {
    return false;
  }
  done = converted.size() - to_left;
  out.append(converted, 0, done);
  return true;
}

}  // namespace nw::platform
