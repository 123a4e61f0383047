// The database file format: positions, offsets, sizes and constants of every structure.
//
// Every pointer, count and size in a database file is a 4-byte little-endian word; apart from the
// header, every structure lives in a block whose size word (its total size, the word included)
// stands just before the block's address.
#pragma once

#include <cstddef>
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

// The bytes of an empty database before its TableHeaders and FreeList entries: the header, the
// TableDirectory's size word and table count, and the FreeList's size word (27). The FreeList's
// entries follow the TableHeaders.
inline constexpr uint32_t empty_database_fixed_size =
    header_size + size_word_size + word_size + size_word_size;

// TableDirectory payload: the table count, then one TableHeader per table. Its block holds
// these bytes besides the TableHeaders: the size word and the count.
inline constexpr uint32_t table_header_size = 16;
inline constexpr uint32_t table_directory_overhead = size_word_size + word_size;
// TableHeader offsets.
inline constexpr uint32_t name_pointer_offset = 0;
inline constexpr uint32_t record_count_offset = 4;
inline constexpr uint32_t index_block_count_offset = 8;
inline constexpr uint32_t index_directory_pointer_offset = 12;

// IndexDirectory entries: (records in the IndexBlock, IndexBlock address). Every IndexDirectory
// keeps one spare entry, and every IndexBlock one spare slot, for the insertion under way.
inline constexpr uint32_t directory_entry_size = 8;
inline constexpr uint32_t directory_entry_block_offset = 4;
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
// A split moves the last records of a full IndexBlock into a new block of
// (s + split_extra_records) * split_bytes_per_record bytes, s the square root of 1.5 times the
// table's records: two slots for each record it may take, so it starts at most half full.
inline constexpr uint64_t split_extra_records = 20;
inline constexpr uint64_t split_bytes_per_record = 2 * index_slot_size;

// Packed values (every key and datum): a tag byte, then what the tag says, least significant
// byte first. A tag up to largest_small_tag is a whole integer by itself, the tag less small_bias
// (-9 to 239); the integer tags are followed by the integer plus their bias, the float tags by
// the IEEE bits, and a sequence's tag by its element count, then its elements.
inline constexpr int small_bias = 9;
inline constexpr int small_max = 239;
inline constexpr int largest_small_tag = small_max + small_bias;
inline constexpr int TAG_INT16 = 249;
inline constexpr int TAG_INT24 = 250;
inline constexpr int TAG_INT32 = 251;
inline constexpr int TAG_FLOAT32 = 252;
inline constexpr int TAG_FLOAT64 = 253;
inline constexpr int TAG_SEQ8 = 254;
inline constexpr int TAG_SEQ32 = 255;
inline constexpr int64_t bias16 = 32768;
inline constexpr int64_t bias24 = 8388608;
inline constexpr int64_t bias32 = 2147483648LL;
inline constexpr int int16_bytes = 2;
inline constexpr int int24_bytes = 3;
inline constexpr int int32_bytes = 4;
inline constexpr int float32_bytes = 4;
inline constexpr int float64_bytes = 8;
// A TAG_SEQ8 sequence has a one-byte count (so at most seq8_most elements) and a head of two
// bytes; a TAG_SEQ32 sequence a count word.
inline constexpr int seq8_count_bytes = 1;
inline constexpr int seq32_count_bytes = 4;
inline constexpr size_t seq8_most = 255;
inline constexpr size_t seq8_head_size = 2;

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
