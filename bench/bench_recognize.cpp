// Reading a 1920 x 1080 PNG screenshot. Goals: the whole `tarnwick-cli recognize` process
// (spawn to exit) under 120 ms; in the worker, with the model already loaded, decoding the
// file and reading the board under 50 ms.
#include "app/resources.h"
#include "core/recognize/board_detect.h"
#include "core/recognize/onnx_classifier.h"
#include "core/recognize/orientation.h"
#include "core/recognize/recognize.h"
#include "core/recognize/square_classify.h"
#include "process_runs.h"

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

// A board of 800 px in a window-like page, as a screenshot of a full HD screen.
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
        painter.fillRect(left + 8 * square + 24, top, 420, 8 * square, QColor("#3c3c3c"));
        painter.fillRect(0, 0, 1920, 40, QColor("#444444"));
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

// What the worker does once the model is open: decode the file and read the board.
void BM_recognize_screenshot(benchmark::State& state) {
    const QString path = screenshot_path();
    load_classifier();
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
    const ByteImage image = load_image_array(screenshot_path());
    for (auto _ : state) {
        benchmark::DoNotOptimize(detect_board(image));
    }
}
BENCHMARK(BM_detect_board_screenshot)->Unit(benchmark::kMillisecond);

void BM_cut_squares_screenshot(benchmark::State& state) {
    const ByteImage image = load_image_array(screenshot_path());
    const BoardBox box = detect_board(image);
    for (auto _ : state) {
        benchmark::DoNotOptimize(extract_cells(image, box, detail::DETAIL_CELL));
    }
}
BENCHMARK(BM_cut_squares_screenshot)->Unit(benchmark::kMillisecond);

// Emptiness, colours and shapes of the 64 squares, the network included.
void BM_classify_squares_screenshot(benchmark::State& state) {
    const ByteImage image = load_image_array(screenshot_path());
    const std::vector<ImageArray> detailed =
        extract_cells(image, detect_board(image), detail::DETAIL_CELL);
    std::vector<ImageArray> patches;
    for (const ImageArray& patch : detailed) {
        patches.push_back(halve(patch));
    }
    const auto classifier = load_classifier();
    for (auto _ : state) {
        benchmark::DoNotOptimize(classifier->predict(patches, detailed));
    }
}
BENCHMARK(BM_classify_squares_screenshot)->Unit(benchmark::kMillisecond);

// Which way round the board is: its edge labels looked for in every edge square's corners,
// and the pieces' evidence.
void BM_find_orientation_screenshot(benchmark::State& state) {
    const ByteImage image = load_image_array(screenshot_path());
    const std::vector<ImageArray> detailed =
        extract_cells(image, detect_board(image), detail::DETAIL_CELL);
    BoardLabels labels{};
    labels[4] = 12; // a black king on e8
    labels[60] = 6; // a white king on e1
    for (auto _ : state) {
        benchmark::DoNotOptimize(find_orientation(labels, detailed));
    }
}
BENCHMARK(BM_find_orientation_screenshot)->Unit(benchmark::kMillisecond);

// Opening the model, ONNX Runtime already loaded: what each process pays once.
void BM_open_model(benchmark::State& state) {
    const std::optional<QString> path = get_recognizer_model_path();
    onnx_runtime_available();
    for (auto _ : state) {
        OnnxClassifier classifier(*path);
        benchmark::DoNotOptimize(&classifier);
    }
}
BENCHMARK(BM_open_model)->Unit(benchmark::kMillisecond);

// The whole command, spawn to exit: start-up, loading ONNX Runtime and the model, decoding
// and reading. "cpu_ms" is the child's own CPU time, which a busy machine inflates less.
void BM_cli_recognize_process(benchmark::State& state) {
    tarnwick::bench::time_process_runs(state, std::string(TW_BINARY_DIR) + "/tarnwick-cli",
                                       {"recognize", screenshot_path().toStdString()},
                                       "tarnwick-cli recognize");
}
BENCHMARK(BM_cli_recognize_process)->UseRealTime()->Unit(benchmark::kMillisecond);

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
