#include "app/i18n.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <cstdio>

// The catalogue lives in a static library; naming its resource here makes the linker keep it.
static void init_catalogue_resource() {
    Q_INIT_RESOURCE(catalogue);
}

namespace tarnwick {

namespace {

MessageTable load_table(const QString& resource) {
    QFile file(resource);
    MessageTable table;
    if (!file.open(QIODevice::ReadOnly)) {
        return table;
    }
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    for (auto it = object.begin(); it != object.end(); ++it) {
        table.insert(it.key(), it.value().toString());
    }
    return table;
}

QString plain_text(const QVariant& value) {
    if (value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Float) {
        // Shortest form that reads back the same, as a plain number ("2.5", "3").
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    }
    return value.toString();
}

// Only fixed-point formats (".1f") are used. printf rounds the exact binary value,
// so a true half goes to the even digit.
QString formatted(const QVariant& value, const QString& format) {
    static const QRegularExpression fixed(QStringLiteral(R"(^\.(\d{1,2})f$)"));
    const QRegularExpressionMatch match = fixed.match(format);
    if (!match.hasMatch()) {
        return plain_text(value);
    }
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, "%.*f", match.captured(1).toInt(), value.toDouble());
    return QString::fromLatin1(buffer);
}

} // namespace

const QHash<QString, MessageTable>& messages() {
    static const QHash<QString, MessageTable> tables = [] {
        init_catalogue_resource();
        return QHash<QString, MessageTable>{
            {QString(LANGUAGE_ZH), load_table(QStringLiteral(":/catalogue/zh_CN.json"))},
            {QString(LANGUAGE_EN), load_table(QStringLiteral(":/catalogue/en_US.json"))},
        };
    }();
    return tables;
}

QString fill_placeholders(const QString& text, const QVariantMap& values) {
    // "{name}", "{name:.1f}", or "{name|one|other}": the word for one or for any other count.
    static const QRegularExpression placeholder(
        QStringLiteral(R"(\{([^{}:|]+)(?::([^{}|]*)|\|([^{}|]*)\|([^{}|]*))?\})"));
    QString out;
    qsizetype last = 0;
    auto it = placeholder.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        const auto value = values.constFind(match.captured(1));
        if (value == values.constEnd()) {
            out += match.captured(0);
        } else if (match.capturedStart(3) >= 0) {
            out += value->toDouble() == 1.0 ? match.captured(3) : match.captured(4);
        } else if (match.capturedLength(2) > 0) {
            out += formatted(*value, match.captured(2));
        } else {
            out += plain_text(*value);
        }
        last = match.capturedEnd();
    }
    out += QStringView(text).mid(last);
    return out;
}

QString lookup_message(const QHash<QString, MessageTable>& tables, const QString& key,
                       const QString& language, const QVariantMap& values) {
    static const MessageTable empty;
    const auto zh = tables.constFind(QString(LANGUAGE_ZH));
    const MessageTable& fallback = zh == tables.constEnd() ? empty : *zh;
    const auto table = tables.constFind(language);
    const MessageTable& chosen = table == tables.constEnd() ? fallback : *table;

    QString text = chosen.value(key);
    if (text.isEmpty()) {
        text = fallback.value(key, key);
    }
    if (values.isEmpty()) {
        return text;
    }
    return fill_placeholders(text, values);
}

QString t(const QString& key, const QString& language, const QVariantMap& values) {
    return lookup_message(messages(), key, language, values);
}

} // namespace tarnwick
