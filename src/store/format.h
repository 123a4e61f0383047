// The database file format: positions, offsets, sizes and constants of every structure.
//
// Every pointer, count and size in a database file is a 4-byte little-endian word; apart from the
// header, every structure lives in a block whose size word (its total size, the word included)
// stands just before the block's address.
#pragma once

#include <cstdint>

namespace nw::store {

inline constexpr uint8_t magic_byte = 77;
inline constexpr uint8_t format_version_major = 4;
inline constexpr uint8_t format_version_minor = 0;

// DatabaseHeader, positions 0 to 14.
inline constexpr uint32_t table_directory_pointer_at = 3;
inline constexpr uint32_t free_count_at = 7;
inline constexpr uint32_t free_list_pointer_at = 11;
inline constexpr uint32_t header_size = 15;

inline constexpr uint32_t word_size = 4;
inline constexpr uint32_t size_word_size = 4;

// TableDirectory payload: the table count, then one TableHeader per table.
inline constexpr uint32_t table_header_size = 16;
// TableHeader offsets.
inline constexpr uint32_t name_pointer_offset = 0;
inline constexpr uint32_t record_count_offset = 4;
inline constexpr uint32_t index_block_count_offset = 8;
inline constexpr uint32_t index_directory_pointer_offset = 12;

// IndexDirectory entries: (records in the IndexBlock, IndexBlock address).
inline constexpr uint32_t directory_entry_size = 8;
// IndexBlock slots: one RecordEntry address each.
inline constexpr uint32_t index_slot_size = 4;
// RecordEntry: the data block address, then the packed key.
inline constexpr uint32_t record_entry_key_offset = 4;
// FreeList entries: (address of a free block, its total size).
inline constexpr uint32_t free_entry_size = 8;

// A block handed out from free space is split only when at least this many bytes stay free.
inline constexpr uint32_t smallest_free_remainder = 12;
// Data that fits a data block and wastes at most this many bytes is rewritten in place.
inline constexpr uint32_t replace_in_place_slack = 16;
// A moved data block gets this many spare bytes.
inline constexpr uint32_t moved_data_spare = 8;
// The first IndexDirectory has room for at most this many entries.
inline constexpr int64_t first_directory_entries = 10;

// Positions are words, so a file never grows beyond this size.
inline constexpr uint64_t max_file_size = 4294967295ULL;

// A word from its four bytes, least significant first, and the other way round.
inline uint32_t word_from_bytes(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}
inline void word_to_bytes(uint32_t w, uint8_t* p) {
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
  p[2] = static_cast<uint8_t>(w >> 16);
  p[3] = static_cast<uint8_t>(w >> 24);
}

}  // namespace nw::store
