/*
 * Picks the sound that fits a move and plays it from the chosen sound set. move_sound_kind() turns
 * a position and a move into a kind name; SoundPlayer::play() looks that name up among the effects
 * load_set() has built. An active SoundRecorder receives the result in place of the speakers and
 * also lets the player be enabled on a machine without audio.
 */
#include "gui/look/sound.h"

#include "app/assets.h"
#include "app/resources.h"
#include "gui/look/sound_recorder.h"

#include <QFileInfo>
#include <QUrl>

#ifdef TARNWICK_HAVE_MULTIMEDIA
#include <QAudioDevice>
#include <QMediaDevices>
#include <QSoundEffect>
#endif

namespace tarnwick::gui {

QString move_sound_kind(const chess::Board& board, chess::Move move, bool forward) {
    chess::Board before = board;
    chess::Board after = board;
    if (forward) {
        // Stepping forward, the board already contains the move, so taking it back gives the
        // position in which castling and captures can be judged.
        if (!before.pop()) {
            return QStringLiteral("move");
        }
    } else {
        if (!before.is_legal(move)) {
            return QStringLiteral("move");
        }
        after.push(move);
    }
    // The order of the tests is the priority of the sounds: a capture that promotes gives
    // "promote", and a castling move that gives check gives "castle".
    if (forward && after.is_checkmate()) {
        return QStringLiteral("checkmate");
    }
    if (forward && after.is_game_over()) {
        return QStringLiteral("draw");
    }
    if (before.is_castling(move)) {
        return QStringLiteral("castle");
    }
    if (move.promotion != chess::NO_PIECE_TYPE) {
        return QStringLiteral("promote");
    }
    if (forward && after.is_check()) {
        return QStringLiteral("check");
    }
    if (before.is_pseudo_capture(move)) {
        return QStringLiteral("capture");
    }
    return QStringLiteral("move");
}

bool multimedia_available() {
#ifdef TARNWICK_HAVE_MULTIMEDIA
    static const bool available = !QMediaDevices::audioOutputs().isEmpty();
    return available;
#else
    return false;
#endif
}

struct SoundPlayer::Effect {
    QString kind;
#ifdef TARNWICK_HAVE_MULTIMEDIA
    std::unique_ptr<QSoundEffect> sound;
#endif
};

SoundPlayer::SoundPlayer() : set_(DEFAULT_SOUND_SET), multimedia_(multimedia_available()) {}

SoundPlayer::~SoundPlayer() = default;

bool SoundPlayer::can_play() const {
    return multimedia_ || SoundRecorder::current() != nullptr;
}

void SoundPlayer::set_enabled(bool enabled) {
    enabled_ = enabled && can_play();
    if (enabled_) {
        load_set();
    }
}

void SoundPlayer::set_set(const QString& name) {
    QString chosen = DEFAULT_SOUND_SET;
    for (const char* known : SOUND_SETS) {
        if (name == known) {
            chosen = name;
        }
    }
    if (chosen == set_) {
        return;
    }
    set_ = chosen;
    if (enabled_) {
        load_set();
    }
}

void SoundPlayer::load_set() {
    // Reloads only when the chosen set differs from the loaded one, so repeated calls cost next to
    // nothing.
    if (!can_play() || loaded_set_ == set_) {
        return;
    }
    effects_.clear();
    loaded_set_ = set_;
    for (const char* kind : SOUND_KINDS) {
        const QString path =
            resource_path("assets", "sounds", set_, QString::fromLatin1(kind) + ".wav");
        // A kind without a file gets no entry, which is what makes play() fall back to "move".
        if (!QFileInfo(path).isFile()) {
            continue;
        }
        auto effect = std::make_shared<Effect>();
        effect->kind = QString::fromLatin1(kind);
#ifdef TARNWICK_HAVE_MULTIMEDIA
        if (multimedia_) {
            effect->sound = std::make_unique<QSoundEffect>();
            effect->sound->setSource(QUrl::fromLocalFile(path));
            effect->sound->setVolume(float(DEFAULT_VOLUME));
        }
#endif
        effects_.insert(effect->kind, effect);
    }
}

void SoundPlayer::play(const QString& kind) {
    if (!enabled_) {
        return;
    }
    load_set();
    auto found = effects_.constFind(kind);
    if (found == effects_.constEnd()) {
        found = effects_.constFind(QStringLiteral("move"));
    }
    if (found == effects_.constEnd()) {
        return;
    }
    const Effect& effect = **found;
    // Comes after the lookup so that the record can name both the kind asked for and the effect
    // found for it.
    if (SoundRecorder* recorder = SoundRecorder::current()) {
        recorder->record({kind, effect.kind, loaded_set_});
        return;
    }
#ifdef TARNWICK_HAVE_MULTIMEDIA
    if (effect.sound) {
        effect.sound->play();
    }
#endif
}

} // namespace tarnwick::gui
