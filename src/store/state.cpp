// The store's state: recording errors, and the two read-outs of the public interface.
#include "store/state.h"

#include "store/errors.h"

namespace nw::store {

void record_error(const ErrorKind& kind, const char* routine, const Value& details) {
  StoreState& state = store_state();
  state.errors.push_back(ErrorEntry{kind.code, Value(kind.message), Value(routine), details});
  // A write the system refused was rolled back whole: nothing read before or after it is in
  // doubt, so it marks nothing.
  if (state.current_file != -1 && kind.code != error_write_failed) {
    current_database().error_recorded = true;
  }
}

std::string db_failure_reason() {
  const StoreState& state = store_state();
  if (state.current_file == -1) {
    return state.opening_failure ? "" : platform::reason(state.opening_failure);
  }
  if (state.current->failure) return "";
  return platform::reason(state.current->failure);
}

const Value& selected_table_name() {
  return store_state().selected_table_name;
}

const std::vector<ErrorEntry>& error_list() {
  return store_state().errors;
}

}  // namespace nw::store
