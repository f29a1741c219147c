// Result<T>: a value or a human-readable error, returned by every format reader.
// Readers never throw and never crash on bad bytes; they say what was wrong instead.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace rb::formats {

template <typename T> class Result {
public:
    static Result success(T value) {
        Result r;
        r.value_ = std::move(value);
        return r;
    }
    static Result failure(std::string error) {
        Result r;
        r.error_ = std::move(error);
        if (r.error_.empty()) {
            r.error_ = "unknown error";
        }
        return r;
    }

    bool ok() const { return value_.has_value(); }
    explicit operator bool() const { return ok(); }

    // Only valid when ok().
    const T& value() const { return *value_; }
    T& value() { return *value_; }
    T take() { return std::move(*value_); }

    // Empty when ok().
    const std::string& error() const { return error_; }

private:
    std::optional<T> value_;
    std::string error_;
};

// For writers: empty string means success.
using Status = std::string;

} // namespace rb::formats
