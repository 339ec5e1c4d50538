#include "app/dotenv.h"

#include "app/resources.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cstdlib>

namespace tarnwick {

namespace {

// Strips one pair of matching quotes; an unquoted value loses a trailing " # comment".
QString unquote(QString value) {
    value = value.trimmed();
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
        value.back() == value.front()) {
        const QChar quote = value.front();
        value = value.mid(1, value.size() - 2);
        if (quote == '"') {
            value.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
            value.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        }
        return value;
    }
    const qsizetype comment = value.indexOf(QStringLiteral(" #"));
    if (comment >= 0) {
        value.truncate(comment);
    }
    return value.trimmed();
}

} // namespace

int load_dotenv(const QString& path) {
    // A relative path would be read from the working directory, which anyone who can start
    // the program chooses; it could point STOCKFISH_PATH at any program.
    if (path.isEmpty() || QDir::isRelativePath(path)) {
        return 0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return 0;
    }
    static const QRegularExpression line_pattern(
        QStringLiteral(R"(^\s*(?:export\s+)?([A-Za-z_][A-Za-z0-9_]*)\s*=(.*)$)"));
    int count = 0;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
    for (QString line : lines) {
        if (line.endsWith(QLatin1Char('\r'))) {
            line.chop(1);
        }
        if (line.startsWith(QChar(0xFEFF))) {
            line.remove(0, 1);
        }
        const QRegularExpressionMatch match = line_pattern.match(line);
        if (!match.hasMatch()) {
            continue;
        }
        const QByteArray name = match.captured(1).toLatin1();
        if (qEnvironmentVariableIsSet(name.constData())) {
            continue;
        }
        qputenv(name.constData(), unquote(match.captured(2)).toUtf8());
        ++count;
    }
    return count;
}

int load_dotenv() {
    const QString base = base_dir();
    return base.isEmpty() ? 0 : load_dotenv(QDir(base).filePath(QStringLiteral(".env")));
}

} // namespace tarnwick
