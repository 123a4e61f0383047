// Keeping the selected table across calls that work on the book's other tables.
#pragma once

#include <namewell/store.h>
#include <namewell/value.h>

namespace nw::contacts {

// Brings back the table that was selected when it was made.
class SelectionKeeper {
 public:
  SelectionKeeper() : name_(store::selected_table_name()) {}
  ~SelectionKeeper() {
    if (name_.length() > 0) store::db_choose_table(name_);
  }
  SelectionKeeper(const SelectionKeeper&) = delete;
  SelectionKeeper& operator=(const SelectionKeeper&) = delete;

 private:
  Value name_;
};

}  // namespace nw::contacts
