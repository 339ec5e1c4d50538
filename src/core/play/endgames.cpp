/*
 * Copies the constant table of endgame positions into a list of QStrings, in the table's order.
 */
#include "core/play/endgames.h"

namespace tarnwick::play {

QList<Endgame> load_endgames() {
    QList<Endgame> out;
    for (const EndgamePosition& position : ENDGAME_POSITIONS) {
        out.append({QString::fromLatin1(position.id), QString::fromLatin1(position.fen)});
    }
    return out;
}

} // namespace tarnwick::play
