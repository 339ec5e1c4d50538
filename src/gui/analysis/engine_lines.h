#pragma once

#include "core/engine/evaluation.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;
class QSpinBox;

namespace tarnwick::gui {

// One engine line as the panel shows it.
struct ShownLine {
    QString value;   // "+0.35", "#3"
    QString moves;   // "12. Nf3 Nc6 13. d4"
    QStringList uci; // the same moves in UCI, what a chosen line reports
    friend bool operator==(const ShownLine&, const ShownLine&) = default;
};

// A live line as the panel shows it: its value and its moves in numbered SAN from `fen`, as
// far as they play there.
ShownLine shown_line(const QString& fen, const engine::LiveLine& line);

// The live evaluation's top lines: value, depth and the moves, wrapped. A click (or the
// arrow keys) previews a line, Enter or a double-click plays it; both are only reported.
class EngineLines : public QWidget {
    Q_OBJECT
public:
    static constexpr int MAX_LINES = 5;
    explicit EngineLines(QWidget* parent = nullptr);

    // Replaces the lines in place, keeping the chosen row where it still exists, so that a
    // search's updates do not reset what the player is looking at.
    void set_lines(const QList<ShownLine>& lines, int depth);
    void clear();
    void retranslate(const QString& language);

    const QList<ShownLine>& lines() const { return lines_; }
    QListWidget* list() const { return list_; }
    QSpinBox* count_box() const { return count_box_; }
    // The number of lines the player asked for, shown without reporting it.
    void set_line_count(int count);
    QString heading() const;

signals:
    void line_previewed(const QStringList& uci);
    void line_played(const QStringList& uci);
    void line_count_changed(int count);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void update_heading();
    void preview(int row);
    void play(int row);

    QString language_;
    QList<ShownLine> lines_;
    int depth_ = 0;
    int previewed_ = -1;
    QLabel* heading_;
    QLabel* count_label_;
    QSpinBox* count_box_;
    QListWidget* list_;
};

} // namespace tarnwick::gui
