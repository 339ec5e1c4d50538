// The board repaints on every pointer move of a drag and every 16 ms frame of an animation,
// so a full repaint must stay well inside one frame; and when nothing moves, no timer of the
// board may run at all. Run with QT_QPA_PLATFORM=offscreen where there is no display.
#include "core/engine/analysis_result.h"
#include "gui/board/board_canvas.h"
#include "gui/board/board_widget.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QTimer>
#include <benchmark/benchmark.h>

using namespace tarnwick;
using namespace tarnwick::engine;
using namespace tarnwick::gui;

namespace {

const char* GAME = "1. e4 e5 2. f4 exf4 3. Bc4 Qh4+ 4. Kf1 b5 5. Bxb5 Nf6 6. Nf3 Qh6 7. d3 Nh5 "
                   "8. Nh4 Qg5 9. Nf5 c6 10. g4 Nf6 11. Rg1 cxb5 12. h4 Qg6 13. h5 Qg5 *";

void wait(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// A board mid-game, sized so that the board itself is about 800 pixels: pieces, the last
// move, a selection with its targets, three engine arrows and the evaluation bar.
void set_up(BoardWidget& board) {
    board.set_eval_available(true);
    board.set_hint_enabled(true);
    board.set_interactive(true);
    board.resize(900, 1000);
    board.show();
    board.load_pgn(GAME);
    board.last();
    board.apply_live_eval(
        board.current_fen(),
        {{"f5g7", 120, std::nullopt}, {"h1g1", 80, std::nullopt}, {"c1f4", 40, std::nullopt}}, 18);
    board.select_square(chess::D1);
    wait(400);
}

bool inside(const QObject* object, const QObject* root) {
    for (; object; object = object->parent()) {
        if (object == root) {
            return true;
        }
    }
    return false;
}

// Counts timer events that reach the board or anything it owns.
class TimerCounter : public QObject {
public:
    explicit TimerCounter(const QObject* root) : root_(root) {}
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Timer && inside(watched, root_)) {
            ++count;
        }
        return false;
    }

private:
    const QObject* root_;
};

} // namespace

static void full_repaint_800px_board(benchmark::State& state) {
    BoardWidget board;
    set_up(board);
    BoardCanvas* canvas = board.canvas();
    QImage image(canvas->size() * canvas->devicePixelRatio(), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(canvas->devicePixelRatio());
    image.fill(Qt::transparent);
    for (auto _ : state) {
        canvas->render(&image);
    }
    state.counters["board_px"] = canvas->board_geometry().size;
}
// Qt spreads large fills over helper threads, so the CPU figure counts the whole process.
BENCHMARK(full_repaint_800px_board)->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);

// After a step (a sliding piece, the frame timer) the board must fall silent.
static void idle_second_timer_events(benchmark::State& state) {
    BoardWidget board;
    set_up(board);
    for (auto _ : state) {
        board.prev();
        board.next();
        wait(500);
        TimerCounter counter(&board);
        qApp->installEventFilter(&counter);
        wait(1000);
        qApp->removeEventFilter(&counter);
        state.counters["timer_events"] = counter.count;
    }
}
BENCHMARK(idle_second_timer_events)->Iterations(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
