/*
 * Checks which sound a move gets on real positions, what a player lets through, and the audio
 * clips themselves. The position rows go through play(), which leaves the moves on the board's
 * history, so one test can judge the last move both on the board after it and on the board with it
 * taken back. The player tests create a SoundRecorder beside the players and read from it what was
 * played, with no link passed between the two. The clip test decodes each WAV with read_wav() and
 * measures the raw samples.
 */
#include "app/assets.h"
#include "app/resources.h"
#include "chess/san.h"
#include "gui/look/sound.h"
#include "gui/look/sound_recorder.h"

#include <QDataStream>
#include <QFile>
#include <QTest>
#include <cmath>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

// `fen` with the SAN moves played on it (so they can be taken back).
chess::Board play(const QString& fen, const QString& moves) {
    // An empty FEN means the usual starting position. value() is taken without a check, so a row's
    // FEN has to be valid.
    auto start = fen.isEmpty() ? chess::Result<chess::Board>(chess::Board())
                               : chess::Board::from_fen(fen.toStdString());
    chess::Board board = start.value();
    for (const QString& san : moves.split(u' ', Qt::SkipEmptyParts)) {
        // SAN is read against the board left by the earlier moves, so the list must hold both
        // sides' moves in playing order. A move that does not parse ends the whole run, because
        // then the row itself is wrong.
        const auto move = chess::parse_san(board, san.toStdString());
        if (!move) {
            qFatal("bad test move %s", qPrintable(san));
        }
        board.push(move.value());
    }
    return board;
}

// Samples stay empty when read_wav() refuses a file; callers take that as the sign of failure.
struct Wav {
    int channels = 0;
    int rate = 0;
    int bits = 0;
    QList<qint16> samples;
};

Wav read_wav(const QString& path) {
    QFile file(path);
    Wav wav;
    if (!file.open(QIODevice::ReadOnly)) {
        return wav;
    }
    const QByteArray data = file.readAll();
    // Accepts only the plain layout with a 44-byte header and turns shorter files away before any
    // field is read.
    if (data.size() < 44 || !data.startsWith("RIFF") || data.mid(8, 8) != "WAVEfmt ") {
        return wav;
    }
    QDataStream in(data);
    // QDataStream reads big-endian unless told otherwise, while WAV stores its numbers
    // little-endian.
    in.setByteOrder(QDataStream::LittleEndian);
    // RIFF, the file size, WAVEfmt and the format chunk's size take 4 + 4 + 8 + 4 bytes. The six
    // fields read next take 16 more, up to offset 36.
    in.skipRawData(20);
    quint16 format, channels, align, bits;
    quint32 rate, byte_rate, data_size;
    in >> format >> channels >> rate >> byte_rate >> align >> bits;
    // Steps over the chunk name at 36, so data_size comes from offset 40 and the stream then
    // stands on the first sample at 44.
    in.skipRawData(4);
    in >> data_size;
    // Format 1 is uncompressed PCM. The size test also refuses files with anything after the
    // samples: 1000 data bytes need a file of exactly 1044.
    if (format != 1 || data_size + 44 != quint32(data.size())) {
        return wav;
    }
    wav.channels = channels;
    wav.rate = int(rate);
    wav.bits = bits;
    // Each sample is read as two bytes whatever `bits` says, so the values make sense only for
    // 16-bit files, which the clip test asks for.
    for (quint32 i = 0; i < data_size / 2; ++i) {
        qint16 s;
        in >> s;
        wav.samples.append(s);
    }
    return wav;
}

} // namespace

class TestSound : public QObject {
    Q_OBJECT
private slots:
    // `forward` is the kind expected when the move is played, `backward` when it is taken back. In
    // these rows check, checkmate and draw sound only forwards; backwards the same move is a
    // capture or a plain move. Castling and promotion sound the same both ways.
    void kinds_over_real_positions_data() {
        QTest::addColumn<QString>("fen");
        QTest::addColumn<QString>("moves"); // the last one is the move that sounds
        QTest::addColumn<QString>("forward");
        QTest::addColumn<QString>("backward");
        QTest::newRow("quiet move") << ""
                                    << "e4"
                                    << "move"
                                    << "move";
        QTest::newRow("capture") << ""
                                 << "e4 d5 exd5"
                                 << "capture"
                                 << "capture";
        // The pawn lands on d6, which is empty, so looking at the target square alone would miss
        // this capture.
        QTest::newRow("en passant") << ""
                                    << "e4 a6 e5 d5 exd6"
                                    << "capture"
                                    << "capture";
        QTest::newRow("capture with check") << "4k3/8/8/8/8/8/4r3/4RK2 w - - 0 1"
                                            << "Rxe2+"
                                            << "check"
                                            << "capture";
        QTest::newRow("quiet check") << "4k3/8/8/8/8/8/8/R3K3 w - - 0 1"
                                     << "Ra8+"
                                     << "check"
                                     << "move";
        QTest::newRow("castling") << "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1"
                                  << "O-O"
                                  << "castle"
                                  << "castle";
        QTest::newRow("long castling, black") << "r3k2r/8/8/8/8/8/8/R3K2R b KQkq - 0 1"
                                              << "O-O-O"
                                              << "castle"
                                              << "castle";
        // The rook arrives on f1 and checks the king on f8, yet castling outranks check.
        QTest::newRow("castling with check") << "5k2/8/8/8/8/8/8/4K2R w K - 0 1"
                                             << "O-O+"
                                             << "castle"
                                             << "castle";
        QTest::newRow("under-promotion") << "8/P6k/8/8/8/8/7p/K7 w - - 0 1"
                                         << "a8=N"
                                         << "promote"
                                         << "promote";
        // Promotion, capture and check in one move: promotion wins over both others.
        QTest::newRow("promotion capturing with check") << "1r5k/P7/8/8/8/8/8/K7 w - - 0 1"
                                                        << "axb8=Q+"
                                                        << "promote"
                                                        << "promote";
        QTest::newRow("mate by capture") << ""
                                         << "e4 e5 Bc4 Nc6 Qh5 Nf6 Qxf7#"
                                         << "checkmate"
                                         << "capture";
        QTest::newRow("mate by a quiet move") << ""
                                              << "f3 e5 g4 Qh4#"
                                              << "checkmate"
                                              << "move";
        // The queen on b6 gives no check but, with the king on c7, covers a7, b7 and b8, so Black
        // has no move.
        QTest::newRow("stalemate") << "k7/2K5/8/1Q6/8/8/8/8 w - - 0 1"
                                   << "Qb6"
                                   << "draw"
                                   << "move";
        QTest::newRow("bare kings by capture") << "7k/8/8/8/8/8/3n4/3K4 w - - 0 1"
                                               << "Kxd2"
                                               << "draw"
                                               << "capture";
        // Four half-moves bring the starting position back. It stands once at the start and 16
        // half-moves add four more, which makes five; the eight of the next row make three.
        QTest::newRow("fivefold repetition")
            << ""
            << "Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 Ng1 Ng8"
            << "draw"
            << "move";
        // A threefold repetition only ends the game when claimed, so it sounds as a move.
        QTest::newRow("threefold repetition") << ""
                                              << "Nf3 Nf6 Ng1 Ng8 Nf3 Nf6 Ng1 Ng8"
                                              << "move"
                                              << "move";
    }
    void kinds_over_real_positions() {
        QFETCH(QString, fen);
        QFETCH(QString, moves);
        QFETCH(QString, forward);
        QFETCH(QString, backward);
        const chess::Board after = play(fen, moves);
        // peek() gives the last move played, so each row needs at least one move.
        const chess::Move move = *after.peek();
        chess::Board before = after;
        before.pop();
        QCOMPARE(move_sound_kind(after, move), forward);
        QCOMPARE(move_sound_kind(before, move, false), backward);
        // Guards the expected names too: the player turns an unknown kind into the move effect, so
        // a misspelt one would still make a sound.
        for (const QString& kind : {forward, backward}) {
            QVERIFY(std::find(SOUND_KINDS.begin(), SOUND_KINDS.end(), kind) != SOUND_KINDS.end());
        }
    }

    void a_move_that_cannot_be_replayed_sounds_plain() {
        // Nothing to take back: a position set up from a FEN.
        const chess::Board fresh =
            chess::Board::from_fen("4k3/8/8/8/8/8/4r3/4RK2 b - - 0 1").value();
        QCOMPARE(move_sound_kind(fresh, chess::Move(chess::E1, chess::E2)), QString("move"));
        // Backwards with a move that is illegal where the board stands.
        QCOMPARE(move_sound_kind(chess::Board(), chess::Move(chess::E2, chess::E5), false),
                 QString("move"));
    }

    void player_starts_silent_on_the_default_set() {
        SoundRecorder recorder;
        SoundPlayer player;
        QVERIFY(!player.is_enabled());
        QCOMPARE(player.sound_set(), QString(DEFAULT_SOUND_SET));
        player.play("capture");
        QVERIFY(recorder.played().isEmpty());
    }

    void enabled_player_plays_the_asked_kind_or_the_move_effect() {
        SoundRecorder recorder;
        SoundPlayer player;
        player.set_enabled(true);
        QVERIFY(player.is_enabled());
        for (const char* kind : SOUND_KINDS) {
            player.play(kind);
        }
        // An unknown kind is recorded with the asked name in `kind` and the sound used instead in
        // `effect`, hence one entry more than there are kinds.
        player.play("fanfare");
        QCOMPARE(recorder.played().size(), qsizetype(SOUND_KINDS.size() + 1));
        for (std::size_t i = 0; i < SOUND_KINDS.size(); ++i) {
            QCOMPARE(recorder.played()[i].kind, QString(SOUND_KINDS[i]));
            QCOMPARE(recorder.played()[i].effect, QString(SOUND_KINDS[i]));
            QCOMPARE(recorder.played()[i].set, QString("digital"));
        }
        QCOMPARE(recorder.played().last().kind, QString("fanfare"));
        QCOMPARE(recorder.played().last().effect, QString("move"));

        recorder.clear();
        player.set_enabled(false);
        QVERIFY(!player.is_enabled());
        player.play("check");
        QVERIFY(recorder.played().isEmpty());
    }

    void unknown_sets_mean_the_default_set() {
        SoundRecorder recorder;
        SoundPlayer player;
        // `off` is no special name here: like the other unknown names and the null string it
        // selects the default set.
        for (const QString& name : {QString("off"), QString("wooden"), QString()}) {
            player.set_set(name);
            QCOMPARE(player.sound_set(), QString(DEFAULT_SOUND_SET));
        }
        player.set_set("digital");
        player.set_enabled(true);
        player.play("castle");
        QCOMPARE(recorder.kinds(), QStringList{"castle"});
    }

    void players_are_independent() {
        SoundRecorder recorder;
        SoundPlayer on;
        // Stays disabled. One recorder hears both players, so its call between the other two must
        // leave no entry.
        SoundPlayer off;
        on.set_enabled(true);
        on.play("move");
        off.play("move");
        on.play("draw");
        QCOMPARE(recorder.kinds(), (QStringList{"move", "draw"}));
    }

    // Short, clean clips: mono 16-bit PCM, under a second, never clipping, audible, and
    // starting and ending at rest so they do not click.
    void shipped_sounds_are_short_clean_clips() {
        for (const char* kind : SOUND_KINDS) {
            const QString path =
                resource_path("assets", "sounds", DEFAULT_SOUND_SET, QString(kind) + ".wav");
            const Wav wav = read_wav(path);
            // Comes first because first() and last() below need at least one sample.
            QVERIFY2(!wav.samples.isEmpty(), qPrintable(path));
            QCOMPARE(wav.channels, 1);
            QCOMPARE(wav.bits, 16);
            QCOMPARE(wav.rate, 44100);
            // With one channel the rate is also the number of samples per second, so fewer than
            // 44100 samples last under a second.
            QVERIFY2(wav.samples.size() < wav.rate, kind);
            int peak = 0;
            for (qint16 s : wav.samples) {
                // Widened to int first, since the magnitude of -32768 does not fit in 16 bits.
                peak = std::max(peak, std::abs(int(s)));
            }
            // Full scale is 32767, so the peak has to reach about half of it and still leave some
            // headroom.
            QVERIFY2(peak > 16000 && peak < 32000, qPrintable(QString::number(peak)));
            QVERIFY2(std::abs(int(wav.samples.first())) < 200, kind);
            QVERIFY2(std::abs(int(wav.samples.last())) < 50, kind);
        }
    }
};

// Supplies main() and runs the private slots; a slot with a `_data` twin runs once per row. The
// moc include below is needed because the Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestSound)
#include "test_sound.moc"
