/*
 * Turns a parsed game into a list row and recovers the game from it later. index_entry copies the
 * headers and records the game's byte range in the shared text; game() and pgn() cut that range
 * out again, and matches() searches the copied fields alone.
 */
#include "core/analysis/pgn_index.h"

#include "app/pgn_problem.h"
#include "chess/pgn_reader.h"

#include <QStringList>

namespace tarnwick::analysis {

namespace {

QString tag(const chess::Game& game, const char* name) {
    return QString::fromStdString(game.header(name).value_or("")).trimmed();
}

} // namespace

chess::Game PgnIndexEntry::game() const {
    if (parsed) {
        return *parsed;
    }
    // Past this check begin <= end <= size holds, so the subtraction cannot wrap and substr cannot
    // throw.
    if (!text || begin > end || end > text->size()) {
        return chess::Game();
    }
    return chess::read_game(std::string_view(*text).substr(begin, end - begin))
        .value_or(chess::Game());
}

QString PgnIndexEntry::pgn() const {
    if (!text || begin > end || end > text->size()) {
        return {};
    }
    return QString::fromUtf8(text->data() + begin, qsizetype(end - begin)).trimmed();
}

bool PgnIndexEntry::matches(const QString& query) const {
    // The joining spaces keep a word from matching across two fields; an empty query matches every
    // entry.
    const QString haystack = QStringList{white, black, event, date, result}.join(' ');
    for (const QString& word : query.split(' ', Qt::SkipEmptyParts)) {
        if (!haystack.contains(word, Qt::CaseInsensitive)) {
            return false;
        }
    }
    return true;
}

PgnIndexEntry index_entry(const chess::Game& game, int number,
                          const std::shared_ptr<const std::string>& text, std::size_t begin,
                          std::size_t end, const QString& language) {
    PgnIndexEntry entry;
    entry.number = number;
    entry.white = tag(game, "White");
    entry.black = tag(game, "Black");
    entry.event = tag(game, "Event");
    entry.date = tag(game, "Date");
    entry.result = QString::fromLatin1(chess::to_text(game.result).data(),
                                       qsizetype(chess::to_text(game.result).size()));
    const std::size_t plies = game.main_line_nodes().size();
    const bool black_first = game.start().turn() == chess::BLACK;
    // 4 plies from White give (4 + 1) / 2 = 2 moves, from Black (4 + 2) / 2 = 3, as Black's first
    // ply fills a move alone.
    entry.moves = int((plies + (black_first ? 2 : 1)) / 2);
    entry.problem = pgn_game_problem(game, language).value_or(QString());
    entry.text = text;
    entry.begin = begin;
    entry.end = end;
    return entry;
}

} // namespace tarnwick::analysis
