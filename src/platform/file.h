// Open files: their handles, maps, the lock and syncs, as the record store needs them.
// (Files and folders by name are whole_files.h's.)
//
// Guarantees:
// - Every operation reports failure through its IoResult (io_result.h), with the system's error
//   code; nothing is printed.
// - create_new_file() creates the file exclusively: it never truncates or opens a file that
//   exists, nor follows a link that has the name (already_exists() tells that failure apart).
//   The new file may be read and written by its owner only (mode 0600 on POSIX, whatever the
//   umask).
// - open_own_regular_file() opens only a regular file owned by the owner of a given open file,
//   never through a link (nor a reparse point on Windows), and never blocks on a pipe.
// - The lock: two lock bytes beyond every byte a file may hold (4294967295 is the largest size),
//   so that locking them never keeps a read or write of the file's bytes out, on a system whose
//   locks are mandatory either: the writer's byte (held by the one writer for its session) and
//   the copy byte (shared by each reader while it copies the file). lock_for_writing() takes the
//   writer's byte exclusively (and on POSIX also the byte range 0..4294967295, which a build that
//   knows only a whole-file lock tests); test_writer_lock() succeeds when no other open file
//   holds it; hold_copy_lock() takes the copy byte shared; copies_end_within() tells whether no
//   reader holds it, trying again for at most the time given. No lock call ever waits for
//   another process, whatever it holds (a reader, a writer, another program's lockf): a lock
//   held elsewhere is refused at once and told by locked_by_another(). Locks belong to the open
//   file itself, so closing another handle of the same file does not drop them, and another
//   handle in this process conflicts like another process; they end when this handle is closed
//   (or unlocked) or the process ends.
// - copy_into_memory() gives a FileMap over a copy of the file's bytes in the process's own
//   memory: later changes of the file never show in it.
// - A shared FileMap makes the bytes 0..size-1 of a file readable and writable as memory; stores
//   into it reach the operating system at once (a process killed after a store loses nothing).
//   A copy-on-write map reads the file the same way, but its stores stay in this process: the
//   file changes only through write_at(). write_at() and set_file_size() are the ways to grow a
//   file; ensure_mapped() makes grown bytes reachable.
// - sync_file() returns once the file's bytes written so far (through write_at() or its shared
//   map) and its size are on stable storage.
// - Every change that reaches the operating system (writes, stores into a shared map made through
//   store_to_map() and move_in_map(), size changes, syncs, creations, and the removals, renames
//   and folder syncs of whole_files.h) is told to the observer set by observe_files(), so that a
//   test can rebuild what a crash could leave on disk.
// - A test can make the n-th call of one kind fail with an error of its choice, or run an action
//   of its own at that moment, as another program would act then (inject_file_faults()); with no
//   plan set, a call pays one pointer test for it.
// - close_file, write_at, set_file_size, sync_file and copies_end_within allocate no memory and
//   make only async-signal-safe calls, so a termination cleanup may use them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "platform/io_result.h"

namespace nw::platform {

struct File {
  intptr_t handle = -1;
};

struct FileMap {
  uint8_t* data = nullptr;
  uint64_t reach = 0;  // bytes of the address range that may be used once the file holds them
  bool copy_on_write = false;
  bool in_memory = false;  // a copy of the bytes (copy_into_memory), not a map of the file
};

// Creates a new, empty file opened for reading and writing, for its owner alone.
IoResult create_new_file(const std::string& path, File* out);
// Opens an existing file for reading and writing, without truncation.
IoResult open_for_update(const std::string& path, File* out);
// Opens an existing regular file for reading only.
IoResult open_for_reading(const std::string& path, File* out);
// Opens an existing file for reading only when it is a regular file owned by the owner of
// `owner`, reached without a link. nothing_named() tells that nothing has the name,
// untrusted_file() that something else has it (a link, a folder, a pipe, another's file).
IoResult open_own_regular_file(const std::string& path, const File& owner, File* out);
bool nothing_named(IoResult result);
bool untrusted_file(IoResult result);
void close_file(File* file);
// The lock bytes of the lock protocol, beyond the largest file.
inline constexpr uint64_t writer_lock_byte = uint64_t{1} << 32;
inline constexpr uint64_t copy_lock_byte = writer_lock_byte + 1;
IoResult lock_for_writing(const File& file);
IoResult unlock_for_writing(const File& file);
// Takes a shared lock on the writer's byte without waiting and lets it go at once.
IoResult test_writer_lock(const File& file);
// A reader's, for the length of its copy.
IoResult hold_copy_lock(const File& file);
IoResult release_copy_lock(const File& file);
// True when no other open file holds the copy byte, tested every millisecond for at most
// `milliseconds` (0: once).
bool copies_end_within(const File& file, int milliseconds);
IoResult file_size(const File& file, uint64_t* size);
// Reads all n bytes at pos; fails when the file ends first (ENODATA, ERROR_HANDLE_EOF) or the
// read fails.
IoResult read_at(const File& file, uint64_t pos, void* data, size_t n);
// Writes all n bytes at pos, growing the file when pos + n lies beyond its end.
IoResult write_at(const File& file, uint64_t pos, const void* data, size_t n);
// Makes the file exactly size bytes long (new bytes read as zeros). A file with a map must be
// given a smaller size only once its map is gone.
IoResult set_file_size(const File& file, uint64_t size);
// Cuts a file with a shared map back to size bytes, no more than its map reaches, after a growth
// that could not be used, and leaves the map valid over those bytes. Windows refuses to shrink a
// file while a view of it exists, so there the view is made again and its address may change.
IoResult cut_back_mapped_file(const File& file, uint64_t size, FileMap* map);
// map: the file's shared map, when it has one.
IoResult sync_file(const File& file, const FileMap* map = nullptr);

// Maps the file for reading and writing with room to grow to max_size bytes.
IoResult map_file(const File& file, uint64_t size, uint64_t max_size, FileMap* map);
// The same as a copy-on-write map: stores change only this process's view. A file opened for
// reading only can be mapped so.
IoResult map_file_copy_on_write(const File& file, uint64_t size, uint64_t max_size, FileMap* map);
// Makes bytes 0..size-1 reachable through the map after the file has grown. A copy-on-write map
// may be made again on the way, which drops the process's own copies of its pages.
IoResult ensure_mapped(const File& file, uint64_t size, FileMap* map);
// Drops the process's own copies of the pages of a copy-on-write map (of a file now size bytes
// long) that overlap offset..offset+n-1, and on some systems of every page: they read the file
// again. Used once the file holds every byte the map held. The address may change.
IoResult forget_private_copies(const File& file, uint64_t size, FileMap* map, uint64_t offset,
                               uint64_t n);
// Reads bytes 0..size-1 (size > 0) of the file into memory of the process's own, as a map that
// reaches max(size, room) bytes (zeros after the file's); stores into it change only this
// process's copy. A file that ends before size bytes fails with ENODATA (ERROR_HANDLE_EOF).
IoResult copy_into_memory(const File& file, uint64_t size, FileMap* map, uint64_t room = 0);
void unmap_file(FileMap* map);

// An observer of every change this layer makes to files. File handles are named by opened() (a
// handle may be reused after it was closed).
struct FileObserver {
  virtual ~FileObserver() = default;
  virtual void opened(const File& file, const std::string& path, bool emptied) = 0;
  virtual void wrote(const File& file, uint64_t offset, const void* data, size_t n) = 0;
  virtual void resized(const File& file, uint64_t size) = 0;
  virtual void synced(const File& file) = 0;
  virtual void removed(const std::string& path) = 0;
  virtual void renamed(const std::string& from, const std::string& to) = 0;
  virtual void folder_synced(const std::string& path) = 0;
};

inline FileObserver* the_file_observer = nullptr;
// Sets the observer (nullptr: none). Not for use while files are being changed.
inline void observe_files(FileObserver* observer) {
  the_file_observer = observer;
}

// The kinds of call a FaultPlan can make fail, and the calls of each kind (of this header and of
// whole_files.h). Every call counts, also one that needs nothing of the system on this one.
enum class FileCall {
  create,       // create_new_file, make_folder, the temporary file of write_file_atomically
                //   and its kin (write_new_file_atomically, replace_file_if_unchanged)
  write,        // write_at, write_file_atomically's bytes
  resize,       // set_file_size
  sync,         // both sync_file, write_file_atomically's data with Flush::now
  map,          // map_file, map_file_copy_on_write, ensure_mapped, forget_private_copies
  rename,       // rename_without_replacing, write_file_atomically's rename
  remove,       // remove_file, remove_file_if_unchanged
  folder_sync,  // sync_folder_of, write_file_atomically's folder sync with Flush::now
};

// For tests: the nth call of the kind, counted from 1 since the plan was set, fails with error
// (an errno value, or a Windows error code) before it reaches the system, so it changes nothing
// and is told to no observer. The calls before and after it go on as usual. With meanwhile set,
// the nth call first runs it, at the moment another program could act (say, change a file the
// call is about to replace), and then fails with error, or goes on as usual when error is 0.
struct FaultPlan {
  FileCall call = FileCall::write;
  int nth = 1;  // 0: no call fails, the plan only counts
  int error = 0;
  int seen = 0;  // the calls of the kind so far, counted by the calls themselves
  std::function<void()> meanwhile = nullptr;  // must not call this layer
};

inline FaultPlan* the_fault_plan = nullptr;
// Sets the plan (nullptr: none). Not for use while files are being changed.
inline void inject_file_faults(FaultPlan* plan) {
  the_fault_plan = plan;
}

// The failure the plan gives to this call of the kind, or success, after the plan's action for
// it. Allocates nothing (but what the action allocates).
inline IoResult planned_fault(FileCall call) {
  FaultPlan* plan = the_fault_plan;
  if (plan == nullptr || plan->call != call || ++plan->seen != plan->nth) return {};
  if (plan->meanwhile) plan->meanwhile();
  return IoResult{plan->error};
}

// Stores n bytes into a shared map of the file at offset (which the map reaches).
inline void store_to_map(const File& file, FileMap* map, uint64_t offset, const void* data,
                         size_t n) {
  std::memcpy(map->data + offset, data, n);
  if (the_file_observer != nullptr) the_file_observer->wrote(file, offset, map->data + offset, n);
}

// Moves n bytes within a shared map of the file (the ranges may overlap).
inline void move_in_map(const File& file, FileMap* map, uint64_t from, uint64_t to, size_t n) {
  std::memmove(map->data + to, map->data + from, n);
  if (the_file_observer != nullptr) the_file_observer->wrote(file, to, map->data + to, n);
}

}  // namespace nw::platform
