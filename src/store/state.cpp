#include "store/state.h"

namespace nw::store {

void record_error(int code, const Value& message, const Value& routine, const Value& details) {
  store_state().errors.push_back(ErrorEntry{code, message, routine, details});
}

void reset_store_state() {
  StoreState& state = store_state();
  for (DatabaseFile& file : state.files) {
    platform::unmap_file(&file.map);
    platform::close_file(&file.file);
  }
  state = StoreState{};
}

const Value& selected_table_name() {
  return store_state().selected_table_name;
}

const std::vector<ErrorEntry>& error_list() {
  return store_state().errors;
}

}  // namespace nw::store
