/*
 * Builds a new card's file name from its UID: the UID is cut and cleaned byte by byte, the result
 * is tested for a leading dot or a device name, and a '_' goes in front where needed before ".vcf"
 * is added.
 */
#include "sync/vdir_names.h"

#include <array>
#include <cctype>

namespace nw::sync {

namespace {

// Characters a UID may keep in a file name; any other becomes '_'.
bool safe_in_file_name(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_' || c == '.' || c == '@';
}

// Only `text` is folded to capitals, so `upper` must be given in capitals already.
bool same_letters(std::string_view text, std::string_view upper) {
  if (text.size() != upper.size()) return false;
  for (size_t k = 0; k < text.size(); ++k) {
    if (std::toupper(static_cast<unsigned char>(text[k])) != upper[k]) return false;
  }
  return true;
}

}  // namespace

std::string safe_stem(std::string_view uid) {
  std::string stem;
  for (char c : uid.substr(0, 100)) stem += safe_in_file_name(c) ? c : '_';
  return stem;
}

bool is_device_name(std::string_view name) {
  // Without a '.', find() gives npos and the whole name is the base.
  const std::string_view base = name.substr(0, name.find('.'));
  constexpr std::array<std::string_view, 4> devices = {"CON", "PRN", "AUX", "NUL"};
  for (const std::string_view device : devices) {
    if (same_letters(base, device)) return true;
  }
  const bool numbered = base.size() == 4 && (same_letters(base.substr(0, 3), "COM") ||
                                             same_letters(base.substr(0, 3), "LPT"));
  return numbered && base[3] >= '0' && base[3] <= '9';
}

std::string card_name_for(std::string_view uid) {
  const std::string stem = safe_stem(uid);
  // An empty UID gives "_.vcf", and "con.a" gives "_con.a.vcf".
  std::string name = stem.empty() || stem[0] == '.' || is_device_name(stem) ? "_" : "";
  name += stem;
  name += ".vcf";
  return name;
}

}  // namespace nw::sync
