// The per-type registry of managed states that commands receive as implicit
// arguments.
#pragma once

#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <typeindex>
#include <unordered_map>

namespace nuvok {

std::string demangled_type_name(const std::type_info& type);

// Registering a second object of one type is a programming error.
class StateAlreadyManaged : public std::logic_error {
 public:
  explicit StateAlreadyManaged(const std::string& type_name)
      : std::logic_error("state for type '" + type_name + "' is already being managed") {}
};

class StateRegistry {
 public:
  template <class T>
  void manage(std::shared_ptr<T> state) {
    std::lock_guard lock(mu_);
    auto [it, inserted] = states_.emplace(std::type_index(typeid(T)), std::move(state));
    if (!inserted) throw StateAlreadyManaged(demangled_type_name(typeid(T)));
  }

  template <class T>
  std::shared_ptr<T> try_get() const {
    std::lock_guard lock(mu_);
    auto it = states_.find(std::type_index(typeid(T)));
    return it == states_.end() ? nullptr : std::static_pointer_cast<T>(it->second);
  }

  // For commands: a missing state is reported with the dispatcher's text.
  template <class T>
  std::shared_ptr<T> get(const std::string& field, const std::string& command) const {
    auto s = try_get<T>();
    if (!s) throw std::runtime_error(not_managed_text(field, command));
    return s;
  }

  static std::string not_managed_text(const std::string& field, const std::string& command) {
    return "state not managed for field `" + field + "` on command `" + command +
           "`. You must call `.manage()` before using this command";
  }

 private:
  mutable std::mutex mu_;
  std::unordered_map<std::type_index, std::shared_ptr<void>> states_;
};

}  // namespace nuvok
