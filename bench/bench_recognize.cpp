// Reading a 1920 x 1080 screenshot end to end: decode, find the board, classify, validate.
#include "core/recognize/board_detect.h"
#include "core/recognize/recognize.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tarnwick;
using namespace tarnwick::recognize;

namespace {

QString screenshot_path() {
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString placement = "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R2QKB1R";
        const int square = 100;
        const int left = 620;
        const int top = 120;
        QImage image(1920, 1080, QImage::Format_RGB32);
        image.fill(QColor("#2b2b2b"));
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        for (int row = 0; row < 8; ++row) {
            for (int col = 0; col < 8; ++col) {
                painter.fillRect(left + col * square, top + row * square, square, square,
                                 QColor((row + col) % 2 == 0 ? "#dee3e6" : "#8ca2ad"));
            }
        }
        const QStringList rows = placement.split('/');
        for (int row = 0; row < 8; ++row) {
            int col = 0;
            for (QChar ch : rows[row]) {
                if (ch.isDigit()) {
                    col += ch.digitValue();
                    continue;
                }
                const QString file = QString("%1/assets/pieces/cburnett/%2%3.svg")
                                         .arg(TW_SOURCE_DIR)
                                         .arg(ch.isUpper() ? 'w' : 'b')
                                         .arg(ch.toUpper());
                QSvgRenderer renderer(file);
                const double box = square * 0.88;
                renderer.render(&painter, QRectF(left + (col + 0.5) * square - box / 2,
                                                 top + (row + 0.5) * square - box / 2, box, box));
                ++col;
            }
        }
        painter.end();
        const QString out = dir.filePath("screenshot.png");
        image.save(out);
        return out;
    }();
    return path;
}

void BM_recognize_screenshot(benchmark::State& state) {
    const QString path = screenshot_path();
    for (auto _ : state) {
        const RecognitionResult result = recognize::recognize(load_image_array(path));
        benchmark::DoNotOptimize(result.fen);
    }
}
BENCHMARK(BM_recognize_screenshot)->Unit(benchmark::kMillisecond);

void BM_load_screenshot(benchmark::State& state) {
    const QString path = screenshot_path();
    for (auto _ : state) {
        benchmark::DoNotOptimize(load_image_array(path));
    }
}
BENCHMARK(BM_load_screenshot)->Unit(benchmark::kMillisecond);

void BM_detect_board_screenshot(benchmark::State& state) {
    const ImageArray image = load_image_array(screenshot_path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(detect_board(image));
    }
}
BENCHMARK(BM_detect_board_screenshot)->Unit(benchmark::kMillisecond);

} // namespace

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
