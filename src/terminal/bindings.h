// Key bindings as tables: each entry names the keys that do one thing, how the help shows them,
// and the action. A view's dispatch, its short help line and its help screen are all read from
// its one table, so a key is handled exactly when it is documented.
//
// Guarantees:
// - binding_for() finds the first entry that lists the key; no entry lists key 0, which marks the
//   unused places of `keys`.
// - Nothing here touches a device.
#pragma once

#include <array>
#include <span>
#include <string_view>

namespace nw::terminal {

template <typename Action>
struct Binding {
  std::array<int, 3> keys{};  // the key codes (keys.h) that do it; 0 for an unused place
  std::string_view name{};    // how the help names the keys: "j, Down, Ctrl-N"
  std::string_view help{};    // what it does, for the help screen
  Action action{};
  std::string_view hint{};  // a word for the short help line ("find"); empty: not shown there
};

template <typename Action>
const Binding<Action>* binding_for(std::span<const Binding<Action>> table, int key) {
  if (key == 0) return nullptr;
  for (const Binding<Action>& binding : table) {
    for (int listed : binding.keys) {
      if (listed == key) return &binding;
    }
  }
  return nullptr;
}

}  // namespace nw::terminal
