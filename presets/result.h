// Results of operations that can fail with a message meant for the user.
#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tapestrel {

/// A failure: a short text shown to the user as it is.
struct Error {
    std::string message;
};

/// Either a value or an `Error`. `Result<Unit>` (alias `Status`) is success-or-message.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}  // NOLINT: implicit by design
    Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}      // NOLINT: implicit by design

    bool ok() const noexcept { return v_.index() == 0; }
    explicit operator bool() const noexcept { return ok(); }
    /// The value; only when ok().
    const T& value() const& { return std::get<0>(v_); }
    T& value() & { return std::get<0>(v_); }
    T&& value() && { return std::get<0>(std::move(v_)); }
    const T* operator->() const { return &std::get<0>(v_); }
    const T& operator*() const& { return std::get<0>(v_); }
    /// The message; only when !ok().
    const std::string& error() const { return std::get<1>(v_).message; }

private:
    std::variant<T, Error> v_;
};

struct Unit {
    friend bool operator==(Unit, Unit) noexcept { return true; }
};
using Status = Result<Unit>;

inline Status success() { return Unit{}; }
inline Error fail(std::string message) { return Error{std::move(message)}; }

}  // namespace tapestrel
