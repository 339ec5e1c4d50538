/*
 * Drives a shown main window with board pictures that arrive by drop, by path and from the
 * clipboard, then checks the status line and the position on the board. Qt Test runs init() and
 * cleanup() around each test, so a test starts with its own home, profile and window. Within a
 * test, picture() writes the image, drop() delivers it through Qt's drag events and status() reads
 * back what the player is told. Reading goes on after the event handler returns, so its result is
 * polled with a timeout.
 */
#include "app/i18n.h"
#include "data/profile.h"
#include "data/settings.h"
#include "gui/analysis/analysis_controller.h"
#include "gui/analysis/analysis_page.h"
#include "gui/analysis/analysis_view.h"
#include "gui/board/board_edit_bar.h"
#include "gui/board/board_widget.h"
#include "gui/main_window.h"
#include "support/board_picture.h"
#include "support/environment.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace tarnwick;
using namespace tarnwick::gui;

// The window's wiring of image reading: a picture dropped on it lands on the analysis
// board with its status, and closing while a reading runs ends in bounded time.
class TestMainWindowImages : public QObject {
    Q_OBJECT

    std::unique_ptr<MainWindow> window_;
    // Members are destroyed in reverse order, which would take the home away before the window;
    // cleanup() therefore resets both by hand.
    std::unique_ptr<test::TempHome> home_;
    QTemporaryDir dir_;

    // Every call writes the same board.png in dir_, so a later picture replaces an earlier one.
    QString picture(const QString& placement) {
        return test::save_board_picture(dir_.filePath("board.png"), placement);
    }

    // Sends the enter event before the drop, as a real drag would, and requires the window to
    // accept it. Both events go through sendEvent, so the handlers have run when this returns.
    void drop(const QString& path) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(window_.get(), &drop);
    }

    QString status() const {
        return window_->analysis_page()->findChild<QLabel*>(QStringLiteral("mutedLabel"))->text();
    }

private slots:
    void init() {
        home_ = std::make_unique<test::TempHome>();
        create_profile("player", "en-US");
        set_ai_mode(MODE_LOCAL);
        MainWindowOptions options;
        // Answers yes to a close confirmation, so no dialog can hold up a test that nobody is
        // watching.
        options.confirm_close = [](QWidget*, const QString&) { return true; };
        window_ = std::make_unique<MainWindow>(nullptr, options);
        window_->show();
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanup() {
        // The window goes first, while the temporary home it was created in still exists.
        window_.reset();
        home_.reset();
    }

    // The placement has white kings on a1 and e1, so the picture can be read but the position is
    // not legal. That leads to the warning status and to the editor instead of a finished board.
    void a_dropped_picture_is_read_onto_the_board() {
        const QString placement = QStringLiteral("4k3/8/8/8/8/8/8/K3K3");
        drop(picture(placement));
        QCOMPARE(status(), QStringLiteral("Reading the board…"));
        QTRY_VERIFY_WITH_TIMEOUT(status() != QStringLiteral("Reading the board…"), 30000);
        QCOMPARE(status(), QStringLiteral("Recognised, but it may be wrong (wrong number of "
                                          "kings). Please check."));
        QCOMPARE(window_->board()->current_fen(), placement + " w - - 0 1");
        // Opened in the editor for checking; the side to move is the player's answer.
        BoardWidget* board = window_->board();
        QVERIFY(board->reviewing_reading());
        // Two white kings cannot be applied: the player takes one off first.
        QTest::mouseClick(board->edit_bar()->black_to_move_button(), Qt::LeftButton);
        // Still editing: choosing the side to move did not apply a position with two white kings.
        QVERIFY(board->is_editing());
        board->edit_remove(chess::A1);
        QTest::mouseClick(board->edit_bar()->black_to_move_button(), Qt::LeftButton);
        QVERIFY(!board->is_editing());
        QCOMPARE(board->current_fen(), QStringLiteral("4k3/8/8/8/8/8/8/4K3 b - - 0 1"));
    }

    // `tarnwick FILE`: a picture is read as a board, a PGN file opened as its game.
    void a_file_named_at_start_is_opened() {
        const QString placement = QStringLiteral("4k3/8/8/8/8/8/8/4K2R");
        window_->open_path(picture(placement));
        QTRY_COMPARE_WITH_TIMEOUT(window_->board()->current_fen(), placement + " w - - 0 1", 30000);

        QFile pgn(dir_.filePath(QStringLiteral("game.pgn")));
        QVERIFY(pgn.open(QIODevice::WriteOnly));
        pgn.write("[White \"Alice\"]\n[Black \"Bob\"]\n\n1. e4 e5 2. Nf3 Nc6 *\n");
        pgn.close();
        window_->open_path(pgn.fileName());
        QCOMPARE(window_->module(), QStringLiteral("analysis"));
        // Two full moves make four plies, and the last one, Nc6, is b8c6 in UCI form.
        QTRY_COMPARE_WITH_TIMEOUT(window_->board()->moves().size(), std::size_t(4), 10000);
        QCOMPARE(QString::fromStdString(window_->board()->moves().back().to_uci()),
                 QStringLiteral("b8c6"));
    }

    // While a review runs a picture is refused the same way whichever way it comes (a drop,
    // Ctrl+V, the button): the run and its board stay, and the status says why. After it,
    // Ctrl+V of a picture reads it onto the board.
    void a_picture_is_refused_while_a_review_runs() {
        const QString placement = QStringLiteral("4k3/8/8/8/8/8/8/4K2R");
        const QString path = picture(placement);
        const QString refused = t("image_busy_review", "en-US");
        AnalysisController* controller = window_->analysis_view()->controller();
        // Must be set before the review starts; the checks below need the run to be still going
        // when they are reached.
        controller->set_analysis_depth(16);
        window_->analysis_page()->set_pgn(QStringLiteral(
            "[FEN \"4k3/8/8/8/8/8/4P3/4K3 w - - 0 1\"]\n[SetUp \"1\"]\n\n"
            "1. Kd2 Kd7 2. Kd3 Kd6 3. Kd4 Ke6 4. e4 Kd6 5. e5+ Ke6 6. Ke4 Ke7 7. Kd5 Kd7 *"));
        window_->analysis_page()->findChild<QPushButton*>(QStringLiteral("primaryButton"))->click();
        QVERIFY(controller->review_running());
        const std::size_t moves = window_->board()->moves().size();

        drop(path);
        QCOMPARE(status(), refused);
        // Clears the refusal, so the next comparison cannot pass on text left by the previous
        // attempt.
        window_->analysis_page()->set_status(QString());
        QApplication::clipboard()->setImage(QImage(path));
        window_->board()->setFocus();
        QTest::keyClick(window_->board(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(status(), refused);
        window_->analysis_page()->set_status(QString());
        for (QPushButton* button : window_->analysis_page()->findChildren<QPushButton*>()) {
            if (button->text() == t("btn_image", "en-US")) {
                QVERIFY(!button->isEnabled());
            }
        }
        // A disabled button emits nothing when clicked, so the signal is raised directly to reach
        // the handler behind it.
        emit window_->analysis_page()->image_requested();
        QCOMPARE(status(), refused);
        QVERIFY(controller->review_running());
        // The same number of moves as before the attempts shows that the reviewed game was not
        // replaced by the picture.
        QCOMPARE(window_->board()->moves().size(), moves);
        QVERIFY(!window_->board()->is_editing());

        controller->stop_review();
        // The stop is a request, so wait for the run to end; a paste before that would be refused
        // again.
        QTRY_VERIFY_WITH_TIMEOUT(!controller->review_running(), 30000);
        window_->board()->setFocus();
        // The clipboard still holds the image set earlier, so the same paste that was refused now
        // succeeds.
        QTest::keyClick(window_->board(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(status(), QStringLiteral("Reading the board…"));
        QTRY_COMPARE_WITH_TIMEOUT(window_->board()->current_fen(), placement + " w - - 0 1", 30000);
    }

    void closing_while_reading_ends_in_time() {
        drop(picture(QStringLiteral("rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR")));
        QElapsedTimer clock;
        // Started once the drop has been handled, so only the closing is timed.
        clock.start();
        QVERIFY(window_->close());
        QVERIFY(clock.elapsed() < 10000);
    }
};

QTEST_MAIN(TestMainWindowImages)
#include "test_main_window_images.moc"
