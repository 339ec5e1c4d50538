#include "core/library/library_export.h"

#include "chess/pgn_writer.h"
#include "chess/san.h"
#include "core/engine/evaluation.h"
#include "core/library/library_game.h"
#include "core/library/stored_review.h"

#include <QStringList>

namespace tarnwick::library {

namespace {

QString nag_for(review::MoveLabel label) {
    switch (label) {
    case review::MoveLabel::brilliant:
        return QStringLiteral("$3");
    case review::MoveLabel::great:
        return QStringLiteral("$1");
    case review::MoveLabel::inaccuracy:
        return QStringLiteral("$6");
    case review::MoveLabel::mistake:
        return QStringLiteral("$2");
    case review::MoveLabel::miss:
    case review::MoveLabel::blunder:
        return QStringLiteral("$4");
    default:
        return {};
    }
}

QString pgn_eval(const engine::EvalPair& pair) {
    if (pair.mate) {
        return QString("#%1").arg(*pair.mate);
    }
    return engine::format_eval(pair.cp, std::nullopt);
}

QString wrap(const QStringList& tokens, int width) {
    QString text;
    QString line;
    for (const QString& token : tokens) {
        if (!line.isEmpty() && line.size() + 1 + token.size() > width) {
            text += line + QLatin1Char('\n');
            line.clear();
        }
        line += (line.isEmpty() ? QString() : QStringLiteral(" ")) + token;
    }
    return text + line + QLatin1Char('\n');
}

QString annotated_game(chess::Game game, const QList<review::AnnotatedResult>& records,
                       const LibraryReview& review) {
    if (review.white_accuracy) {
        game.set_header("WhiteAccuracy",
                        QString::number(*review.white_accuracy, 'f', 1).toStdString());
    }
    if (review.black_accuracy) {
        game.set_header("BlackAccuracy",
                        QString::number(*review.black_accuracy, 'f', 1).toStdString());
    }
    chess::Game headers_only(game.start());
    headers_only.headers = game.headers;
    headers_only.result = game.result;
    const QString written = QString::fromStdString(chess::write_pgn(headers_only));
    const QString headers = written.left(written.indexOf(QStringLiteral("\n\n")));

    QStringList tokens;
    chess::Position board = game.start();
    bool need_number = true;
    const std::vector<chess::Move> moves = game.main_line();
    for (size_t i = 0; i < moves.size(); ++i) {
        const chess::Move move = moves[i];
        if (board.turn() == chess::WHITE) {
            tokens.append(QString("%1.").arg(board.fullmove_number()));
        } else if (need_number) {
            tokens.append(QString("%1...").arg(board.fullmove_number()));
        }
        tokens.append(QString::fromStdString(chess::to_san(board, move)));
        board.push(move);
        need_number = false;
        if (qsizetype(i) >= records.size() || !records[qsizetype(i)].label) {
            continue;
        }
        const review::AnnotatedResult& record = records[qsizetype(i)];
        if (const QString nag = nag_for(*record.label); !nag.isEmpty()) {
            tokens.append(nag);
        }
        QString comment = review::to_text(*record.label);
        const bool ended = engine::final_eval(board).has_value();
        if (!ended && record.eval_after && (record.eval_after->cp || record.eval_after->mate)) {
            comment += QString(" [%eval %1]").arg(pgn_eval(*record.eval_after));
        }
        tokens.append(QLatin1Char('{') + comment + QLatin1Char('}'));
        need_number = true;
    }
    tokens.append(QString::fromStdString(std::string(chess::to_text(game.result))));
    return headers + QStringLiteral("\n\n") + wrap(tokens, 80);
}

} // namespace

QString export_pgn(const LibraryStore& store, const QList<qint64>& ids, bool annotated) {
    QString text;
    for (const qint64 id : ids) {
        const std::optional<LibraryGame> game = store.game(id);
        if (!game) {
            continue;
        }
        const std::optional<chess::Game> pgn = pgn_game(*game);
        if (!pgn) {
            continue;
        }
        if (!text.isEmpty()) {
            text += QLatin1Char('\n');
        }
        std::optional<LibraryReview> review = annotated ? store.current_review(id) : std::nullopt;
        const QList<review::AnnotatedResult> records =
            review ? annotated_results(*review, *pgn) : QList<review::AnnotatedResult>{};
        if (!records.isEmpty()) {
            text += annotated_game(*pgn, records, *review);
        } else {
            text += QString::fromStdString(chess::write_pgn(*pgn));
        }
    }
    return text;
}

} // namespace tarnwick::library
