/*
 * Drives reading a chess position from a picture through the real analysis view, from choosing or
 * dropping a file to the status text and the board editor. Harness builds that view in a window,
 * picture_of writes a drawn board to a temporary file, and read_image or a simulated user action
 * starts the reading. Readings run in the background, so tests wait for running() to turn false
 * while the event loop delivers the result. A successful reading leaves the board in its editor
 * until the side to move is chosen or the edit is cancelled. Other tests cover failures, readings
 * that are dropped or shut down, and the status wording.
 */
#include "app/i18n.h"
#include "chess/bitboard.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_view.h"
#include "gui/analysis/image_files.h"
#include "gui/analysis/image_read_controller.h"
#include "gui/board/board_edit_bar.h"
#include "gui/board/board_widget.h"
#include "gui/look/theme.h"
#include "gui/preferences.h"
#include "support/board_picture.h"
#include "support/environment.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace tarnwick;
using namespace tarnwick::gui;

namespace {

// Only the placement field of a FEN, the position after 1. e4 e5 2. Nf3 Nc6. It does not look the
// same after half a turn, so a board read the wrong way round cannot pass for it.
const QString OPENING = QStringLiteral("r1bqkbnr/pppp1ppp/2n5/4p3/4P3/5N2/PPPP1PPP/RNBQKB1R");
// Two white kings: read as drawn, with a warning.
const QString TWO_KINGS = QStringLiteral("4k3/8/8/8/8/8/8/K3K3");

// The real analysis view in a window that takes dropped pictures as the main window does.
struct Harness {
    // Declared first, so it is set up before the window and the preferences and outlives them
    // both.
    test::TempHome home;
    QMainWindow window;
    gui::Preferences preferences{QStringLiteral("en_US")};
    // Members are initialised in the order they are declared, and the board, page and reader are
    // all fetched from the view. It must therefore stay above them.
    gui::AnalysisView* view;
    BoardWidget* board;
    AnalysisPage* page;
    ImageReadController& reader;
    QString language = QStringLiteral("en-US");

    explicit Harness(bool recognition = true)
        : view(new gui::AnalysisView(preferences, nullptr, recognition)), board(view->board()),
          page(view->analysis_page()), reader(*view->image_reader()) {
        // The window takes ownership of the view here, which is why nothing deletes the view.
        window.setCentralWidget(view);
        view->retranslate(language);
        auto* drops = new ImageDropFilter(&window);
        // The lambda keeps a pointer to this Harness, so a Harness must not be copied or moved.
        // Naming the view as context ends the connection when the view goes.
        QObject::connect(drops, &ImageDropFilter::image_dropped, view,
                         [this](const QString& path) { view->read_picture(path); });
        window.resize(980, 620);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QString status() const {
        return page->findChild<QLabel*>(QStringLiteral("mutedLabel"))->text();
    }
    // Finds the button by its caption in `language`, so the page must already be translated to
    // that same language. Returns null when no caption matches.
    QPushButton* image_button() const {
        for (QPushButton* button : page->findChildren<QPushButton*>()) {
            if (button->text() == t(QStringLiteral("btn_image"), language)) {
                return button;
            }
        }
        return nullptr;
    }
    QString placement() const { return board->current_fen().section(QLatin1Char(' '), 0, 0); }
};

// The placement turned half a turn.
QString turned_placement(const QString& placement) {
    // Writes each empty square as a "1" so that the board is exactly 64 characters, one per
    // square. Reversing them moves square i to 63 - i, which is half a turn. The row 4k3 becomes
    // 1111k111, reversed 111k1111, and is packed again as 3k4.
    QString squares;
    for (const QChar ch : placement) {
        if (ch.isDigit()) {
            squares += QString(ch.digitValue(), QLatin1Char('1'));
        } else if (ch != QLatin1Char('/')) {
            squares += ch;
        }
    }
    std::reverse(squares.begin(), squares.end());
    QStringList rows;
    for (int row = 0; row < 8; ++row) {
        QString text = squares.mid(row * 8, 8);
        // Longest runs go first. Starting with 2 would turn an empty row into 2222 instead of 8.
        // For 111k1111, n = 4 gives 111k4 and n = 3 gives 3k4.
        for (int n = 8; n >= 2; --n) {
            text.replace(QString(n, QLatin1Char('1')), QString::number(n));
        }
        rows << text;
    }
    return rows.join(QLatin1Char('/'));
}

// Draws a board, saves it in `dir` and returns the path. Coordinates are drawn only on boards seen
// from Black's side. The file name is fixed, so a second call with the same directory replaces the
// first picture; tests that need both at once use two directories.
QString picture_of(const QTemporaryDir& dir, const QString& placement, bool flipped = false,
                   const QString& piece_set = QStringLiteral("cburnett")) {
    test::BoardPicture picture;
    picture.placement = placement;
    picture.flipped = flipped;
    picture.piece_set = piece_set;
    picture.coordinates = flipped;
    picture.width = 420;
    picture.height = 380;
    picture.left = 30;
    picture.top = 20;
    const QString path = dir.filePath(QStringLiteral("board.png"));
    test::render_board(picture).save(path);
    return path;
}

// Chooses `path` in the next file dialog; tries again on every tick until it has gone.
void choose_in_next_dialog(const QString& path) {
    // Call this before the click that opens the dialog, so that the timer is already ticking when
    // the modal dialog takes over the event loop. The timer has no parent and deletes itself, and
    // the flag is shared with the lambda because both outlive this function.
    auto* timer = new QTimer;
    auto accepted = std::make_shared<bool>(false);
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, path, accepted] {
        // Gives null when no modal widget is open or when it is not a QFileDialog, so ticks before
        // the dialog appears do nothing.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (dialog && dialog->isVisible()) {
            // Entered in the name field and confirmed with Return, as a user would:
            // selectFile() alone races the dialog's directory scan, and typing key by key
            // opens the name completer, which then takes the Return.
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            name->setFocus();
            name->setText(path);
            QTest::keyClick(name, Qt::Key_Return);
            *accepted = true;
        } else if (*accepted) {
            // Reached on the first tick after a confirmed dialog has gone. The timer is in the
            // middle of sending its own signal here, so it is deleted later and not on the spot.
            timer->stop();
            timer->deleteLater();
        }
    });
    timer->start();
}

// Sends the two events of a real drop, enter and then drop, at the middle of the window. sendEvent
// returns only after the event is handled, so the data can live on the stack. A failed check
// leaves only this helper, so the caller must test the effect as well.
void drop_file(QWidget& window, const QString& path) {
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(path)});
    const QPointF at(window.width() / 2.0, window.height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &enter);
    QVERIFY(enter.isAccepted());
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(&window, &drop);
}

} // namespace

// Each test that needs the view builds its own Harness, so no board or reading carries over. The
// 30-second limits are upper bounds: the wait ends as soon as the reading does.
class TestImageReading : public QObject {
    Q_OBJECT

private slots:
    void the_image_button_reads_a_screenshot_onto_the_board_data() {
        QTest::addColumn<QString>("placement");
        QTest::addColumn<QString>("status");
        QTest::newRow("clean") << OPENING << "Recognised. Please check the position.";
        QTest::newRow("two white kings")
            << TWO_KINGS
            << "Recognised, but it may be wrong (wrong number of kings). Please check.";
    }
    void the_image_button_reads_a_screenshot_onto_the_board() {
        QFETCH(QString, placement);
        QFETCH(QString, status);
        QTemporaryDir dir;
        Harness view;
        QSignalSpy running(&view.reader, &ImageReadController::running_changed);
        // Must be set up before the click, because the click opens the dialog.
        choose_in_next_dialog(picture_of(dir, placement));
        QTest::mouseClick(view.image_button(), Qt::LeftButton);
        // The result can only arrive once the event loop runs again, so the state during the
        // reading can be checked here without a race.
        QCOMPARE(view.status(), QStringLiteral("Reading the board…"));
        QVERIFY(view.reader.running());
        // A second press while reading does nothing.
        QTest::mouseClick(view.image_button(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!view.reader.running(), 30000);
        QCOMPARE(view.status(), status);
        QCOMPARE(view.placement(), placement);
        // One change when the reading starts and one when it ends. Had the second press started
        // another reading, there would be more.
        QCOMPARE(running.count(), 2);
        // Opened in the editor, the side to move asked rather than assumed.
        QVERIFY(view.board->is_editing());
        QVERIFY(view.board->reviewing_reading());
        BoardEditBar* bar = view.board->edit_bar();
        // During the review the side-to-move buttons stand in for Apply, so the edit cannot be
        // finished without choosing a side.
        QVERIFY(bar->white_to_move_button()->isVisible());
        QVERIFY(!bar->apply_button()->isVisible());
        QVERIFY(!bar->turned_label()->isVisible());
        QString expected = placement;
        if (placement == TWO_KINGS) {
            // A reading no game could reach is refused with the reason, and can be mended.
            QTest::mouseClick(bar->black_to_move_button(), Qt::LeftButton);
            QVERIFY(view.board->is_editing());
            QCOMPARE(bar->problem_label()->text(), QString("White must have exactly one king."));
            // Taking the king off a1 turns the last row from K3K3 into 4K3, which leaves one king
            // for each side. The next press is then accepted.
            view.board->edit_remove(chess::A1);
            expected = "4k3/8/8/8/8/8/8/4K3";
        }
        QTest::mouseClick(bar->black_to_move_button(), Qt::LeftButton);
        QVERIFY(!view.board->is_editing());
        // Black to move comes from the button pressed. No castling rights are given, even though
        // in OPENING the kings and rooks stand on their home squares.
        QCOMPARE(view.board->current_fen(), expected + " b - - 0 1");
        // The bar itself may be hidden once the edit has ended, so this asks whether the button
        // would show within its bar: Apply has to be back for ordinary edits.
        QVERIFY(bar->apply_button()->isVisibleTo(bar));
    }

    void a_board_from_blacks_side_opens_right_way_up_and_turns_back_in_one_click() {
        QTemporaryDir dir;
        Harness view;
        // Starts the reading directly, without button or dialog. True means only that it has
        // started; the outcome comes later through the status and the board.
        QVERIFY(view.reader.read_image(picture_of(dir, OPENING, true)));
        QTRY_VERIFY_WITH_TIMEOUT(!view.reader.running(), 30000);
        QCOMPARE(view.placement(), OPENING);
        BoardEditBar* bar = view.board->edit_bar();
        QVERIFY(bar->turned_label()->isVisible());
        QCOMPARE(bar->turned_label()->text(), QStringLiteral("Read as seen from Black's side"));
        QCOMPARE(bar->turn_button()->text(), QStringLiteral("Turn back"));
        // The player knows better: back as the picture showed it, and round again.
        QTest::mouseClick(bar->turn_button(), Qt::LeftButton);
        // The first press brings back the board as the picture showed it, so the label goes and
        // the caption changes. The second press must restore exactly the first reading, since two
        // half turns cancel out.
        QCOMPARE(view.placement(), turned_placement(OPENING));
        QVERIFY(!bar->turned_label()->isVisible());
        QCOMPARE(bar->turn_button()->text(), QStringLiteral("Turn around"));
        QTest::mouseClick(bar->turn_button(), Qt::LeftButton);
        QCOMPARE(view.placement(), OPENING);
        QTest::mouseClick(bar->white_to_move_button(), Qt::LeftButton);
        QCOMPARE(view.board->current_fen().section(' ', 0, 1), OPENING + " w");
    }

    void unsure_squares_are_outlined_until_edited() {
        Harness view;
        // Opens a review without any picture, with squares 28 and 21 marked as unsure.
        view.board->review_reading(OPENING + " w - - 0 1", false, {28, 21});
        QCOMPARE(view.board->doubtful_squares(), chess::bb(28) | chess::bb(21));
        view.board->set_edit_tool(EditTool{false, {chess::QUEEN, chess::WHITE}});
        // Placing a piece on a square settles it, so 28 leaves the set and 21 stays.
        view.board->edit_place(28);
        QCOMPARE(view.board->doubtful_squares(), chess::bb(21));
        // Turned, the outline goes with its square.
        view.board->turn_reading();
        // Half a turn moves square s to 63 - s, so 21 becomes 42.
        QCOMPARE(view.board->doubtful_squares(), chess::bb(63 - 21));
        view.board->cancel_edit();
        QCOMPARE(view.board->doubtful_squares(), chess::Bitboard(0));
        QVERIFY(!view.board->reviewing_reading());
    }

    void a_dropped_picture_is_read_and_other_drops_are_refused() {
        QTemporaryDir dir;
        Harness view;
        const QString text = dir.filePath(QStringLiteral("game.pgn"));
        QFile file(text);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // The file exists and has content, so the refusal comes from its not being a picture and
        // not from a missing file.
        file.write("1. e4 e5");
        file.close();
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(text)});
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&view.window, &enter);
        QVERIFY(!enter.isAccepted());

        drop_file(view.window, picture_of(dir, OPENING));
        // drop_file sends its events directly, so the reading has already begun when it returns.
        QVERIFY(view.reader.running());
        QTRY_VERIFY_WITH_TIMEOUT(!view.reader.running(), 30000);
        QCOMPARE(view.placement(), OPENING);
    }

    void failures_change_only_the_status_line() {
        QTemporaryDir dir;
        Harness view;
        // The whole FEN is kept, so a change to the side to move or the counters would show as
        // well as a moved piece.
        const QString start = view.board->current_fen();
        const QString broken = dir.filePath(QStringLiteral("broken.png"));
        QFile file(broken);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("not a picture");
        file.close();
        // This one decodes as a picture but holds no board, while broken.png cannot be decoded at
        // all. The two failures have different messages.
        QImage plain(300, 300, QImage::Format_RGB32);
        plain.fill(Qt::gray);
        const QString empty = dir.filePath(QStringLiteral("plain.png"));
        QVERIFY(plain.save(empty));

        for (const auto& [path, text] :
             {std::pair{broken, QStringLiteral("Could not read that image.")},
              std::pair{
                  empty,
                  QStringLiteral("No board found in the image. Use a clear board screenshot.")}}) {
            // Accepted even for the broken file: it is opened during the reading, so the failure
            // is reported through the status line and not through this return value.
            QVERIFY(view.reader.read_image(path));
            QTRY_VERIFY_WITH_TIMEOUT(!view.reader.running(), 30000);
            QCOMPARE(view.status(), text);
            QCOMPARE(view.board->current_fen(), start);
        }
    }

    void an_edit_in_progress_comes_first() {
        Harness view;
        view.board->start_edit();
        QVERIFY(view.board->is_editing());
        // No helper is waiting to answer a file dialog here. The press must be refused before one
        // opens, which the last check confirms.
        QTest::mouseClick(view.image_button(), Qt::LeftButton);
        QCOMPARE(view.status(), QStringLiteral("Apply or cancel the board edit before analyzing."));
        QVERIFY(!view.reader.running());
        QVERIFY(!QApplication::activeModalWidget());
    }

    void a_reading_overtaken_by_an_analysis_is_dropped() {
        QTemporaryDir dir;
        Harness view;
        const QString start = view.board->current_fen();
        QSignalSpy read(&view.reader, &ImageReadController::position_read);
        // The dropped picture shows another position than the next one, so a late result from it
        // could not be mistaken for the right one.
        QVERIFY(view.reader.read_image(picture_of(dir, TWO_KINGS)));
        view.reader.drop_reading();
        // Dropping takes effect at once for the caller, with no need to wait for the background
        // work to end.
        QVERIFY(!view.reader.running());
        // A new reading may start at once; the dropped one never reports.
        QVERIFY(view.reader.read_image(picture_of(dir, OPENING)));
        QTRY_VERIFY_WITH_TIMEOUT(!view.reader.running(), 30000);
        // Gives a late result from the dropped reading time to arrive before the signals are
        // counted.
        QTest::qWait(200);
        QCOMPARE(read.count(), 1);
        QCOMPARE(view.placement(), OPENING);
        Q_UNUSED(start);
    }

    void closing_stops_a_running_reading() {
        QTemporaryDir dir;
        // Held by a unique_ptr with no parent, so that the test can destroy it early and then
        // watch for stray results.
        auto reader = std::make_unique<ImageReadController>(nullptr, true);
        QSignalSpy read(reader.get(), &ImageReadController::position_read);
        QVERIFY(reader->read_image(picture_of(dir, OPENING)));
        QElapsedTimer clock;
        clock.start();
        reader->shutdown();
        // shutdown() may wait for the background work, but only for a limited time; the extra 500
        // ms allows for a slow machine.
        QVERIFY(clock.elapsed() < IMAGE_STOP_WAIT_MS + 500);
        QVERIFY(!reader->running());
        reader.reset();
        // Runs the event loop after the reader is gone, so that a result still queued would have
        // its chance to be delivered and counted.
        QTest::qWait(100);
        QCOMPARE(read.count(), 0);
    }

    void reading_is_off_where_the_build_says_so() {
        ImageReadController reader(nullptr, false);
        QSignalSpy status(&reader, &ImageReadController::status_changed);
        QVERIFY(!reader.accepts_image());
        // Refused before the path matters, and silently: no status change is sent.
        QVERIFY(!reader.read_image(QStringLiteral("/nonexistent.png")));
        QCOMPARE(status.count(), 0);
        AnalysisPage page(nullptr, false);
        page.retranslate(QStringLiteral("en-US"));
        // isVisible() is false for every child of a window that is not shown. Without this the
        // check below would pass even if the button were there.
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (QPushButton* button : page.findChildren<QPushButton*>()) {
            QVERIFY2(button->text() != QStringLiteral("Image") || !button->isVisible(),
                     "the image button shows in a build without image reading");
        }
    }

    // Repeated issues must be named once: two "kings" give one phrase, and pawns, kings, pawns
    // gives the pawn phrase and then the king phrase. The Chinese row builds its text with t(), so
    // it checks how the parts are joined and not the wording.
    void status_texts_name_each_doubtful_point_once_data() {
        QTest::addColumn<QStringList>("issues");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("none") << QStringList{} << "en-US"
                              << "Recognised. Please check the position.";
        QTest::newRow("empty board") << QStringList{"kings", "kings"} << "en-US"
                                     << "Recognised, but it may be wrong (wrong number of kings). "
                                        "Please check.";
        QTest::newRow("both, in order") << QStringList{"pawns", "kings", "pawns"} << "en-US"
                                        << "Recognised, but it may be wrong (a pawn on the back "
                                           "rank, wrong number of kings). Please check.";
        QTest::newRow("Chinese") << QStringList{"kings"} << "zh-CN"
                                 << t("image_done_issues", "zh-CN",
                                      {{"issues", t("image_issue_kings", "zh-CN")}});
    }
    void status_texts_name_each_doubtful_point_once() {
        QFETCH(QStringList, issues);
        QFETCH(QString, language);
        QFETCH(QString, text);
        recognize::RecognitionResult result;
        // Only the issues are set, so the text must not mention unsure squares. status_text is
        // static and needs no controller.
        result.issues = issues;
        QCOMPARE(ImageReadController::status_text(result, language), text);
    }

    // One square takes the singular sentence, and three the plural with its number. In Chinese the
    // two sentences follow each other without a space.
    void status_texts_count_the_unsure_squares_data() {
        QTest::addColumn<QList<int>>("doubtful");
        QTest::addColumn<QString>("language");
        QTest::addColumn<QString>("text");
        QTest::newRow("one") << QList<int>{12} << "en-US"
                             << "Recognised. Please check the position. 1 uncertain square is "
                                "outlined.";
        QTest::newRow("three") << QList<int>{12, 28, 40} << "en-US"
                               << "Recognised. Please check the position. 3 uncertain squares "
                                  "are outlined.";
        QTest::newRow("Chinese") << QList<int>{12, 28} << "zh-CN"
                                 << t("image_done", "zh-CN") +
                                        t("image_doubtful", "zh-CN", {{"count", "2"}});
    }
    void status_texts_count_the_unsure_squares() {
        QFETCH(QList<int>, doubtful);
        QFETCH(QString, language);
        QFETCH(QString, text);
        recognize::RecognitionResult result;
        result.doubtful = doubtful;
        QCOMPARE(ImageReadController::status_text(result, language), text);
    }

    // Takes three screenshots for each theme and language, twelve in all, and checks little beyond
    // the readings finishing. The two pictures need separate directories because picture_of always
    // uses the same file name.
    void pictures() {
        QTemporaryDir dir;
        const QString path = picture_of(dir, TWO_KINGS);
        QTemporaryDir other;
        const QString turned_path = picture_of(
            other, "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R", true, "alfonso");
        for (const QString theme : {"light", "dark"}) {
            apply_theme(*qApp, theme);
            for (const QString language : {"en-US", "zh-CN"}) {
                Harness view;
                view.language = language;
                // Harness starts in en-US, so the reader, page and board are each switched to the
                // language of this pass.
                view.reader.set_language(language);
                view.page->retranslate(language);
                view.board->retranslate(language);
                view.board->set_theme(theme);
                view.page->set_theme(theme);
                const QString suffix = "_" + theme + "_" + language;
                QVERIFY(view.reader.read_image(path));
                // Taken straight after the start, before the result can arrive, so it shows the
                // view while it is reading.
                test::save_screenshot(&view.window, "image_reading" + suffix);
                QTRY_VERIFY_WITH_TIMEOUT(!view.reader.running(), 30000);
                test::save_screenshot(&view.window, "image_read_doubtful" + suffix);
                // A style the reader never saw, from Black's side: turned back, with the
                // squares it doubts outlined.
                view.board->cancel_edit();
                QVERIFY(view.reader.read_image(turned_path));
                QTRY_VERIFY_WITH_TIMEOUT(!view.reader.running(), 30000);
                QVERIFY(view.board->reviewing_reading());
                QVERIFY(view.board->edit_bar()->turned_label()->isVisible());
                // The screenshot is meant to show outlined squares, so the reader has to doubt at
                // least one here. Should it become sure of this piece set, the picture needs
                // another style.
                QVERIFY(view.board->doubtful_squares() != 0);
                test::save_screenshot(&view.window, "image_read_turned" + suffix);
            }
        }
        // The theme is shared by the whole application, so light is put back after the last pass.
        apply_theme(*qApp, "light");
    }
};

// Supplies main() with the application object that qApp refers to above.
QTEST_MAIN(TestImageReading)
#include "test_image_reading.moc"
