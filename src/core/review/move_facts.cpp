/*
 * Explains in figures and sentences why a move got its label. move_facts gathers scores, lines and
 * material for one move, and game_facts calls it along the main line, giving each call the next
 * record as a source for the reply. why_texts turns the facts into translated sentences, which
 * coach_reasons joins for the notable moves. Facts are always computed against the position before
 * the move, so the board is pushed only after each call.
 */
#include "core/review/move_facts.h"

#include "app/i18n.h"
#include "chess/san.h"
#include "core/review/move_classification.h"

#include <QVariantMap>
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace tarnwick::review {

namespace {

double one_decimal(double value) {
    // nearbyint follows the current rounding mode; in the default one, ties go to the even digit,
    // so 0.25 becomes 0.2.
    return std::nearbyint(value * 10.0) / 10.0;
}

std::optional<double> one_decimal(std::optional<double> value) {
    return value ? std::optional<double>(one_decimal(*value)) : std::nullopt;
}

// The material of each kind, per side.
struct Material {
    // Indexed by colour, then by piece type. Only pawn to queen are filled, so the king's slot
    // stays zero.
    std::array<std::array<int, 7>, 2> count{};

    explicit Material(const chess::Position& pos) {
        for (const chess::Color color : {chess::WHITE, chess::BLACK}) {
            for (int type = chess::PAWN; type <= chess::QUEEN; ++type) {
                count[color][size_t(type)] =
                    chess::popcount(pos.pieces(chess::PieceType(type), color));
            }
        }
    }
    // Sums in pawn units: a rook and two pawns give 5 + 2 = 7.
    int value(chess::Color color) const {
        int sum = 0;
        for (int type = chess::PAWN; type <= chess::QUEEN; ++type) {
            sum += count[color][size_t(type)] * PIECE_VALUES[size_t(type)];
        }
        return sum;
    }
};

// SAN of a UCI line from `pos`, as far as it plays.
QStringList san_line(chess::Position pos, const QStringList& uci) {
    QStringList out;
    for (const QString& text : uci) {
        // Each move is parsed against the position reached so far, so the first one that fails
        // ends the line and the moves before it are kept.
        const auto move = chess::parse_uci(pos, text.toStdString());
        if (!move || !pos.is_legal(*move)) {
            break;
        }
        // The SAN must be made before the push, since it describes the move from the position it
        // is played in.
        out.append(QString::fromStdString(chess::to_san(pos, *move)));
        pos.push(*move);
    }
    return out;
}

QStringList first_line(const QList<engine::CandidateLine>& lines) {
    if (lines.isEmpty()) {
        return {};
    }
    // A candidate without a continuation still yields a line of one move, its own.
    return lines.first().pv.isEmpty() ? QStringList{lines.first().uci} : lines.first().pv;
}

// Needs facts.label to be set already. A best label splits in two, depending on whether the move
// mates; the labels decided by thresholds all share the loss rule, and rule_text tells them apart
// again.
LabelRule rule_of(const MoveFacts& facts, bool gives_mate) {
    if (!facts.label) {
        return LabelRule::loss;
    }
    switch (*facts.label) {
    case MoveLabel::book:
        return LabelRule::book;
    case MoveLabel::forced:
        return LabelRule::forced;
    case MoveLabel::brilliant:
        return LabelRule::brilliant;
    case MoveLabel::great:
        return LabelRule::great;
    case MoveLabel::only_move:
        return LabelRule::only_move;
    case MoveLabel::miss:
        return LabelRule::miss;
    case MoveLabel::best:
        return gives_mate ? LabelRule::mate : LabelRule::best;
    default:
        return LabelRule::loss;
    }
}

QString number(double value) {
    return QString::number(value, 'f', 1);
}

QString piece_name(chess::PieceType type, const QString& language) {
    // The keys follow the order of chess::PieceType. A swing from material_along names only
    // knights to queens, so the slots at both ends are not reached that way.
    static constexpr std::array<const char*, 7> KEYS{"",
                                                     "why_piece_pawn",
                                                     "why_piece_knight",
                                                     "why_piece_bishop",
                                                     "why_piece_rook",
                                                     "why_piece_queen",
                                                     ""};
    return t(QString::fromLatin1(KEYS[size_t(type)]), language);
}

QString rule_text(const MoveFacts& facts, const QString& language) {
    const QVariantMap loss{{"loss", number(facts.loss.value_or(0.0))}};
    switch (facts.rule) {
    case LabelRule::book:
        return t("why_rule_book", language);
    case LabelRule::forced:
        return t("why_rule_forced", language);
    case LabelRule::mate:
        return t("why_rule_mate", language);
    case LabelRule::brilliant:
        return t("why_rule_brilliant", language);
    case LabelRule::great:
        return t("why_rule_great", language, {{"gap", number(facts.gap.value_or(0.0))}});
    case LabelRule::only_move:
        return t("why_rule_only_move", language, {{"gap", number(facts.gap.value_or(0.0))}});
    case LabelRule::miss:
        // A miss has two causes in classify_move. A lost mate is told by its distance, and the
        // other by the percentages before and after.
        if (facts.missed_mate) {
            return t("why_rule_miss_mate", language, {{"mate", *facts.missed_mate}});
        }
        return t("why_rule_miss", language,
                 {{"before", number(facts.win_before.value_or(0.0))},
                  {"after", number(facts.win_after.value_or(0.0))}});
    case LabelRule::best:
        // A best label can also come from the move score alone, when an evaluation was missing;
        // there is then no loss to quote.
        return facts.loss ? t("why_rule_best", language, loss) : t("why_rule_fallback", language);
    case LabelRule::loss:
        break;
    }
    // Only the loss rule gets this far. Without both a loss and a label there is no threshold to
    // name.
    if (!facts.loss || !facts.label) {
        return t("why_rule_fallback", language);
    }
    switch (*facts.label) {
    case MoveLabel::excellent:
        return t("why_rule_excellent", language, loss);
    case MoveLabel::good:
        return t("why_rule_good", language, loss);
    case MoveLabel::inaccuracy:
        return t("why_rule_inaccuracy", language, loss);
    case MoveLabel::mistake:
        return t("why_rule_mistake", language, loss);
    default:
        return t("why_rule_blunder", language, loss);
    }
}

QString material_text(const MaterialSwing& swing, const QString& language) {
    if (swing.pawns == 0) {
        return {};
    }
    // The swing is seen from the mover's side, so a negative number is the mover's loss.
    const bool loses = swing.pawns < 0;
    const int pawns = std::abs(swing.pawns);
    // A swing without a named piece is told as a number of pawns, with a separate message for
    // exactly one.
    if (swing.piece && *swing.piece != chess::PAWN) {
        return t(loses ? "why_loses_piece" : "why_wins_piece", language,
                 {{"piece", piece_name(*swing.piece, language)}});
    }
    if (pawns == 1) {
        return t(loses ? "why_loses_pawn" : "why_wins_pawn", language);
    }
    return t(loses ? "why_loses_pawns" : "why_wins_pawns", language, {{"pawns", pawns}});
}

nlohmann::ordered_json optional_number(std::optional<double> value) {
    return value ? nlohmann::ordered_json(*value) : nlohmann::ordered_json(nullptr);
}

nlohmann::ordered_json text_list(const QStringList& list) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const QString& item : list) {
        out.push_back(item.toStdString());
    }
    return out;
}

} // namespace

QString to_text(LabelRule rule) {
    // Indexed by the enum's value, so this list must keep the order in which LabelRule declares
    // its members. to_json writes these words too.
    static constexpr std::array<const char*, 9> WORDS{
        "book", "forced", "mate", "best", "brilliant", "great", "only_move", "miss", "loss"};
    return QString::fromLatin1(WORDS[size_t(rule)]);
}

// Plays the line as far as it is legal and compares the material balance at its end with the
// start, in pawns from the view of the side to move in `before`. Promotions count as well, since
// pieces are recounted on the final board.
MaterialSwing material_along(const chess::Position& before, const QStringList& line) {
    const chess::Color mover = before.turn();
    const Material start(before);
    const auto balance = [mover](const Material& m) { return m.value(mover) - m.value(!mover); };
    chess::Position pos = before;
    chess::Position previous = before;
    bool last_was_capture = false;
    for (const QString& text : line) {
        const auto move = chess::parse_uci(pos, text.toStdString());
        if (!move || !pos.is_legal(*move)) {
            break;
        }
        // Whether the move captures must be asked before it is pushed, while the captured piece is
        // still on the board.
        last_was_capture = pos.is_pseudo_capture(*move);
        // Stays one move behind, so the position before the last capture is at hand when the line
        // ends.
        previous = pos;
        pos.push(*move);
    }
    // A line that ends on a capture the other side could answer stops mid-exchange; the
    // position before that capture says more than half a trade.
    const chess::Move last = pos.peek().value_or(chess::Move::null());
    // After the push it is the other side's turn, so this asks whether that side can retake. If a
    // line ends with a queen taking a guarded knight, the knight is not counted as won.
    const bool answerable = last_was_capture && pos.is_attacked_by(pos.turn(), last.to);
    const std::optional<Material> settled(answerable ? Material(previous) : Material(pos));
    MaterialSwing swing;
    // A mover who gives a knight and takes one pawn ends at -3 + 1 = -2.
    swing.pawns = balance(*settled) - balance(start);
    if (swing.pawns == 0) {
        return swing;
    }
    // One piece explains the swing when it is the only kind the losing side is short of and
    // the other side got back no more than a pawn for it.
    const chess::Color loser = swing.pawns < 0 ? mover : !mover;
    std::optional<chess::PieceType> only;
    int kinds = 0;
    // Pawns are left out, so a pawn given in return does not hide the piece that was lost.
    for (int type = chess::KNIGHT; type <= chess::QUEEN; ++type) {
        if (settled->count[loser][size_t(type)] < start.count[loser][size_t(type)]) {
            only = chess::PieceType(type);
            ++kinds;
        }
    }
    // A knight lost for a pawn fits: the swing is 2, one away from 3. A rook lost for a bishop
    // does not: the swing is also 2, but the rook is worth 5, so only the pawn count is reported.
    // `only` is read solely when exactly one kind was found.
    if (kinds == 1 && std::abs(std::abs(swing.pawns) - PIECE_VALUES[size_t(*only)]) <= 1) {
        swing.piece = only;
    }
    return swing;
}

MoveFacts move_facts(const chess::Position& before, chess::Move move, const AnnotatedResult& record,
                     const AnnotatedResult* next) {
    MoveFacts facts;
    facts.white_moved = before.turn() == chess::WHITE;
    facts.move_number = before.fullmove_number();
    facts.san = QString::fromStdString(chess::to_san(before, move));
    facts.label = record.label;
    chess::Position after = before;
    after.push(move);
    const bool gives_mate = after.is_checkmate();
    // rule_of reads the label, so this has to follow its assignment.
    facts.rule = rule_of(facts, gives_mate);
    // A book move keeps only its identity, label and rule; scores, lines and material stay at
    // their defaults.
    if (record.book) {
        return facts;
    }
    const bool white = facts.white_moved;
    const auto win_before = mover_win(record.eval_before, white);
    // A mating move counts as 100 for the mover whatever evaluation was recorded.
    const auto win_after =
        gives_mate ? std::optional<double>(100.0) : mover_win(record.eval_after, white);
    facts.win_before = one_decimal(win_before);
    facts.win_after = one_decimal(win_after);
    if (win_before && win_after) {
        // The loss is taken from the unrounded figures and rounded once. 60.04 and 54.96 give 5.1,
        // although the displayed 60.0 and 55.0 differ by 5.0.
        facts.loss = one_decimal(std::max(0.0, *win_before - *win_after));
        facts.gap = one_decimal(second_best_gap(record, *win_before, white));
    }
    facts.played_best =
        record.best_move && *record.best_move == QString::fromStdString(move.to_uci());
    facts.best_line = san_line(before, first_line(record.alts));
    if (facts.best_line.isEmpty() && record.best_move) {
        facts.best_line = san_line(before, {*record.best_move});
    }
    // The reply is the opponent's best line from the position after the move. The next record's
    // candidates start from that same position, so they can stand in for it.
    QStringList reply = first_line(record.replies);
    if (reply.isEmpty() && next && !next->book) {
        reply = first_line(next->alts); // records made before replies were kept
    }
    // After mate there is no reply to show and no distance left to report.
    if (!gives_mate) {
        facts.reply_line = san_line(after, reply);
        facts.mate_in = mover_mate(record.eval_after, white);
        // why_texts tells the two cases apart by sign, and zero has none. An absent distance does
        // not equal 0 and is left alone.
        if (facts.mate_in == 0) {
            facts.mate_in.reset();
        }
    }
    const auto mate_before = mover_mate(record.eval_before, white);
    // Relies on mate_in being set above. A mover who had mate in 3 and now has no mate of their
    // own gets 3 here; one who still mates, or has just mated, gets nothing.
    if (mate_before && *mate_before > 0 && !(facts.mate_in && *facts.mate_in > 0) && !gives_mate) {
        facts.missed_mate = mate_before;
    }
    QStringList whole{QString::fromStdString(move.to_uci())};
    whole.append(reply);
    // The line starts with the played move so that its own capture counts. When it mates, any
    // recorded reply is cut off.
    facts.material = material_along(before, gives_mate ? whole.mid(0, 1) : whole);
    // A move that lost ground is explained by what the reply takes; a capture of its own that
    // the reply leaves alone (the recapture past the line's end, a positional answer) is not
    // a gain to report, so the reply itself must move the balance the same way.
    const bool lost_ground = facts.loss && *facts.loss > GOOD_MAX;
    if (lost_ground && !gives_mate && facts.material.pawns != 0) {
        // This call sees the swing from the opponent's side, hence the minus: a reply that wins a
        // knight gives +3 there and -3 for the mover. The swing is kept only if this has the same
        // sign, so a pawn won by the move with a quiet reply is dropped.
        const int reply_change = -material_along(after, reply).pawns;
        if (reply_change == 0 || (reply_change > 0) != (facts.material.pawns > 0)) {
            facts.material = {};
        }
    }
    return facts;
}

QList<MoveFacts> game_facts(const chess::Game& game, const QList<AnnotatedResult>& records) {
    QList<MoveFacts> out;
    const std::vector<chess::Move> moves = game.main_line();
    chess::Position board = game.start();
    // Stops at the shorter list, because a record without a move, or a move without a record, has
    // nothing to explain.
    const qsizetype count = std::min<qsizetype>(records.size(), qsizetype(moves.size()));
    for (qsizetype i = 0; i < count; ++i) {
        const chess::Move move = moves[size_t(i)];
        // Past an illegal move the board would no longer match the records, so the facts gathered
        // so far are returned.
        if (!board.is_legal(move)) {
            break;
        }
        // The last record has no successor, and move_facts accepts null for it.
        const AnnotatedResult* next = i + 1 < records.size() ? &records[i + 1] : nullptr;
        MoveFacts facts = move_facts(board, move, records[i], next);
        // Plies count from 1, so the first move of the game is ply 1 whichever side plays it.
        facts.ply = int(i) + 1;
        out.append(facts);
        board.push(move);
    }
    return out;
}

nlohmann::ordered_json to_json(const MoveFacts& facts) {
    // Writes a selection of the facts: absent numbers become null so that the keys stay the same
    // for each move, while label, SAN, gap and missed mate are left out.
    return {{"rule", to_text(facts.rule).toStdString()},
            {"win_before", optional_number(facts.win_before)},
            {"win_after", optional_number(facts.win_after)},
            {"loss", optional_number(facts.loss)},
            {"best_line", text_list(facts.best_line)},
            {"reply_line", text_list(facts.reply_line)},
            {"material", facts.material.pawns},
            {"mate_in", facts.mate_in ? nlohmann::ordered_json(*facts.mate_in)
                                      : nlohmann::ordered_json(nullptr)}};
}

// The order is fixed: the rule, the percentages, the best line, the reply and then its
// consequences. Each part after the first is left out when its facts are absent.
QStringList why_texts(const MoveFacts& facts, const QString& language) {
    QStringList lines{rule_text(facts, language)};
    // These two labels do not depend on the quality of the move, so scores and lines would explain
    // nothing.
    if (facts.rule == LabelRule::book || facts.rule == LabelRule::forced) {
        return lines;
    }
    if (facts.win_before && facts.win_after) {
        lines.append(
            t("why_win", language,
              {{"before", number(*facts.win_before)}, {"after", number(*facts.win_after)}}));
    }
    if (!facts.best_line.isEmpty()) {
        // When the engine's move was played, the line is shown as its continuation instead of as
        // an alternative.
        if (facts.played_best) {
            lines.append(t("why_line_played", language, {{"line", facts.best_line.join(' ')}}));
        } else {
            lines.append(
                t("why_line_best", language,
                  {{"move", facts.best_line.first()}, {"line", facts.best_line.join(' ')}}));
        }
    }
    // Collected apart from the other lines because they are appended after the reply that brings
    // them about.
    QStringList consequences;
    if (facts.mate_in && *facts.mate_in < 0) {
        // The distance is negative when the opponent mates, so -4 is told as mate in 4.
        consequences.append(t("why_allows_mate", language, {{"mate", -*facts.mate_in}}));
    } else if (facts.mate_in && *facts.mate_in > 0 && facts.rule != LabelRule::mate) {
        consequences.append(t("why_keeps_mate", language, {{"mate", *facts.mate_in}}));
    }
    // With a mate on either side, material no longer decides anything and is not mentioned.
    if (!facts.mate_in) {
        if (const QString material = material_text(facts.material, language); !material.isEmpty()) {
            consequences.append(material);
        }
    }
    if (!facts.reply_line.isEmpty()) {
        lines.append(t("why_reply", language, {{"line", facts.reply_line.join(' ')}}));
    }
    lines.append(consequences);
    return lines;
}

// Quiet labels such as book, forced, best, excellent and good are left out, which keeps the
// coach's text to the moves worth discussing.
bool is_notable(MoveLabel label) {
    switch (label) {
    case MoveLabel::brilliant:
    case MoveLabel::great:
    case MoveLabel::only_move:
    case MoveLabel::inaccuracy:
    case MoveLabel::mistake:
    case MoveLabel::miss:
    case MoveLabel::blunder:
        return true;
    default:
        return false;
    }
}

// The text is always built in English, independent of the language used for why_texts elsewhere.
QString coach_reasons(const QList<MoveFacts>& facts) {
    const QString english = QString::fromLatin1(LANGUAGE_EN);
    QStringList lines;
    for (const MoveFacts& move : facts) {
        if (!move.label || !is_notable(*move.label)) {
            continue;
        }
        // Follows PGN numbering: "12." for White's move and "12..." for Black's.
        const QString number = QString::number(move.move_number) + (move.white_moved ? "." : "...");
        // One arg call with four strings replaces all places in a single pass, so a percent sign
        // and digit inside an inserted text are not taken for another place.
        lines.append(
            QString("%1 %2 (%3): %4")
                .arg(number, move.san, to_text(*move.label), why_texts(move, english).join(' ')));
    }
    // Without a notable move the result is empty, so the heading does not appear on its own.
    if (lines.isEmpty()) {
        return {};
    }
    return QStringLiteral("Why the notable moves got their labels:\n") + lines.join('\n');
}

} // namespace tarnwick::review
