/*
 * Decides which piece stands on each square of a board and how sure that is, with ONNX Runtime
 * scoring the shapes. The library is looked up and loaded at run time, and its one environment is
 * shared by the sessions. A board's readings go through read, which batches the occupied squares'
 * shapes into one scores call, lets consistent_shapes choose among the results, and turns each
 * choice into a class and a certainty. Built without the runtime's headers, the same interface
 * exists but constructing a classifier throws.
 */
#include "core/recognize/onnx_classifier.h"

#include "core/recognize/board_reading.h"
#include "core/recognize/recognize_error.h"
#include "core/recognize/shape_consensus.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>

#if TARNWICK_HAVE_ONNXRUNTIME
#include <onnxruntime_c_api.h>
#endif

namespace tarnwick::recognize {

#if TARNWICK_HAVE_ONNXRUNTIME

namespace {

struct Runtime {
    const OrtApi* api = nullptr;
    OrtEnv* env = nullptr;
};

// Worked out once: the application's own folder comes from Qt, which fills it in lazily.
const QStringList& runtime_candidates() {
    // The first call fixes the list, in order of preference: the application's folder, the path
    // given at build time, then the bare library name.
    static const QStringList candidates = [] {
#if defined(_WIN32)
        const QString name = "onnxruntime.dll";
#elif defined(__APPLE__)
        const QString name = "libonnxruntime.dylib";
#else
        const QString name = "libonnxruntime.so.1";
#endif
        QStringList candidates;
        // Without an application object Qt cannot tell the application's folder, so those two
        // candidates are left out, and stay out even if one is created later.
        if (QCoreApplication::instance() != nullptr) {
            const QDir own(QCoreApplication::applicationDirPath());
            candidates << own.filePath(name) << own.filePath("onnxruntime/" + name);
        }
#ifdef TARNWICK_ONNXRUNTIME_LIBRARY
        candidates << QStringLiteral(TARNWICK_ONNXRUNTIME_LIBRARY);
#endif
        candidates << name; // the system's library search
        return candidates;
    }();
    return candidates;
}

// Some builds of the runtime keep a usage database under the home folder and upload it to
// their maker; nothing of the player's is to leave the machine, and keeping the database
// costs tens of milliseconds at every start. Set while the process is still one thread.
[[maybe_unused]] const bool TELEMETRY_OFF = qputenv("ORT_DISABLE_TELEMETRY", "1");

// Loaded once and kept for the life of the process: ONNX Runtime wants a single
// environment, and unloading it while sessions may exist is unsafe.
const Runtime* runtime() {
    static std::once_flag once;
    static Runtime loaded;
    // A search that finds nothing also counts as done: later calls return null at once and do not
    // look again.
    std::call_once(once, [] {
        for (const QString& candidate : runtime_candidates()) {
            // Only candidates with a folder are checked on disk; a bare name such as
            // libonnxruntime.so.1 has no slash and goes to the system's loader, which searches its
            // own places.
            if (candidate.contains('/') && !QFileInfo::exists(candidate)) {
                continue;
            }
            auto* library = new QLibrary(candidate); // never unloaded, see above
            using GetApiBase = const OrtApiBase* (*)();
            auto get_base = reinterpret_cast<GetApiBase>(library->resolve("OrtGetApiBase"));
            const OrtApiBase* base = get_base != nullptr ? get_base() : nullptr;
            // GetApi returns null when the library found is older than the API version of the
            // headers built against, so the search moves on to the next candidate.
            const OrtApi* api = base != nullptr ? base->GetApi(ORT_API_VERSION) : nullptr;
            if (api == nullptr) {
                library->unload();
                delete library;
                continue;
            }
            OrtEnv* env = nullptr;
            if (OrtStatus* status = api->CreateEnv(ORT_LOGGING_LEVEL_ERROR, "tarnwick", &env)) {
                api->ReleaseStatus(status);
                continue;
            }
            // A failure here is not fatal: the status is released and the environment is used all
            // the same.
            if (OrtStatus* status = api->DisableTelemetryEvents(env)) {
                api->ReleaseStatus(status);
            }
            // Both are set together and only after the environment exists, so a non-null api also
            // means a usable env.
            loaded = {api, env};
            return;
        }
    });
    return loaded.api != nullptr ? &loaded : nullptr;
}

// Turns a failed call into the given error code.
void check(const OrtApi* api, OrtStatus* status, const char* code) {
    // In this C API a null status means success; any other belongs to the caller and has to be
    // released before the exception leaves.
    if (status != nullptr) {
        api->ReleaseStatus(status);
        throw RecognizeError(code);
    }
}

} // namespace

// Owns the options and the session of one model; api is borrowed from the process-wide runtime,
// which outlives it.
struct OnnxClassifier::Session {
    const OrtApi* api = nullptr;
    OrtSessionOptions* options = nullptr;
    OrtSession* session = nullptr;
    std::string input_name;
    std::string output_name;

    // Also runs when the classifier's constructor throws halfway, since session_ is already built
    // by then; the null checks cover whatever was not created yet.
    ~Session() {
        if (session != nullptr) {
            api->ReleaseSession(session);
        }
        if (options != nullptr) {
            api->ReleaseSessionOptions(options);
        }
    }
};

OnnxClassifier::OnnxClassifier(const QString& path) : session_(std::make_unique<Session>()) {
    const Runtime* rt = runtime();
    // Tested before the file, so with both missing the error is the runtime's.
    if (rt == nullptr) {
        throw RecognizeError("image_error_runtime");
    }
    if (!QFileInfo(path).isFile()) {
        throw RecognizeError("image_error_model");
    }
    const OrtApi* api = rt->api;
    Session& s = *session_;
    s.api = api;
    check(api, api->CreateSessionOptions(&s.options), "image_error_runtime");
    // A network this small gains nothing from worker threads or graph rewriting, and both
    // cost start-up time and memory in every process that reads a board.
    check(api, api->SetIntraOpNumThreads(s.options, 1), "image_error_runtime");
    check(api, api->SetInterOpNumThreads(s.options, 1), "image_error_runtime");
    check(api, api->SetSessionGraphOptimizationLevel(s.options, ORT_DISABLE_ALL),
          "image_error_runtime");
#ifdef _WIN32
    // The runtime takes paths as wide characters on Windows and as bytes elsewhere.
    const std::wstring native = path.toStdWString();
#else
    const std::string native = QFile::encodeName(path).toStdString();
#endif
    check(api, api->CreateSession(rt->env, native.c_str(), s.options, &s.session),
          "image_error_model");
    OrtAllocator* allocator = nullptr;
    check(api, api->GetAllocatorWithDefaultOptions(&allocator), "image_error_runtime");
    // The runtime allocates each name, so it is copied into the session and handed back to the
    // same allocator. Only the model's first input and first output are used.
    char* name = nullptr;
    check(api, api->SessionGetInputName(s.session, 0, allocator, &name), "image_error_model");
    s.input_name = name;
    check(api, api->AllocatorFree(allocator, name), "image_error_runtime");
    check(api, api->SessionGetOutputName(s.session, 0, allocator, &name), "image_error_model");
    s.output_name = name;
    check(api, api->AllocatorFree(allocator, name), "image_error_runtime");
}

// Defined here because unique_ptr needs the complete Session to delete it.
OnnxClassifier::~OnnxClassifier() = default;

std::vector<std::array<float, SHAPE_COUNT>>
OnnxClassifier::scores(const std::vector<float>& shapes) const {
    constexpr std::size_t per_shape = SHAPE_SIZE * SHAPE_SIZE;
    // Three shapes of 28 x 28 are 2352 values, giving a count of 3 and an expected output of 18
    // scores.
    const std::size_t count = shapes.size() / per_shape;
    std::vector<std::array<float, SHAPE_COUNT>> result;
    if (count == 0) {
        return result;
    }
    const OrtApi* api = session_->api;
    OrtMemoryInfo* memory = nullptr;
    check(api, api->CreateCpuMemoryInfo(OrtArenaAllocator, OrtMemTypeDefault, &memory),
          "image_error_runtime");
    const int64_t shape[4] = {static_cast<int64_t>(count), 1, SHAPE_SIZE, SHAPE_SIZE};
    OrtValue* input = nullptr;
    // The tensor refers to the caller's values without copying them, so shapes must stay unchanged
    // until input is released after the run.
    OrtStatus* status = api->CreateTensorWithDataAsOrtValue(
        memory, const_cast<float*>(shapes.data()), count * per_shape * sizeof(float), shape, 4,
        ONNX_TENSOR_ELEMENT_DATA_TYPE_FLOAT, &input);
    // Released before the status is checked, so that a throw leaks nothing; input is treated the
    // same way below.
    api->ReleaseMemoryInfo(memory);
    check(api, status, "image_error_runtime");
    const char* input_names[] = {session_->input_name.c_str()};
    const char* output_names[] = {session_->output_name.c_str()};
    // Left null so that the runtime allocates the output itself; it must then be released here.
    OrtValue* output = nullptr;
    status = api->Run(session_->session, nullptr, input_names, &input, 1, output_names, 1, &output);
    api->ReleaseValue(input);
    check(api, status, "image_error_model");
    float* data = nullptr;
    OrtTensorTypeAndShapeInfo* info = nullptr;
    size_t elements = 0;
    status = api->GetTensorMutableData(output, reinterpret_cast<void**>(&data));
    if (status == nullptr) {
        status = api->GetTensorTypeAndShape(output, &info);
    }
    if (status == nullptr) {
        status = api->GetTensorShapeElementCount(info, &elements);
        api->ReleaseTensorTypeAndShapeInfo(info);
    }
    // A failed call throws in check; a model giving the wrong number of scores has no status and
    // reaches the second throw.
    if (status != nullptr || elements != count * SHAPE_COUNT) {
        api->ReleaseValue(output);
        check(api, status, "image_error_model");
        throw RecognizeError("image_error_model");
    }
    result.resize(count);
    // data points into output, so the scores are copied out before output is released.
    for (std::size_t i = 0; i < count; ++i) {
        std::copy_n(data + i * SHAPE_COUNT, SHAPE_COUNT, result[i].begin());
    }
    api->ReleaseValue(output);
    return result;
}

bool onnx_runtime_available() {
    return runtime() != nullptr;
}

void locate_runtime() {
    runtime_candidates();
}

#else // built without the ONNX Runtime headers

// Empty, only so that the unique_ptr member has a complete type.
struct OnnxClassifier::Session {};

OnnxClassifier::OnnxClassifier(const QString&) {
    throw RecognizeError("image_error_runtime");
}
OnnxClassifier::~OnnxClassifier() = default;
std::vector<std::array<float, SHAPE_COUNT>>
OnnxClassifier::scores(const std::vector<float>&) const {
    throw RecognizeError("image_error_runtime");
}
bool onnx_runtime_available() {
    return false;
}
void locate_runtime() {}

#endif

double square_certainty(const SquareReading& reading, const std::array<float, SHAPE_COUNT>& scores,
                        int shape) {
    // The scores and shape are ignored here. A centre of 0 gives 1, half of MIN_CENTRE_AREA gives
    // 0.5, and anything from the full value up gives 0.
    if (!reading.occupied) {
        return std::clamp(1.0 - reading.centre / detail::MIN_CENTRE_AREA, 0.0, 1.0);
    }
    // Softmax with the largest score subtracted first: the ratios stay the same, but no
    // exponential exceeds 1, so none overflows. Scores of 2, 0, 0, 0, 0, 0 total about 1.68, so
    // the first shape's share is about 0.60.
    const float top = *std::max_element(scores.begin(), scores.end());
    double total = 0.0;
    for (const float score : scores) {
        total += std::exp(static_cast<double>(score - top));
    }
    const double shape_share =
        std::exp(static_cast<double>(scores[static_cast<std::size_t>(shape)] - top)) / total;
    // An area at MIN_PIECE_AREA gives 0, one and a half times it 0.5, and twice it or more 1.
    const double size_share = std::clamp(reading.area / detail::MIN_PIECE_AREA - 1.0, 0.0, 1.0);
    return std::min(shape_share, size_share);
}

std::vector<int> OnnxClassifier::predict(const std::vector<ImageArray>& patches,
                                         const std::vector<ImageArray>& detailed) const {
    return read(patches, detailed).classes;
}

OnnxClassifier::BoardRead OnnxClassifier::read(const std::vector<ImageArray>& patches,
                                               const std::vector<ImageArray>& detailed) const {
    return read(read_board(patches, detailed));
}

OnnxClassifier::BoardRead OnnxClassifier::read(const std::vector<SquareReading>& readings) const {
    BoardRead board;
    std::vector<int>& classes = board.classes;
    classes.assign(readings.size(), 0);
    board.certainty.resize(readings.size());
    for (std::size_t i = 0; i < readings.size(); ++i) {
        // Final for empty squares; an occupied square's value is overwritten once its shape is
        // chosen.
        board.certainty[i] = square_certainty(readings[i], {}, 0);
    }
    std::vector<float> shapes;
    std::vector<PieceEvidence> pieces;
    for (std::size_t i = 0; i < readings.size(); ++i) {
        const SquareReading& reading = readings[i];
        if (!reading.occupied) {
            continue;
        }
        // Shapes and pieces grow in step, so row k of the scores belongs to pieces[k], whose
        // square leads back to the board.
        shapes.insert(shapes.end(), reading.shape.values.begin(), reading.shape.values.end());
        PieceEvidence piece;
        piece.square = static_cast<int>(i);
        piece.color = reading.color;
        // Points into readings, which therefore has to outlive pieces.
        piece.mask = &reading.mask;
        pieces.push_back(piece);
    }
    // An empty board is answered without running the network: every class stays 0.
    if (pieces.empty()) {
        return board;
    }
    const auto all_scores = scores(shapes);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        pieces[k].scores = all_scores[k];
    }
    const std::vector<int> chosen = consistent_shapes(pieces);
    for (std::size_t k = 0; k < pieces.size(); ++k) {
        const auto square = static_cast<std::size_t>(pieces[k].square);
        // Class 0 is an empty square, white shapes start at 1 and black at 7: shape 2 becomes 3 in
        // white and 9 in black.
        classes[square] = chosen[k] + (pieces[k].color == PieceColor::white ? 1 : 7);
        board.certainty[square] = square_certainty(readings[square], pieces[k].scores, chosen[k]);
    }
    return board;
}

std::shared_ptr<const OnnxClassifier> load_classifier(const std::optional<QString>& model_path) {
    if (!model_path || !QFileInfo(*model_path).isFile()) {
        throw RecognizeError("image_error_model");
    }
    // Opening the model costs more than reading a board, so each file is opened once per
    // process; a session may be run from several threads at once. The file's time stamp
    // and size keep a replaced model from being served from the cache.
    static std::mutex lock;
    static std::map<QString, std::pair<QString, std::shared_ptr<const OnnxClassifier>>> opened;
    const QFileInfo info(*model_path);
    const QString key = info.absoluteFilePath();
    const QString stamp =
        QString("%1 %2").arg(info.lastModified().toMSecsSinceEpoch()).arg(info.size());
    // Held while the model is opened, so a second caller for the same file waits and then gets the
    // first one's classifier.
    const std::lock_guard<std::mutex> guard(lock);
    auto found = opened.find(key);
    if (found != opened.end() && found->second.first == stamp) {
        return found->second.second;
    }
    // If this throws, nothing is stored and the next call tries again.
    auto classifier = std::make_shared<const OnnxClassifier>(*model_path);
    // Replaces an outdated entry; whoever still holds the earlier classifier keeps it alive
    // through the shared pointer.
    opened[key] = {stamp, classifier};
    return classifier;
}

} // namespace tarnwick::recognize
