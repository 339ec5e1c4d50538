#pragma once

#include <QMetaType>
#include <QString>
#include <QVariantMap>
#include <stdexcept>

namespace tarnwick {

// Why a piece of work did not complete, as core reports it everywhere.
// `code` is a catalogue key, or a short code that the worker's header says how to map to
// one; `values` fill that message's placeholders; `detail` is the text underneath (an
// engine's or a service's message, already in the player's language, or a technical
// detail). Any of them may be empty.
struct Failure {
    QString code;
    QVariantMap values;
    QString detail;

    // A failure that has only a ready text.
    static Failure text(const QString& detail) { return Failure{{}, {}, detail}; }

    // What the player reads: the catalogue text of `code` when there is one (`detail`
    // fills an "{error}" placeholder that `values` leave open), otherwise the detail,
    // otherwise the code itself.
    QString message(const QString& language) const;

    bool operator==(const Failure&) const = default;
};

// A Failure on its way out of code that cannot return it; workers turn it back into
// `failed`. what() is the failure's detail, or its code when there is no detail.
class FailureError : public std::runtime_error {
public:
    explicit FailureError(Failure failure);
    const Failure& failure() const { return failure_; }

private:
    Failure failure_;
};

} // namespace tarnwick

Q_DECLARE_METATYPE(tarnwick::Failure)
