#include "core/engine/stockfish_analyzer.h"

#include "app/i18n.h"
#include "app/pgn_problem.h"
#include "app/resources.h"
#include "chess/pgn_reader.h"
#include "chess/polyglot.h"
#include "chess/san.h"
#include "core/engine/evaluation.h"
#include "data/engine_path.h"

#include <stdexcept>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace tarnwick::engine {

namespace {

// Full Unicode case folding ("Straße" and "STRASSE" agree), which QString::toCaseFolded
// does not do: it folds one code unit at a time.
QString case_folded(const QString& text) {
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

QString from_std(const std::string& text) {
    return QString::fromStdString(text);
}

EngineScore engine_score_of(const SearchResult& search) {
    const auto best = search.lines.find(1);
    if (best == search.lines.end() || !best->second.score) {
        return std::monostate{};
    }
    const UciScore& score = *best->second.score;
    if (score.mate) {
        if (*score.mate == 0) {
            return QStringLiteral("Checkmate");
        }
        return QString("Checkmate in %1").arg(*score.mate);
    }
    if (score.cp) {
        return *score.cp;
    }
    return std::monostate{};
}

std::optional<InfoReport> best_line(const SearchResult& search) {
    const auto best = search.lines.find(1);
    if (best == search.lines.end()) {
        return std::nullopt;
    }
    return best->second;
}

// The start position is unusable when the FEN tag does not read or the position is illegal.
bool start_is_valid(const chess::PgnGame& game) {
    if (const auto fen = game.header("FEN")) {
        const auto parsed = chess::Position::from_fen(*fen);
        if (!parsed || !parsed->is_valid()) {
            return false;
        }
    }
    return game.start.is_valid();
}

} // namespace

QString player_side(const QString& pgn_text, const QString& username) {
    const QString key = matching_key(username);
    if (key.isEmpty()) {
        return {};
    }
    const auto game = chess::read_game(pgn_text.toStdString());
    if (!game) {
        return {};
    }
    const auto tag_key = [&](const char* name) {
        const auto value = game->header(name);
        return value ? matching_key(from_std(*value)) : QString();
    };
    if (tag_key("White") == key) {
        return QStringLiteral("white");
    }
    if (tag_key("Black") == key) {
        return QStringLiteral("black");
    }
    return {};
}

StockfishAnalyzer::StockfishAnalyzer(std::optional<QString> engine_path, AnalysisLimit limit,
                                     std::optional<QString> book_path)
    : engine_path_(std::move(engine_path)), limit_(limit), book_path_(std::move(book_path)) {}

StockfishAnalyzer::~StockfishAnalyzer() {
    close();
}

void StockfishAnalyzer::close() {
    if (engine_) {
        engine_->quit();
        engine_.reset();
    }
    book_.reset();
    if (book_state_ == BookState::open) {
        book_state_ = BookState::unopened;
    }
}

void StockfishAnalyzer::open_book() {
    if (book_state_ != BookState::unopened) {
        return;
    }
    book_state_ = BookState::unusable;
    const std::optional<QString> path = book_path_ ? book_path_ : get_opening_book_path();
    if (!path) {
        return;
    }
    auto opened = chess::PolyglotBook::open(path->toStdString());
    if (opened) {
        book_ = std::make_unique<chess::PolyglotBook>(std::move(*opened));
        book_state_ = BookState::open;
    }
}

SearchResult StockfishAnalyzer::search(const QString& fen) {
    SearchResult result = engine_->search(
        fen, SearchLimit{limit_.depth, limit_.seconds, std::nullopt}, REVIEW_MULTIPV);
    ++searches_;
    engine_time_ms_ += result.engine_time_ms;
    return result;
}

GameAnalysis StockfishAnalyzer::analyze(const QString& pgn_text, const QString& language,
                                        const ProgressCallback& on_progress,
                                        const MoveCallback& on_move,
                                        const StopCallback& should_stop) {
    struct Closer {
        StockfishAnalyzer* analyzer;
        ~Closer() { analyzer->close(); }
    } closer{this};
    engine_starts_ = 0;
    searches_ = 0;
    engine_time_ms_ = 0;

    // The board reads the game with the same reader and the same verdict, so a main line
    // that breaks off at a bad move is refused here too rather than reviewed short.
    const auto game = chess::read_game(pgn_text.toStdString());
    if (auto problem = pgn_game_problem(game, language)) {
        return {std::nullopt, std::move(problem), std::nullopt};
    }
    if (!start_is_valid(*game)) {
        return {std::nullopt, t("pgn_invalid", language), std::nullopt};
    }
    const std::vector<chess::Move>& moves = game->moves;
    open_book();

    chess::Position board = game->start;
    const int total = int(moves.size());
    QList<AnalysisResult> results;
    double score_sum = 0.0;
    std::optional<SearchResult> cached; // the after-search of the previous ply

    for (int index = 1; index <= total; ++index) {
        if (should_stop && should_stop()) {
            break;
        }
        const chess::Move move = moves[size_t(index - 1)];
        const bool white = board.turn() == chess::WHITE;
        AnalysisResult record;
        record.turn_color =
            QString("Turn %1 %2").arg(board.fullmove_number()).arg(white ? "White" : "Black");
        record.move = from_std(chess::to_san(board, move));
        record.move_uci = from_std(move.to_uci());
        record.legal_count = int(board.legal_moves().size());

        bool in_book = false;
        if (book_ && index <= BOOK_MAX_PLIES) {
            try {
                in_book = book_->contains(board, move, BOOK_MIN_WEIGHT);
            } catch (const std::exception&) {
                in_book = false;
            }
        }

        if (in_book) {
            board.push(move);
            record.book = true;
            record.move_score = 1.0;
            cached.reset();
        } else {
            if (!engine_) {
                try {
                    const QString path =
                        engine_path_ ? *engine_path_ : get_stockfish_path(language);
                    engine_ = open_stockfish(path);
                    ++engine_starts_;
                } catch (const std::exception& error) {
                    return {std::nullopt, QString::fromUtf8(error.what()), std::nullopt};
                }
            }
            const SearchResult before = cached ? *cached : search(from_std(board.fen()));
            const std::optional<InfoReport> before_best = best_line(before);
            if (before_best && !before_best->pv.isEmpty()) {
                record.best_move = before_best->pv.first();
            }
            record.eval_before = read_score(before_best);
            for (const auto& [number, line] : before.lines) {
                if (!line.pv.isEmpty()) {
                    const EvalPair pair = read_score(line);
                    record.alts.append({line.pv.first(), pair.cp, pair.mate});
                }
            }
            board.push(move);
            const SearchResult after = search(from_std(board.fen()));
            cached = after;
            record.eval_after = read_score(best_line(after));
            record.move_score =
                score_move(record.eval_before, record.eval_after, board.is_checkmate(), white);
            record.engine_score = engine_score_of(after);
        }
        record.fen_after = from_std(board.fen());

        score_sum += record.move_score;
        results.append(record);
        if (on_move) {
            on_move(index, total, record.move, record.fen_after, record);
        }
        if (on_progress) {
            on_progress(index * 100 / total);
        }
    }

    std::optional<double> accuracy;
    if (!results.isEmpty()) {
        accuracy = accuracy_of(score_sum, int(results.size()));
    }
    return {results, std::nullopt, accuracy};
}

} // namespace tarnwick::engine
