#pragma once

#include "chess/position.h"

#include <QHash>
#include <QString>
#include <array>
#include <memory>

class QSoundEffect;

namespace tarnwick::gui {

inline constexpr std::array<const char*, 7> SOUND_KINDS{
    "move", "capture", "check", "checkmate", "castle", "promote", "draw",
};
inline constexpr double DEFAULT_VOLUME = 0.6;

// The effect that fits `move`. `board` is the position the board shows: after the move
// when stepping forward, before it when stepping back. Backwards only what the move did
// counts (castle, promotion, capture), never check, mate or a draw.
QString move_sound_kind(const chess::Board& board, chess::Move move, bool forward = true);

// Whether this process can play sound at all: built with Qt Multimedia, and its back end
// offers an audio output. Asked once.
bool multimedia_available();

// The move sounds of one board. Silent until enabled; where sound cannot be played it
// stays silent and says so through is_enabled().
class SoundPlayer {
public:
    SoundPlayer();
    ~SoundPlayer();
    SoundPlayer(const SoundPlayer&) = delete;
    SoundPlayer& operator=(const SoundPlayer&) = delete;

    // Enabled only when asked and sound can be played; enabling loads the chosen set.
    void set_enabled(bool enabled);
    // A name outside SOUND_SETS means the default set.
    void set_set(const QString& name);
    bool is_enabled() const { return enabled_; }
    QString sound_set() const { return set_; }
    // Plays the effect of `kind`, or the "move" effect when the set has none for it.
    void play(const QString& kind);

private:
    struct Effect;

    bool can_play() const;
    void load_set();

    bool enabled_ = false;
    QString set_;
    QString loaded_set_;
    QHash<QString, std::shared_ptr<Effect>> effects_;
    bool multimedia_ = false;
};

} // namespace tarnwick::gui
