/*
 * Chains recorders through previous_: a new one becomes current and its destructor brings back the
 * one before, so nested recorders must end in reverse order.
 */
#include "gui/look/sound_recorder.h"

namespace tarnwick::gui {

namespace {
SoundRecorder* active = nullptr;
}

SoundRecorder::SoundRecorder() : previous_(active) {
    active = this;
}

SoundRecorder::~SoundRecorder() {
    active = previous_;
}

SoundRecorder* SoundRecorder::current() {
    return active;
}

QStringList SoundRecorder::kinds() const {
    QStringList kinds;
    for (const Played& sound : played_) {
        kinds << sound.kind;
    }
    return kinds;
}

} // namespace tarnwick::gui
