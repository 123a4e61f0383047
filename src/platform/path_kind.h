// What a name in the file system stands for, told without opening it: a book's file is
// classified before the store opens it, so that a FIFO or a device at the name is refused at
// once instead of blocking the open, and a refusal names its true cause.
//
// Guarantees:
// - path_kind() only looks at the name (a stat of it and of its link, and permission tests): it
//   opens nothing, never blocks on what the name stands for and changes nothing.
// - A symbolic link is followed to what it names; a link that names nothing is told apart from
//   a missing name.
// - For a regular file, writable says whether this process may write it (its mode, its owner, a
//   read-only file system) and folder_writable whether it may make and remove files beside it
//   (beside the file a link names, for a link), as the journal of a change needs.
#pragma once

#include <string>

namespace nw::platform {

enum class PathType {
  missing,        // nothing has the name (or a folder on its way does not exist)
  regular,        // a regular file, or a link to one
  folder,         // a folder, or a link to one
  special,        // a FIFO, a device or a socket, or a link to one
  dangling_link,  // a symbolic link to a name that does not exist
  unreachable,    // the name cannot be looked up: reason says why
};

// Whether a regular file is this user's alone, as ssh judges a key file: one that another user
// owns (root aside) or may write, or that sits in a folder another user owns or may write
// without the sticky bit (so that they may replace it), is not. Always ours on Windows, where
// the profile's folders keep files to their user.
enum class Ownership {
  ours,
  owned_by_another,    // another user (not root) owns the file; root may use any user's file
  others_may_write,    // its group or everyone may write it
  folder_of_another,   // another user (not root) owns its folder
  others_may_replace,  // its folder's group or everyone may write it, without the sticky bit
};

struct PathKind {
  PathType type = PathType::missing;
  bool writable = false;                  // regular files only
  bool folder_writable = false;           // regular files only
  Ownership ownership = Ownership::ours;  // regular files only
  std::string reason;  // unreachable only: the system's reason, e.g. "Permission denied"
};

PathKind path_kind(const std::string& path);

}  // namespace nw::platform
