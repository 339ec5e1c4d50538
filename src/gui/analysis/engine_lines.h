#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QWidget>

class QLabel;
class QListWidget;
class QListWidgetItem;

namespace tarnwick::gui {

// One engine line as the panel shows it.
struct ShownLine {
    QString value;   // "+0.35", "#3"
    QString moves;   // "12. Nf3 Nc6 13. d4"
    QStringList uci; // the same moves in UCI, what a chosen line reports
    friend bool operator==(const ShownLine&, const ShownLine&) = default;
};

// The live evaluation's top lines: value, depth and the moves, wrapped. A click (or the
// arrow keys) previews a line, Enter or a double-click plays it; both are only reported.
class EngineLines : public QWidget {
    Q_OBJECT
public:
    explicit EngineLines(QWidget* parent = nullptr);

    // Replaces the lines in place, keeping the chosen row where it still exists, so that a
    // search's updates do not reset what the player is looking at.
    void set_lines(const QList<ShownLine>& lines, int depth);
    void clear();
    void retranslate(const QString& language);

    const QList<ShownLine>& lines() const { return lines_; }
    QListWidget* list() const { return list_; }
    QString heading() const;

signals:
    void line_previewed(const QStringList& uci);
    void line_played(const QStringList& uci);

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
    QListWidget* list_;
};

} // namespace tarnwick::gui
