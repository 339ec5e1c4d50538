#pragma once

#include "data/puzzles_record.h"

#include <optional>
#include <vector>

namespace tarnwick {

// Random access to one collection file without loading it: a table of the byte offsets
// of its non-blank lines is built on first need, and each `get` reads one line.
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
    CollectionDescriptor meta_;
    std::optional<std::vector<qint64>> offsets_;
};

} // namespace tarnwick
