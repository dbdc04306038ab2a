// A value or the reason there is none: the shape of every check and reader of
// the desktop's command services (std::expected arrives with C++23).
#pragma once

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace mirn::desktop {

template <class E>
struct Unexpected {
  E error;
};

// The error type is decayed, so unexpected("text") holds a const char*. Expected then converts it
// into its std::string error.
template <class E>
Unexpected<std::decay_t<E>> unexpected(E&& error) {
  return {std::forward<E>(error)};
}

template <class T, class E = std::string>
class Expected {
 public:
  // Implicit, so functions can return a plain value. The in_place_index tags keep things
  // unambiguous when T and E are the same type, as in Expected<std::string>.
  Expected(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  template <class G>
  Expected(Unexpected<G> u) : v_(std::in_place_index<1>, std::move(u.error)) {}

  bool has_value() const { return v_.index() == 0; }
  explicit operator bool() const { return has_value(); }
  // On the error alternative, std::get throws std::bad_variant_access, so check the Expected
  // before dereferencing.
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }
  T&& operator*() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  const E& error() const& { return std::get<1>(v_); }
  E&& error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, E> v_;
};

template <class E>
class Expected<void, E> {
 public:
  Expected() = default;
  template <class G>
  Expected(Unexpected<G> u) : error_(std::move(u.error)), failed_(true) {}

  bool has_value() const { return !failed_; }
  explicit operator bool() const { return has_value(); }
  const E& error() const { return error_; }

 private:
  // Default-constructed and ignored on success; error() is only meaningful when has_value() is
  // false.
  E error_{};
  bool failed_ = false;
};

}  // namespace mirn::desktop
