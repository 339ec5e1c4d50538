/*
 * Finds and parses single puzzles in a file of one JSON object per line, without holding that file
 * in memory. A lookup turns the index into a byte offset, then reads and parses the line that
 * starts there. The offset comes from the stored table if its trailer fits the collection file,
 * else from a scan whose result is kept. The verdict on the stored table and the scanned offsets
 * are cached in the object and not checked again.
 */
#include "data/puzzles_collection.h"

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cstring>
#include <string>

namespace tarnwick {

namespace {

constexpr qint64 READ_CHUNK = 1 << 20;

bool is_space(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

// A line may span several chunks, so line_start and line_has_text outlive each read. For "a\n\nb"
// the result is 0 and 3, as the empty line at offset 2 is left out. A file that cannot be opened
// gives an empty table.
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
                // is_space also accepts the line feed, which has to stop this loop, or a blank
                // line would run into the next one.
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
    // The last line may lack a line feed and is then still pending here.
    if (line_has_text) {
        offsets.push_back(line_start);
    }
    return offsets;
}

constexpr qint64 TRAILER_BYTES = 3 * 8;

qint64 read_int64(QFile& file) {
    char bytes[8];
    // Counts, sizes and offsets are never negative, so -1 can stand for a short read.
    if (file.read(bytes, 8) != 8) {
        return -1;
    }
    return qFromLittleEndian<qint64>(bytes);
}

} // namespace

QString offset_table_file(const QString& collection_file) {
    QString base = collection_file;
    if (base.endsWith(".jsonl")) {
        base.chop(6);
    }
    return base + ".offsets";
}

QByteArray offset_table_trailer(qint64 count, qint64 collection_bytes) {
    QByteArray trailer(TRAILER_BYTES, Qt::Uninitialized);
    qToLittleEndian<qint64>(count, trailer.data());
    qToLittleEndian<qint64>(collection_bytes, trailer.data() + 8);
    std::memcpy(trailer.data() + 16, OFFSET_TABLE_TAG, 8);
    return trailer;
}

PuzzleCollection::PuzzleCollection(CollectionDescriptor meta) : meta_(std::move(meta)) {}

// The table is accepted if its length agrees with its own count and the recorded collection size
// with the real one. For 100 puzzles it must be 24 + 800 = 824 bytes long.
bool PuzzleCollection::has_stored_table() {
    if (!stored_count_) {
        // Set before the checks, so that a failure in any of them leaves the answer at "none" and
        // is not retried.
        stored_count_ = -1;
        QFile table(offset_table_file(meta_.file));
        const qint64 size = table.size();
        if (size >= TRAILER_BYTES && table.open(QIODevice::ReadOnly) &&
            table.seek(size - TRAILER_BYTES)) {
            const qint64 count = read_int64(table);
            const qint64 collection_bytes = read_int64(table);
            char tag[8] = {};
            const bool tagged =
                table.read(tag, 8) == 8 && std::memcmp(tag, OFFSET_TABLE_TAG, 8) == 0;
            if (tagged && count >= 0 && size == TRAILER_BYTES + count * 8 &&
                collection_bytes == QFileInfo(meta_.file).size()) {
                stored_count_ = count;
            }
        }
    }
    return *stored_count_ >= 0;
}

std::optional<qint64> PuzzleCollection::offset_of(qint64 index) {
    if (index < 0) {
        return std::nullopt;
    }
    if (!offsets_ && has_stored_table()) {
        if (index >= *stored_count_) {
            return std::nullopt;
        }
        QFile table(offset_table_file(meta_.file));
        // Entries are 8 bytes wide and start at byte 0, so index 3 is read from byte 24.
        // Unbuffered, this fetches one entry and no more.
        if (!table.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !table.seek(index * 8)) {
            return std::nullopt;
        }
        const qint64 offset = read_int64(table);
        return offset >= 0 ? std::optional<qint64>(offset) : std::nullopt;
    }
    const auto& table = offsets();
    if (index >= qint64(table.size())) {
        return std::nullopt;
    }
    return table[std::size_t(index)];
}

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
    if (!offsets_ && has_stored_table()) {
        return *stored_count_;
    }
    return qint64(offsets().size());
}

std::optional<PuzzleRecord> PuzzleCollection::get(qint64 index) {
    const auto offset = offset_of(index);
    if (!offset) {
        return std::nullopt;
    }
    QFile file(meta_.file);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered) || !file.seek(*offset)) {
        return std::nullopt;
    }
    // Unbuffered reads of growing size: a typical line costs one small read.
    std::string line;
    // The blocks are 512, 1024, 2048 bytes and so on up to READ_CHUNK, each appended to the line
    // so far; a 600-byte line takes two reads.
    for (qint64 block = 512;; block = std::min<qint64>(block * 2, READ_CHUNK)) {
        const std::size_t had = line.size();
        line.resize(had + std::size_t(block));
        const qint64 got = file.read(line.data() + had, block);
        line.resize(had + std::size_t(std::max<qint64>(got, 0)));
        // Earlier blocks held no line feed, so the search starts at the new bytes.
        const std::size_t end = line.find('\n', had);
        if (end != std::string::npos) {
            line.resize(end);
            break;
        }
        if (got < block) {
            break;
        }
    }
    // The last argument turns exceptions off, so a damaged line gives a discarded value instead of
    // a throw.
    const auto value = nlohmann::ordered_json::parse(line, nullptr, false);
    return PuzzleRecord::from_json(value);
}

} // namespace tarnwick
