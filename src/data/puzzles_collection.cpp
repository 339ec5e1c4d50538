#include "data/puzzles_collection.h"

#include <QFile>
#include <algorithm>
#include <cstring>
#include <string>

namespace tarnwick {

namespace {

constexpr qint64 READ_CHUNK = 1 << 20;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

std::vector<qint64> scan_line_offsets(const QString& path) {
    std::vector<qint64> offsets;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return offsets;
    }
    std::vector<char> buffer(READ_CHUNK);
    qint64 position = 0;   // file offset of buffer[0]
    qint64 line_start = 0; // file offset of the line being scanned
    bool line_has_text = false;
    for (;;) {
        const qint64 got = file.read(buffer.data(), READ_CHUNK);
        if (got <= 0) {
            break;
        }
        const char* data = buffer.data();
        qint64 i = 0;
        while (i < got) {
            if (!line_has_text) {
                while (i < got && data[i] != '\n' && is_space(data[i])) {
                    ++i;
                }
                if (i < got && data[i] != '\n') {
                    line_has_text = true;
                }
            }
            const void* newline = std::memchr(data + i, '\n', std::size_t(got - i));
            if (!newline) {
                break;
            }
            const qint64 end = static_cast<const char*>(newline) - data;
            if (line_has_text) {
                offsets.push_back(line_start);
            }
            i = end + 1;
            line_start = position + i;
            line_has_text = false;
        }
        position += got;
    }
    if (line_has_text) {
        offsets.push_back(line_start);
    }
    return offsets;
}

} // namespace

PuzzleCollection::PuzzleCollection(CollectionDescriptor meta) : meta_(std::move(meta)) {}

const std::vector<qint64>& PuzzleCollection::offsets() {
    if (!offsets_) {
        offsets_ = scan_line_offsets(meta_.file);
    }
    return *offsets_;
}

qint64 PuzzleCollection::count() {
    if (meta_.count) {
        return *meta_.count;
    }
    return qint64(offsets().size());
}

std::optional<PuzzleRecord> PuzzleCollection::get(qint64 index) {
    const auto& table = offsets();
    if (index < 0 || index >= qint64(table.size())) {
        return std::nullopt;
    }
    QFile file(meta_.file);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !file.seek(table[std::size_t(index)])) {
        return std::nullopt;
    }
    // Unbuffered reads of growing size: a typical line costs one small read.
    std::string line;
    for (qint64 block = 512;; block = std::min<qint64>(block * 2, READ_CHUNK)) {
        const std::size_t had = line.size();
        line.resize(had + std::size_t(block));
        const qint64 got = file.read(line.data() + had, block);
        line.resize(had + std::size_t(std::max<qint64>(got, 0)));
        const std::size_t end = line.find('\n', had);
        if (end != std::string::npos) {
            line.resize(end);
            break;
        }
        if (got < block) {
            break;
        }
    }
    const auto value = nlohmann::ordered_json::parse(line, nullptr, false);
    return PuzzleRecord::from_json(value);
}

} // namespace tarnwick
