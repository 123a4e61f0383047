#include "store/space.h"

#include <algorithm>

#include "store/byte_io.h"
#include "store/format.h"
#include "store/state.h"

namespace nw::store {

bool block_inside_file(uint64_t address, uint64_t* size) {
  if (address < header_size + size_word_size) return false;
  const uint64_t end = current_database().logical_size();
  if (address > end) return false;
  set_position(static_cast<int64_t>(address - size_word_size));
  *size = read_word();
  return *size >= size_word_size && address - size_word_size + *size <= end;
}

namespace {

// A FreeList smaller than two entries cannot make room for one more by growing by half.
constexpr uint64_t smallest_free_list = 2 * free_entry_size;

int64_t at(uint64_t list, uint64_t entry) {
  return static_cast<int64_t>(list + (entry - 1) * free_entry_size);
}

// The FreeList pointer, when the FreeList lies inside the file and holds `count` entries; every
// loop over its entries then stays inside the file. Otherwise the operation is refused.
bool free_list_holds(uint64_t count, uint64_t* list) {
  set_position(free_list_pointer_at);
  *list = read_word();
  uint64_t size = 0;
  if (block_inside_file(*list, &size) && count * free_entry_size <= size - size_word_size) {
    return true;
  }
  refuse_operation();
  return false;
}

// True when a free entry describes bytes inside the file after the header; otherwise the
// operation is refused, since handing the space out would write outside sound structures.
bool free_space_inside_file(uint64_t address, uint64_t size) {
  if (address >= header_size + size_word_size &&
      address - size_word_size + size <= current_database().logical_size()) {
    return true;
  }
  refuse_operation();
  return false;
}

}  // namespace

uint32_t db_take_space(uint32_t n) {
  const uint64_t wanted = uint64_t{n} + size_word_size;
  set_position(free_count_at);
  const uint64_t count = read_word();
  uint64_t list = 0;
  if (count > 0 && free_list_holds(count, &list)) {
    set_position(static_cast<int64_t>(list));
    for (uint64_t i = 1; i <= count; ++i) {
      const uint64_t address = read_word();
      const uint64_t size = read_word();
      if (size < wanted) continue;
      if (!free_space_inside_file(address, size)) break;
      if (size < wanted + smallest_free_remainder) {
        const std::string rest = read_bytes((count - i) * free_entry_size);
        set_position(at(list, i));
        write_bytes(rest);
        set_position(free_count_at);
        write_word(static_cast<uint32_t>(count - 1));
        set_position(static_cast<int64_t>(address) - size_word_size);
        write_word(static_cast<uint32_t>(size));
        return static_cast<uint32_t>(address);
      }
      const uint64_t remainder = size - wanted;
      set_position(static_cast<int64_t>(address) - size_word_size);
      write_word(static_cast<uint32_t>(remainder));
      set_position(at(list, i) + word_size);
      write_word(static_cast<uint32_t>(remainder));
      const uint64_t block = address + remainder;
      set_position(static_cast<int64_t>(block) - size_word_size);
      write_word(static_cast<uint32_t>(wanted));
      return static_cast<uint32_t>(block);
    }
  }
  set_position(-1);
  write_word(static_cast<uint32_t>(wanted));
  return current_position();
}

void db_release_space(uint32_t p) {
  // Once refused, the FreeList in the file no longer changes, so going on (and above all
  // growing the FreeList again and again) would only repeat the same steps.
  if (operation_refused()) return;
  uint64_t freed_size = 0;
  if (!block_inside_file(p, &freed_size)) {
    refuse_operation();
    return;
  }
  set_position(free_count_at);
  uint64_t count = read_word();
  uint64_t list = 0;
  if (!free_list_holds(count, &list)) return;
  set_position(static_cast<int64_t>(list) - size_word_size);
  const uint64_t space = uint64_t{read_word()} - size_word_size;

  // Enlarge the FreeList first when it has no room for one more entry.
  bool moved = false;
  uint64_t old_list = 0;
  if (space < free_entry_size * (count + 1)) {
    const uint64_t larger_space = std::max(space + space / 2, smallest_free_list);
    old_list = list;
    list = db_take_space(static_cast<uint32_t>(std::min<uint64_t>(larger_space, max_file_size)));
    set_position(free_count_at);
    count = read_word();
    if (count * free_entry_size > larger_space) {
      refuse_operation();
      return;
    }
    set_position(free_list_pointer_at);
    write_word(static_cast<uint32_t>(list));
    set_position(static_cast<int64_t>(old_list));
    const std::string entries = read_bytes(free_entry_size * count);
    set_position(static_cast<int64_t>(list));
    write_bytes(entries);
    write_zeros(larger_space > entries.size() ? larger_space - entries.size() : 0);
    set_position(static_cast<int64_t>(list));
    moved = true;
  }

  // Find the first entry above p; below_* describe the last entry below it.
  uint64_t i = 1;
  uint64_t below_address = 0;
  uint64_t below_size = 0;
  uint64_t address = 0;
  uint64_t size = 0;
  while (i <= count) {
    address = read_word();
    size = read_word();
    if (p < address) break;
    below_address = address;
    below_size = size;
    ++i;
  }
  const bool above_exists = i <= count;
  const bool touches_above = above_exists && p + freed_size == address;

  if (i > 1 && below_address + below_size == p) {
    set_position(at(list, i - 1) + word_size);
    if (touches_above) {
      write_word(static_cast<uint32_t>(below_size + freed_size + size));
      set_position(static_cast<int64_t>(list + i * free_entry_size));
      const std::string rest = read_bytes((count - i) * free_entry_size);
      set_position(at(list, i));
      write_bytes(rest);
      set_position(free_count_at);
      write_word(static_cast<uint32_t>(count - 1));
    } else {
      write_word(static_cast<uint32_t>(below_size + freed_size));
    }
  } else if (touches_above) {
    set_position(at(list, i));
    write_word(p);
    write_word(static_cast<uint32_t>(freed_size + size));
  } else {
    set_position(at(list, i));
    const std::string rest = read_bytes((count - i + 1) * free_entry_size);
    set_position(free_count_at);
    write_word(static_cast<uint32_t>(count + 1));
    set_position(at(list, i));
    write_word(p);
    write_word(static_cast<uint32_t>(freed_size));
    write_bytes(rest);
  }

  if (moved) db_release_space(static_cast<uint32_t>(old_list));
}

}  // namespace nw::store
