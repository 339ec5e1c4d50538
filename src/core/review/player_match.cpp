/*
 * Compares player names by a reduced key: the whole text is case-folded first, then everything but
 * letters and digits is dropped. Both public functions compare such keys for equality and refuse
 * an empty one, so a name made only of punctuation matches nobody.
 */
#include "core/review/player_match.h"

#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tarnwick::review {

namespace {

// Full Unicode case folding ("Straße" and "STRASSE" agree), which QString::toCaseFolded
// does not do: it folds one code unit at a time.
QString case_folded(const QString& text) {
    // ICU and Qt both hold UTF-16, so no conversion is needed; folding may lengthen the text.
    icu::UnicodeString folded(reinterpret_cast<const UChar*>(text.utf16()), int32_t(text.size()));
    folded.foldCase(U_FOLD_CASE_DEFAULT);
    return QString(reinterpret_cast<const QChar*>(folded.getBuffer()), folded.length());
}

// Case-folded letters and digits only, so "Magnus_Carlsen" matches "magnus carlsen".
QString matching_key(const QString& name) {
    QString key;
    const QString folded = case_folded(name);
    for (auto it = folded.cbegin(); it != folded.cend(); ++it) {
        char32_t code = it->unicode();
        // A surrogate pair is tested as one code point; the extra step below keeps its low half
        // from being tested alone.
        if (it->isHighSurrogate() && it + 1 != folded.cend() && (it + 1)->isLowSurrogate()) {
            code = QChar::surrogateToUcs4(*it, *(it + 1));
            if (QChar::isLetterOrNumber(code)) {
                key.append(*it).append(*(it + 1));
            }
            ++it;
            continue;
        }
        if (QChar::isLetterOrNumber(code)) {
            key.append(*it);
        }
    }
    return key;
}

} // namespace

bool same_player_name(const QString& a, const QString& b) {
    const QString key = matching_key(a);
    return !key.isEmpty() && key == matching_key(b);
}

std::optional<chess::Color> player_side(const chess::Game& game, const QString& username) {
    const QString key = matching_key(username);
    if (key.isEmpty()) {
        return std::nullopt;
    }
    const auto tag_key = [&](const char* name) {
        const auto value = game.header(name);
        return value ? matching_key(QString::fromStdString(*value)) : QString();
    };
    // White is tested first, so it is the answer when both tags match.
    if (tag_key("White") == key) {
        return chess::WHITE;
    }
    if (tag_key("Black") == key) {
        return chess::BLACK;
    }
    return std::nullopt;
}

} // namespace tarnwick::review
