#pragma once

#include <QString>
#include <stdexcept>

namespace tarnwick::recognize {

// The failure of reading a board picture. `code` is the message key shown to the player,
// and the error's text is that same code.
class RecognizeError : public std::runtime_error {
public:
    explicit RecognizeError(const QString& code)
        : std::runtime_error(code.toStdString()), code_(code) {}
    const QString& code() const { return code_; }

private:
    QString code_;
};

} // namespace tarnwick::recognize
