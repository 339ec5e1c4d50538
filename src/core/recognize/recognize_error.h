#pragma once

#include "core/failure.h"

#include <QString>

namespace tarnwick::recognize {

// The failure of reading a board picture: its code is the message key shown to the player.
class RecognizeError : public FailureError {
public:
    explicit RecognizeError(const QString& code) : FailureError(Failure{code, {}, {}}) {}
};

} // namespace tarnwick::recognize
