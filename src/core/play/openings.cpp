/*
 * Reads a PGN file into a list of named opening lines and supplies their English or Chinese text.
 * load_openings replays each game from the standard start, drops those that fail, and passes the
 * rest to make_opening, which splits the name and looks its parts up in OPENING_NAMES. The display
 * helpers then work on the finished records without going back to the file or the table.
 */
#include "core/play/openings.h"

#include "app/i18n.h"
#include "app/resources.h"
#include "chess/pgn_reader.h"
#include "chess/position.h"
#include "chess/san.h"

#include <QFile>

namespace tarnwick::play {

namespace {

// Separates family from variation in the table's Chinese names, where the English ones use an
// ASCII colon.
const QChar FULL_WIDTH_COLON(0xFF1A);

// Matches the exact UTF-8 bytes, so case and spacing count. The result points into the constant
// table, or is null for an unlisted name.
const OpeningName* find_name(const QString& name) {
    const QByteArray wanted = name.toUtf8();
    for (const OpeningName& row : OPENING_NAMES) {
        if (wanted == row.name) {
            return &row;
        }
    }
    return nullptr;
}

} // namespace

Opening make_opening(const QString& name, std::vector<chess::Move> moves) {
    Opening out;
    out.name = name;
    out.moves = std::move(moves);
    // Only the first colon splits the name: "Sicilian Defense: Najdorf" gives the family "Sicilian
    // Defense" and the variation "Najdorf". Without a colon the whole name is the family.
    const qsizetype colon = name.indexOf(':');
    out.family = (colon < 0 ? name : name.left(colon)).trimmed();
    out.variation = colon < 0 ? QString() : name.mid(colon + 1).trimmed();
    // Two lookups are needed because variation rows carry no category: the category comes from the
    // family row, the full Chinese name from the row for the whole name.
    const OpeningName* family = find_name(out.family);
    const OpeningName* full = find_name(name);
    out.category = QString::fromUtf8(family && family->category ? family->category : "other");
    out.family_zh = family ? QString::fromUtf8(family->name_zh) : out.family;
    out.name_zh = full ? QString::fromUtf8(full->name_zh) : name;
    // A translated variation is cut after the full-width colon. Without one, a name equal to its
    // family leaves variation_zh empty, and a differing name is kept whole.
    const qsizetype zh_colon = out.name_zh.indexOf(FULL_WIDTH_COLON);
    if (zh_colon >= 0) {
        out.variation_zh = out.name_zh.mid(zh_colon + 1);
    } else if (out.name_zh != out.family_zh) {
        out.variation_zh = out.name_zh;
    }
    return out;
}

QList<Opening> load_openings(const QString& path) {
    QList<Opening> out;
    QFile file(path.isEmpty() ? resource_path(QString(OPENINGS_RELATIVE)) : path);
    if (!file.open(QIODevice::ReadOnly)) {
        return out;
    }
    // Decoding and re-encoding replaces undecodable bytes.
    const std::string text = QString::fromUtf8(file.readAll()).toStdString();
    chess::PgnReader reader{std::string_view(text)};
    while (auto game = reader.next()) {
        if (!game->ok() || game->main_line().empty()) {
            continue;
        }
        // Replayed from the standard position whatever the headers say, so a game from a
        // set-up position drops out here.
        chess::Position position;
        bool legal = true;
        for (const chess::Move& move : game->main_line()) {
            if (!position.is_legal(move)) {
                legal = false;
                break;
            }
            position.push(move);
        }
        if (!legal) {
            continue;
        }
        QString name = QString::fromStdString(game->header("Opening").value_or(""));
        if (name.isEmpty()) {
            // Numbered by place in the returned list, not in the file: after two accepted games
            // the next unnamed one is "Opening 3", however many were skipped.
            name = QString("Opening %1").arg(out.size() + 1);
        }
        out.append(make_opening(name, game->main_line()));
    }
    return out;
}

QString opening_display_name(const Opening& opening, const QString& language) {
    // Every language other than English gets the Chinese name, with the English one as the
    // fallback when that is empty.
    if (language == QLatin1String(LANGUAGE_EN) || opening.name_zh.isEmpty()) {
        return opening.name;
    }
    return opening.name_zh;
}

QString opening_san(const Opening& opening) {
    if (opening.moves.empty()) {
        return {};
    }
    return QString::fromStdString(chess::variation_san(chess::Position(), opening.moves));
}

} // namespace tarnwick::play
