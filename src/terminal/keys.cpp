#include "terminal/keys.h"

namespace nw::terminal {

namespace {

constexpr auto escape = static_cast<uint8_t>(key_escape);
constexpr size_t longest_sequence = 16;

bool is_parameter_byte(uint8_t byte) {
  return byte >= 0x20 && byte <= 0x3F && byte != '$';
}
bool is_final_byte(uint8_t byte) {
  return (byte >= 0x40 && byte <= 0x7E) || byte == '$';
}

int leading_number(const std::string& parameters) {
  int number = 0;
  for (char c : parameters) {
    if (c < '0' || c > '9') break;
    number = number * 10 + (c - '0');
  }
  return number;
}

// The key of "ESC [ number ~" (and the rxvt form ending in '$').
int key_of_numbered_sequence(int number) {
  switch (number) {
    case 1:
    case 7:
      return key_home;
    case 2:
      return key_insert;
    case 3:
      return key_delete;
    case 4:
    case 8:
      return key_end;
    case 5:
      return key_page_up;
    case 6:
      return key_page_down;
    case 23:
      return key_f11;
    case 24:
      return key_f12;
  }
  if (number >= 11 && number <= 15) return key_f1 + (number - 11);
  if (number >= 17 && number <= 21) return key_f1 + 5 + (number - 17);
  return key_extended;
}

// Final letters shared by "ESC [" and "ESC O" sequences; key_extended for any other letter.
int key_of_final_letter(uint8_t final) {
  switch (final) {
    case 'A':
      return key_up;
    case 'B':
      return key_down;
    case 'C':
      return key_right;
    case 'D':
      return key_left;
    case 'H':
      return key_home;
    case 'F':
      return key_end;
    case 'Z':
      return key_shift_tab;
    case 'P':
    case 'Q':
    case 'R':
    case 'S':
      return key_f1 + (final - 'P');
  }
  return key_extended;
}

int key_of_control_sequence(const std::string& parameters, uint8_t final) {
  if (final == '~' || final == '$') return key_of_numbered_sequence(leading_number(parameters));
  return key_of_final_letter(final);
}

// "ESC O x": application-mode cursor keys, F1 to F4 and the keypad (Enter is 13, the digit and
// operator keys their characters).
int key_of_single_shift(uint8_t final) {
  if (final == 'M') return key_enter;
  if (final >= 'j' && final <= 'y') return final - 64;
  return key_of_final_letter(final);
}

// "ESC [ [ x": the Linux console's F1 to F5.
int key_of_linux_function(uint8_t final) {
  if (final >= 'A' && final <= 'E') return key_f1 + (final - 'A');
  return key_extended;
}

void finish(KeyDecoder& decoder, int key) {
  decoder.pending.clear();
  decoder.ready.push_back(key);
}

void decode_sequence_byte(KeyDecoder& decoder, uint8_t byte) {
  const std::string& pending = decoder.pending;
  const char introducer = pending[1];
  if (introducer == 'O') {
    if (is_final_byte(byte)) return finish(decoder, key_of_single_shift(byte));
    if (is_parameter_byte(byte) && pending.size() < longest_sequence) {
      decoder.pending.push_back(static_cast<char>(byte));
      return;
    }
  } else if (pending == "\x1b[" && byte == '[') {
    decoder.pending.push_back('[');
    return;
  } else if (pending == "\x1b[[") {
    if (is_final_byte(byte)) return finish(decoder, key_of_linux_function(byte));
  } else {
    if (is_final_byte(byte))
      return finish(decoder, key_of_control_sequence(pending.substr(2), byte));
    if (is_parameter_byte(byte) && pending.size() < longest_sequence) {
      decoder.pending.push_back(static_cast<char>(byte));
      return;
    }
  }
  // A byte that cannot continue the sequence: the broken sequence counts as one key without a
  // character and the byte starts afresh.
  finish(decoder, key_extended);
  decode_byte(decoder, byte);
}

}  // namespace

void decode_byte(KeyDecoder& decoder, uint8_t byte) {
  if (decoder.pending.empty()) {
    if (byte == escape) {
      decoder.pending.push_back(static_cast<char>(escape));
    } else {
      decoder.ready.push_back(byte);
    }
    return;
  }
  if (decoder.pending.size() == 1) {
    if (byte == '[' || byte == 'O') {
      decoder.pending.push_back(static_cast<char>(byte));
      return;
    }
    // ESC followed by anything else: the Escape key, then that byte on its own.
    finish(decoder, escape);
    decode_byte(decoder, byte);
    return;
  }
  decode_sequence_byte(decoder, byte);
}

bool awaits_more_bytes(const KeyDecoder& decoder) {
  return !decoder.pending.empty();
}

void end_of_pause(KeyDecoder& decoder) {
  if (decoder.pending.empty()) return;
  const std::string rest = decoder.pending.substr(1);
  finish(decoder, escape);
  for (char c : rest) decoder.ready.push_back(static_cast<uint8_t>(c));
}

int take_key(KeyDecoder& decoder) {
  if (decoder.ready.empty()) return -1;
  const int key = decoder.ready.front();
  decoder.ready.pop_front();
  return key;
}

}  // namespace nw::terminal
