// The browser's seam (book_seam.h) on a book's file: reads as a reader, writes as a short-lived
// writer, watches the file's stamp, and looks through long lists on several threads.
//
// Guarantees:
// - read() opens the book as the commands that only read do (never created, never changed, no
//   writer kept out), copies every contact and closes the file again: between reads and writes
//   the browser holds no file, no lock and nothing of the store.
// - write() opens the book through open_writer, the same opening (and wait for another writer)
//   as the command line's writers, makes the changes in one batch, brings them to stable storage
//   and closes the file. A missing book is made by the first write. It reports kept only when
//   the batch was kept; anything refused leaves the file as it was.
// - changed_outside() is true once the file's stamp differs from the one taken before the last
//   read (or after the last write that found the file as last read), and also while that stamp
//   was a change less than a second old, since a write in the same tick of the file system's
//   clock leaves the stamp as it was (then at most every quarter second, so keys typed meanwhile
//   do not each read the book). A write that found the file changed since the last read
//   leaves it true, so the browser reads again.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "browse/book_seam.h"
#include "contacts/book.h"
#include "platform/file_stamp.h"

namespace nw::browse {

class BookFile final : public BookSeam {
 public:
  using OpenWriter = std::function<contacts::Book(contacts::OpenRequest request)>;
  // recheck: how often a recent stamp is read again (see above).
  BookFile(std::string path, OpenWriter open_writer,
           std::chrono::milliseconds recheck = std::chrono::milliseconds(250));

  Reading read() override;
  std::optional<std::vector<contact::Property>> details_of(int64_t key) override;
  bool changed_outside() override;
  WriteOutcome write(const std::vector<Change>& changes, bool overwrite) override;
  std::vector<size_t> holding(const std::vector<Entry>& entries, const std::vector<size_t>& from,
                              const interchange::SearchNeedle& needle) override;

 private:
  std::string path_;  // as the store names the book
  std::string file_;  // the file that name stands for
  OpenWriter open_writer_;
  platform::FileStamp stamp_;
  bool settled_ = false;  // stamp_ was no recent change (platform::changed_recently)
  std::chrono::steady_clock::time_point stamped_at_{};
  std::chrono::milliseconds recheck_;
};

// The sentence the status line shows for a book that could not be opened in this state.
std::string state_sentence(contacts::BookState state, const std::string& path,
                           const std::string& reason);

}  // namespace nw::browse
