#pragma once

#include "data/library_store.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <initializer_list>
#include <optional>

namespace tarnwick {

// A null QString binds as SQL NULL; text columns want the empty text instead. Values meant
// as NULL are passed as an empty QVariant.
inline QVariant bindable(const QVariant& value) {
    if (value.typeId() == QMetaType::QString && value.toString().isNull()) {
        return QVariant(QStringLiteral(""));
    }
    return value;
}

// A statement prepared and run at once with its values bound, never spliced into the text.
class SqlQuery {
public:
    SqlQuery(const QSqlDatabase& db, const char* sql, std::initializer_list<QVariant> values)
        : query_(db) {
        query_.setForwardOnly(true);
        ok_ = query_.prepare(QString::fromUtf8(sql));
        if (ok_) {
            for (const QVariant& value : values) {
                query_.addBindValue(bindable(value));
            }
            ok_ = query_.exec();
        }
    }
    bool ok() const { return ok_; }
    std::optional<LibraryError> error() const {
        return ok_ ? std::nullopt : std::optional<LibraryError>(library_error(query_.lastError()));
    }
    QSqlQuery* operator->() { return &query_; }
    QSqlQuery& operator*() { return query_; }

private:
    QSqlQuery query_;
    bool ok_ = false;
};

// A value that may be absent, as SQL's NULL.
template <class T> QVariant nullable(const std::optional<T>& value) {
    return value ? QVariant::fromValue(*value) : QVariant();
}

} // namespace tarnwick
