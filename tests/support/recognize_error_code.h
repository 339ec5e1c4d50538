#pragma once

#include "core/recognize/recognize_error.h"

#include <QString>
#include <functional>

namespace tarnwick::test {

// The failure code a reading throws, or an empty string when it throws none.
inline QString recognize_error_code(const std::function<void()>& action) {
    try {
        action();
    } catch (const recognize::RecognizeError& error) {
        return error.failure().code;
    }
    return {};
}

} // namespace tarnwick::test
