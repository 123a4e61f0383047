// Packed values: the tagged, self-delimiting byte form of a Value used for every key and datum
// (its tags and sizes are in format.h).
// pack_value and the in-memory unpack_value are public (store.h); the readers here decode at the
// current position of the current file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include <namewell/store.h>
#include <namewell/value.h>
#include "store/format.h"

namespace nw::store {

// Appends the packed form of x to *out.
void pack_value_into(const Value& x, std::string* out);

// Decodes one packed value from the start of the n bytes at p into *out: the number of bytes it
// takes, or 0 (and *out unchanged) when they hold no packed value or end too early; then
// *examined (when given) receives how many bytes it read before it stopped.
size_t decode_packed(const uint8_t* p, size_t n, Value* out, size_t* examined = nullptr);

// The length of the packed value at the start of the n bytes at p, or 0 exactly when
// decode_packed would fail on them; builds no value, so checking costs only the walk.
size_t packed_length(const uint8_t* p, size_t n);

// True when the n bytes at p begin with a packed sequence of exactly `count` elements whose first
// texts.size() elements (all of them, when there are fewer) are texts in their plain form (each
// its sequence head of one length byte, then each byte plus the small bias, so at most 255
// bytes, none above 239); their bytes then are in texts. The later elements are not looked at.
// Plain texts unpack only from this form, so the texts are exactly those unpack_value gives.
bool read_plain_texts(const uint8_t* p, size_t n, size_t count, std::span<std::string> texts);
// All `count` texts, each followed by `separator`, appended to *joined when every element is a
// plain text; false (and *joined left alone) otherwise.
bool read_plain_texts_joined(const uint8_t* p, size_t n, size_t count, char separator,
                             std::string* joined);

// Reads one packed value at the current position of the current file into *out and leaves the
// file just after it. On bytes that are no packed value or that end early it records error 906
// (routine "unpack_value"), leaves *out unchanged and returns false. It never reads past the end
// of the file, never reserves more elements than the rest of the file could hold, and does not
// recurse.
bool unpack_value_here(Value* out);
// Decodes like unpack_value, but the packed value must end at or before position `end`, and a
// failure records nothing, so checks can read values without touching the store's state.
bool decode_value_before(uint64_t end, Value* out);
// True exactly when decode_value_before would succeed there, without building the value; leaves
// the file just after it.
bool value_fits_before(uint64_t end);

}  // namespace nw::store
