#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace tarnwick::gui {

// While a recorder exists, every SoundPlayer hands the effects it would play to it instead
// of the speakers, and counts as able to play even where the machine has no sound. Board
// and page tests use it to hear what a gesture sounds like. One at a time, GUI thread only.
class SoundRecorder {
public:
    struct Played {
        QString kind;   // what the player was asked for
        QString effect; // the kind whose file would sound ("move" when the set lacks `kind`)
        QString set;    // the sound set it came from
    };

    SoundRecorder();
    ~SoundRecorder();
    SoundRecorder(const SoundRecorder&) = delete;
    SoundRecorder& operator=(const SoundRecorder&) = delete;

    const QList<Played>& played() const { return played_; }
    // The kinds asked for, in order.
    QStringList kinds() const;
    void clear() { played_.clear(); }

    // The recorder in place, or null.
    static SoundRecorder* current();
    void record(Played sound) { played_.append(std::move(sound)); }

private:
    QList<Played> played_;
    SoundRecorder* previous_;
};

} // namespace tarnwick::gui
