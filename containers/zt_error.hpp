// The one base type of every exception of the system.
//
// Each failure of a unit is a small type of its own, declared inside the
// unit's namespace and carrying the failure's full traced name
// ("INTERFACE_OS.OS_SOCKET_ERROR").  Callers catch the precise type; code
// that must report any failure catches zt_error::error and reads name().
#pragma once

#include <exception>

namespace zt_error {

struct error : std::exception {
    explicit error(const char* full_name) noexcept : name_(full_name) {}
    [[nodiscard]] const char* name() const noexcept { return name_; }
    [[nodiscard]] const char* what() const noexcept override { return name_; }

  private:
    const char* name_;  // static text, never owned
};

}  // namespace zt_error

// Declares an exception type Type whose traced name is FullName.
#define ZT_EXCEPTION(Type, FullName)                                 \
    struct Type : ::zt_error::error {                                \
        Type() noexcept : ::zt_error::error(FullName) {}   \
    }
