#include "app/pgn_problem.h"

#include "app/i18n.h"

namespace tarnwick {

namespace {

QString where(const chess::Game& game, const QString& language) {
    if (const auto& bad = game.bad_move) {
        const char* key = bad->kind == chess::PgnMoveError::ILLEGAL     ? "pgn_move_illegal"
                          : bad->kind == chess::PgnMoveError::AMBIGUOUS ? "pgn_move_ambiguous"
                          : bad->kind == chess::PgnMoveError::NULL_MOVE ? "pgn_move_null"
                                                                        : "pgn_move_unreadable";
        return t(key, language,
                 {{"move", bad->move_number}, {"san", QString::fromStdString(bad->move_text())}});
    }
    return t("pgn_line", language, {{"line", game.error_line}});
}

} // namespace

std::optional<QString> pgn_game_problem(const std::optional<chess::Game>& game,
                                        const QString& language) {
    if (!game) {
        return t("pgn_invalid", language);
    }
    return pgn_game_problem(*game, language);
}

std::optional<QString> pgn_game_problem(const chess::Game& game, const QString& language) {
    if (!game.ok()) {
        return t("pgn_invalid_at", language, {{"where", where(game, language)}});
    }
    if (!game.start().is_valid()) {
        return t("pgn_invalid", language);
    }
    if (!game.has_moves()) {
        return t("pgn_no_moves", language);
    }
    return std::nullopt;
}

} // namespace tarnwick
