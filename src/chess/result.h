#pragma once

#include <string>
#include <utility>
#include <variant>

namespace tarnwick::chess {

// Why a parse or lookup failed, in plain English for logs and error lines.
struct Error {
    std::string message;
};

// A value or the reason there is none; parsing user input fails often, so it never throws.
template <class T> class Result {
public:
    Result(T value) : data_(std::move(value)) {}
    Result(Error error) : data_(std::move(error)) {}

    bool ok() const { return data_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { return std::get<0>(data_); }
    const T& value() const& { return std::get<0>(data_); }
    T&& value() && { return std::get<0>(std::move(data_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const Error& error() const { return std::get<1>(data_); }
    const std::string& message() const { return error().message; }

private:
    std::variant<T, Error> data_;
};

} // namespace tarnwick::chess
