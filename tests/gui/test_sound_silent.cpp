// A machine where Qt Multimedia has no working back end: players stay silent and nothing
// breaks. The back end is taken away before the application starts, as it would be missing
// on such a machine.
#include "gui/look/sound.h"
#include "gui/look/sound_recorder.h"

#include <QApplication>
#include <QTest>

using namespace tarnwick::gui;

class TestSoundSilent : public QObject {
    Q_OBJECT
private slots:
    void enabling_without_multimedia_leaves_the_player_silent() {
        QVERIFY(!multimedia_available());
        SoundPlayer player;
        player.set_enabled(true);
        QVERIFY(!player.is_enabled());
        player.set_set("digital");
        for (const char* kind : SOUND_KINDS) {
            player.play(kind);
        }
        QVERIFY(!player.is_enabled());
    }

    // The recorder stands in for the speakers, so board tests hear sounds here too.
    void a_recorder_makes_such_a_machine_audible_to_tests() {
        SoundRecorder recorder;
        SoundPlayer player;
        player.set_enabled(true);
        QVERIFY(player.is_enabled());
        player.play("checkmate");
        QCOMPARE(recorder.kinds(), QStringList{"checkmate"});
    }
};

int main(int argc, char** argv) {
    qputenv("QT_MEDIA_BACKEND", "no-such-backend");
    QApplication app(argc, argv);
    TestSoundSilent test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_sound_silent.moc"
