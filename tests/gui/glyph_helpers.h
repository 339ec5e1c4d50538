#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QRawFont>
#include <QString>
#include <QStringList>
#include <QTextLayout>

namespace tarnwick::test {

// Whether Qt finds a glyph for `code` in `font` or in a font of its fallback chain, as it
// does when it lays out text; a character without one is drawn as the missing-glyph box.
inline bool has_glyph(char32_t code, const QFont& font) {
    const QString text = QString::fromUcs4(&code, 1);
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    const QList<QGlyphRun> runs = layout.glyphRuns();
    if (runs.isEmpty()) {
        return false;
    }
    for (const QGlyphRun& run : runs) {
        if (!run.rawFont().supportsCharacter(code)) {
            return false;
        }
        for (quint32 glyph : run.glyphIndexes()) {
            if (glyph == 0) {
                return false;
            }
        }
    }
    return true;
}

// The characters of `text` (spaces and controls aside) that `font` cannot draw, as "U+XXXX".
inline QStringList missing_glyphs(const QString& text, const QFont& font) {
    QStringList missing;
    for (char32_t code : text.toUcs4()) {
        const QString one = QString::fromUcs4(&code, 1);
        if (one.trimmed().isEmpty() || QChar::category(code) == QChar::Other_Control) {
            continue;
        }
        if (!has_glyph(code, font)) {
            missing.append(
                QStringLiteral("U+%1").arg(uint(code), 4, 16, QLatin1Char('0')).toUpper());
        }
    }
    missing.removeDuplicates();
    return missing;
}

} // namespace tarnwick::test
