#pragma once

#include "data/puzzles_record.h"

#include <optional>
#include <vector>

namespace tarnwick {

// The offset table an import stores beside its collection file ("<id>.offsets"): one
// little-endian 64-bit offset per puzzle, then the puzzle count, the collection file's size
// and a tag. A table whose size or tag does not match is ignored.
QString offset_table_file(const QString& collection_file);
inline constexpr char OFFSET_TABLE_TAG[8] = {'T', 'W', 'P', 'Z', 'O', 'F', 'F', '1'};
QByteArray offset_table_trailer(qint64 count, qint64 collection_bytes);

// Random access to one collection file without loading it. Each `get` reads one line at
// an offset taken from the stored offset table when there is a valid one, else from a
// table of the non-blank lines' offsets built by one pass over the file on first need.
class PuzzleCollection {
public:
    explicit PuzzleCollection(CollectionDescriptor meta);

    const CollectionDescriptor& meta() const { return meta_; }
    QString id() const { return meta_.id; }
    QString name() const { return meta_.name; }
    QString file() const { return meta_.file; }
    bool builtin() const { return meta_.builtin; }
    bool favorite() const { return meta_.favorite; }

    // The descriptor's count when it has one, else the number of non-blank lines.
    qint64 count();
    // Absent for an index outside the table or a line that is not a JSON object.
    std::optional<PuzzleRecord> get(qint64 index);

    const std::vector<qint64>& offsets();

private:
    std::optional<qint64> offset_of(qint64 index);
    bool has_stored_table();

    CollectionDescriptor meta_;
    std::optional<std::vector<qint64>> offsets_;
    std::optional<qint64> stored_count_; // puzzles in a valid stored table; -1 for none
};

} // namespace tarnwick
