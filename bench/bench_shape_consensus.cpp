// Choosing the shapes of one board's pieces as a whole, after the network has scored them.
// Goal: under 2 ms a board, within the reading's 50 ms, also where the network reads the
// style wrong one way and every exchange of shapes is weighed.
#include "core/recognize/board_detect.h"
#include "core/recognize/board_reading.h"
#include "core/recognize/image_loading.h"
#include "core/recognize/onnx_classifier.h"
#include "core/recognize/resample.h"
#include "core/recognize/shape_consensus.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <benchmark/benchmark.h>

using namespace tarnwick;
using namespace tarnwick::recognize;

namespace {

// A middlegame of 30 pieces, both sides with their two bishops.
const char* const PLACEMENT = "r1bqk2r/pp2bppp/2n1pn2/3p4/2PP4/2N1PN2/PP3PPP/R1BQKB1R";

struct Evidence {
    std::vector<SquareReading> readings; // the pieces' masks point into these
    std::vector<PieceEvidence> pieces;
};

const Evidence& evidence() {
    static const Evidence board = [] {
        const int square = 64;
        QImage image(8 * square, 8 * square, QImage::Format_RGB888);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        const QStringList rows = QString(PLACEMENT).split('/');
        for (int row = 0; row < 8; ++row) {
            int col = 0;
            for (int c = 0; c < 8; ++c) {
                painter.fillRect(c * square, row * square, square, square,
                                 QColor((row + c) % 2 == 0 ? "#dee3e6" : "#8ca2ad"));
            }
            for (QChar ch : rows[row]) {
                if (ch.isDigit()) {
                    col += ch.digitValue();
                    continue;
                }
                QSvgRenderer renderer(QString("%1/assets/pieces/cburnett/%2%3.svg")
                                          .arg(TW_SOURCE_DIR)
                                          .arg(ch.isUpper() ? 'w' : 'b')
                                          .arg(ch.toUpper()));
                const double box = square * 0.88;
                renderer.render(&painter, QRectF((col + 0.5) * square - box / 2,
                                                 (row + 0.5) * square - box / 2, box, box));
                ++col;
            }
        }
        painter.end();
        const ByteImage bytes = image_array_from(image);
        const std::vector<ImageArray> detailed =
            extract_cells(bytes, BoardBox{0, 0, 8 * square}, detail::DETAIL_CELL);
        std::vector<ImageArray> patches;
        for (const ImageArray& patch : detailed) {
            patches.push_back(halve(patch));
        }
        Evidence out;
        out.readings = read_board(patches, detailed);
        std::vector<float> shapes;
        for (std::size_t i = 0; i < out.readings.size(); ++i) {
            const SquareReading& reading = out.readings[i];
            if (reading.occupied) {
                shapes.insert(shapes.end(), reading.shape.values.begin(),
                              reading.shape.values.end());
                PieceEvidence piece;
                piece.square = static_cast<int>(i);
                piece.color = reading.color;
                piece.mask = &reading.mask;
                out.pieces.push_back(piece);
            }
        }
        const auto scores = load_classifier()->scores(shapes);
        for (std::size_t k = 0; k < out.pieces.size(); ++k) {
            out.pieces[k].scores = scores[k];
        }
        return out;
    }();
    return board;
}

void BM_consistent_shapes_as_drawn(benchmark::State& state) {
    const std::vector<PieceEvidence>& pieces = evidence().pieces;
    for (auto _ : state) {
        benchmark::DoNotOptimize(consistent_shapes(pieces));
    }
}
BENCHMARK(BM_consistent_shapes_as_drawn)->Unit(benchmark::kMillisecond);

// The same scores moved round as a network would give them that takes this set's kings
// for queens, its queens for bishops and its bishops for kings.
void BM_consistent_shapes_read_wrong_one_way(benchmark::State& state) {
    std::vector<PieceEvidence> pieces = evidence().pieces;
    for (PieceEvidence& piece : pieces) {
        const auto scores = piece.scores;
        piece.scores[5] = scores[2]; // bishops read as kings
        piece.scores[2] = scores[4]; // queens as bishops
        piece.scores[4] = scores[5]; // kings as queens
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(consistent_shapes(pieces));
    }
}
BENCHMARK(BM_consistent_shapes_read_wrong_one_way)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
