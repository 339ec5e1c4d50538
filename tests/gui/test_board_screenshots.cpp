// Pictures of the board for a person to look at, in build/screenshots/: the analysis board
// mid-game in both themes and languages, the editor, the promotion pop-up, a turned Play
// board, the puzzle board, and every piece set on every board scheme.
#include "app/assets.h"
#include "board_helpers.h"
#include "gui/board/board_canvas.h"
#include "gui/board/board_edit_bar.h"
#include "gui/board/promotion_popup.h"
#include "gui/look/theme.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QPainter>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace tarnwick;
using namespace tarnwick::gui;
using namespace tarnwick::test;

namespace {

QString screenshot_path(const QString& name) {
    const QString build = qEnvironmentVariable("TW_BINARY_DIR", QDir::currentPath());
    QDir dir(QDir(build).filePath("screenshots"));
    dir.mkpath(".");
    return dir.filePath(name);
}

// A dialog, so that the style sheet gives it the window's gradient like the real window.
struct Host {
    QDialog window;
    BoardWidget* board;
    explicit Host(const QString& theme, const QString& language, QSize size = {620, 760}) {
        apply_theme(*qApp, theme);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(16, 16, 16, 16);
        board = new BoardWidget(&window);
        layout->addWidget(board);
        board->set_theme(theme);
        board->set_eval_available(true);
        board->set_edit_available(true);
        board->set_undo_visible(true);
        board->set_hint_enabled(true);
        board->set_eval_depth(18);
        board->set_interactive(true);
        board->retranslate(language);
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }
};

// Move 18 of the immortal game, Black's queen just took on b2: three engine lines and a
// white piece picked up.
void mid_game(BoardWidget& board) {
    QVERIFY(board.load_pgn(IMMORTAL_GAME).ok);
    board.go_to(34, {.animate = false});
    QVERIFY(board.apply_live_eval(
        board.current_fen(),
        {{"d5c7", 215, std::nullopt}, {"f4d6", 180, std::nullopt}, {"e4e5", 90, std::nullopt}},
        18));
    QVERIFY(board.select_square(square("f5")));
}

void settle() {
    QTest::qWait(420); // the bar's 0.28 s slide
}

void save(QWidget& widget, const QString& name) {
    QVERIFY(widget.grab().save(screenshot_path(name)));
}

} // namespace

class TestBoardScreenshots : public QObject {
    Q_OBJECT
private slots:
    void analysis_board_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        for (const QString theme : {"light", "dark"}) {
            for (const QString language : {"zh-CN", "en-US"}) {
                QTest::newRow(qPrintable(theme + '-' + language)) << theme << language;
            }
        }
    }

    void analysis_board() {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        Host host(theme, language);
        mid_game(*host.board);
        settle();
        save(host.window, QString("board-%1-%2.png").arg(theme, language));

        host.board->start_edit();
        host.board->edit_bar()->piece_button({chess::KNIGHT, chess::BLACK})->click();
        save(host.window, QString("board-editor-%1-%2.png").arg(theme, language));
        // A second white king: Apply is refused and the bar says why.
        host.board->edit_bar()->piece_button({chess::KING, chess::WHITE})->click();
        host.board->edit_place(square("a3"));
        QVERIFY(!host.board->apply_edit());
        save(host.window, QString("board-editor-refused-%1-%2.png").arg(theme, language));
        host.board->cancel_edit();

        // The pop-up is a window of its own: draw it into the picture where it stands.
        host.board->set_start_fen("r3k3/1P6/8/8/8/8/6K1/8 w q - 0 1");
        QTest::qWait(50); // the bar has gone: let the board take its room back
        QImage picture;
        QTimer::singleShot(150, host.board, [&] {
            PromotionPopup* popup = host.board->promotion_popup();
            QVERIFY(popup && popup->isVisible());
            popup->set_hovered(1);
            picture = host.window.grab().toImage();
            QPainter painter(&picture);
            painter.drawPixmap(host.window.mapFromGlobal(popup->pos()), popup->grab());
            popup->hide();
        });
        QVERIFY(!host.board->play_move(square("b7"), square("a8")));
        QVERIFY(
            picture.save(screenshot_path(QString("board-popup-%1-%2.png").arg(theme, language))));
    }

    void play_board_turned_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    void play_board_turned() {
        QFETCH(QString, theme);
        apply_theme(*qApp, theme);
        QDialog window;
        auto* layout = new QVBoxLayout(&window);
        auto* board = new BoardWidget(&window);
        layout->addWidget(board);
        board->set_theme(theme);
        board->set_piece_set("merida");
        board->set_board_theme("brown");
        board->retranslate("en-US");
        board->set_moves(uci_moves({"e2e4", "c7c5", "g1f3", "d7d6", "d2d4", "c5d4", "f3d4"}));
        board->set_interactive(true, chess::BLACK);
        window.resize(520, 600);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(board->select_square(square("g8")));
        save(window, QString("board-play-black-%1.png").arg(theme));

        // The puzzle page: navigation hidden, Flip alone in the middle.
        board->set_navigation_visible(false);
        board->set_hint("b8c6");
        QTest::qWait(50);
        save(window, QString("board-puzzle-%1.png").arg(theme));
    }

    void every_set_on_every_scheme_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    // One picture per piece set: its pieces on the six board schemes, three by two.
    void every_set_on_every_scheme() {
        QFETCH(QString, theme);
        Host host(theme, "en-US", {340, 400});
        mid_game(*host.board);
        settle();
        const QSize cell = host.board->canvas()->size();
        for (const char* set : PIECE_SETS) {
            host.board->set_piece_set(set);
            QImage sheet(cell.width() * 3, cell.height() * 2, QImage::Format_ARGB32);
            sheet.fill(token_color(theme, "bg"));
            QPainter painter(&sheet);
            for (int i = 0; i < int(BOARD_THEMES.size()); ++i) {
                host.board->set_board_theme(BOARD_THEMES[std::size_t(i)].id);
                painter.drawPixmap((i % 3) * cell.width(), (i / 3) * cell.height(),
                                   host.board->canvas()->grab());
            }
            painter.end();
            QVERIFY(sheet.save(screenshot_path(QString("board-set-%1-%2.png").arg(set, theme))));
        }
    }
};

QTEST_MAIN(TestBoardScreenshots)
#include "test_board_screenshots.moc"
