/*
 * Turns a search's live lines into readable rows and reports which one the player previews or
 * plays. shown_line replays a line's moves from a FEN and builds the text and move list of one
 * row; set_lines puts such rows into the list widget, whose rows follow the indexes of lines_.
 * Clicks and keys lead through preview or play, which look the row up in lines_ and emit its
 * moves.
 */
#include "gui/analysis/engine_lines.h"

#include "app/analysis_limits.h"
#include "app/i18n.h"
#include "chess/position.h"
#include "chess/san.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace tarnwick::gui {

namespace {

QString row_text(const ShownLine& line) {
    return line.value + "   " + line.moves;
}

} // namespace

// Each move is checked and written in SAN against the position before it, then played, so the next
// one is read in the right place. The first move that does not parse or is not legal ends the
// line, and the moves before it stay. From a FEN that cannot be read only the value comes back,
// with no moves.
ShownLine shown_line(const QString& fen, const engine::LiveLine& line) {
    ShownLine shown;
    shown.value = engine::format_eval(line.margin, line.mate);
    const auto start = chess::Position::from_fen(fen.toStdString());
    if (!start.ok()) {
        return shown;
    }
    chess::Position position = *start;
    const QStringList moves = line.pv.isEmpty() ? QStringList{line.uci} : line.pv;
    QStringList words;
    for (const QString& text : moves) {
        const auto move = chess::parse_uci(position, text.toStdString());
        if (!move || !position.is_legal(*move)) {
            break;
        }
        // White's moves carry the number; a Black move gets one only when it opens the line. With
        // Black to move at move 12 the words become "12... Nc6 13. d4".
        const bool white = position.turn() == chess::WHITE;
        if (white) {
            words.append(QString::number(position.fullmove_number()) + '.');
        } else if (words.isEmpty()) {
            words.append(QString::number(position.fullmove_number()) + "...");
        }
        words.append(QString::fromStdString(chess::to_san(position, *move)));
        shown.uci.append(text);
        position.push(*move);
    }
    shown.moves = words.join(' ');
    return shown;
}

EngineLines::EngineLines(QWidget* parent)
    : QWidget(parent), language_(QString::fromLatin1(DEFAULT_LANGUAGE)), heading_(new QLabel(this)),
      count_label_(new QLabel(this)), count_box_(new QSpinBox(this)), list_(new QListWidget(this)) {
    setObjectName(QStringLiteral("engineLines"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    heading_->setObjectName(QStringLiteral("mutedLabel"));
    auto* head = new QHBoxLayout;
    head->setContentsMargins(0, 0, 0, 0);
    head->setSpacing(6);
    head->addWidget(heading_, 1);
    count_label_->setObjectName(QStringLiteral("mutedLabel"));
    head->addWidget(count_label_);
    count_box_->setRange(1, MAX_LINES);
    count_box_->setValue(EVAL_MULTIPV);
    head->addWidget(count_box_);
    layout->addLayout(head);
    // Connected after the range and the start value are set, so building the panel reports no line
    // count.
    connect(count_box_, &QSpinBox::valueChanged, this, &EngineLines::line_count_changed);
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    layout->addWidget(list_);

    // The arrow keys change the current row, but a click on the row that is already current shows
    // up only as itemClicked. A click on another row raises both signals, and preview drops the
    // second.
    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { preview(row); });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { preview(list_->row(item)); });
    // "activated" depends on the style (some activate on a single click), so the two ways
    // of playing a line are taken one by one.
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { play(list_->row(item)); });
    list_->installEventFilter(this);
    count_box_->installEventFilter(this);
    retranslate(language_);
}

QString EngineLines::heading() const {
    return heading_->text();
}

bool EngineLines::eventFilter(QObject* watched, QEvent* event) {
    // The module steps through the game on these keys; inside the panel they choose a line
    // or the number of lines, so the panel claims them before any shortcut sees them.
    if ((watched == list_ || watched == count_box_) && event->type() == QEvent::ShortcutOverride) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Up || key == Qt::Key_Down || key == Qt::Key_Home || key == Qt::Key_End ||
            key == Qt::Key_PageUp || key == Qt::Key_PageDown) {
            // Accepting the override makes Qt deliver the key as an ordinary key press instead of
            // firing the shortcut.
            event->accept();
            return true;
        }
    }
    if (watched == list_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            play(list_->currentRow());
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void EngineLines::play(int row) {
    // Enter with no current row arrives as -1 and is ignored. Unlike a preview, the same line can
    // be played repeatedly.
    if (row >= 0 && row < lines_.size()) {
        emit line_played(lines_[row].uci);
    }
}

void EngineLines::preview(int row) {
    if (row < 0 || row >= lines_.size() || row == previewed_) {
        return;
    }
    previewed_ = row;
    emit line_previewed(lines_[row].uci);
}

void EngineLines::set_lines(const QList<ShownLine>& lines, int depth) {
    // Compared before lines_ is overwritten, and by moves alone: a deeper search that only changes
    // a line's value does not make it a new line.
    const bool same_moves =
        lines.size() == lines_.size() &&
        std::equal(lines.begin(), lines.end(), lines_.begin(),
                   [](const ShownLine& a, const ShownLine& b) { return a.uci == b.uci; });
    lines_ = lines;
    depth_ = depth;
    {
        // Removing items or moving the current row would emit currentRowChanged, and a search
        // update would look like a preview by the player.
        const QSignalBlocker quiet(list_);
        while (list_->count() > lines_.size()) {
            // takeItem hands the item over to the caller, so it has to be deleted here.
            delete list_->takeItem(list_->count() - 1);
        }
        for (qsizetype i = 0; i < lines_.size(); ++i) {
            if (i >= list_->count()) {
                auto* item = new QListWidgetItem(list_);
                item->setData(Qt::AccessibleTextRole, QString());
            }
            QListWidgetItem* item = list_->item(int(i));
            item->setText(row_text(lines_[i]));
            item->setData(Qt::AccessibleTextRole, row_text(lines_[i]));
        }
        if (list_->currentRow() >= list_->count()) {
            list_->setCurrentRow(-1);
        }
    }
    // A line whose moves changed is another line: choosing it again previews it again.
    if (!same_moves) {
        previewed_ = -1;
    }
    update_heading();
    list_->updateGeometry();
}

void EngineLines::set_line_count(int count) {
    // The box brings a count outside 1 to MAX_LINES to the nearer end, so 9 shows as 5.
    const QSignalBlocker quiet(count_box_);
    count_box_->setValue(count);
}

void EngineLines::clear() {
    set_lines({}, 0);
}

// The rows are left as they are; the heading is rebuilt from the stored depth_.
void EngineLines::retranslate(const QString& language) {
    language_ = language;
    list_->setAccessibleName(t("lines_name", language_));
    count_label_->setText(t("lines_count", language_));
    count_label_->setAccessibleName(count_label_->text());
    count_box_->setAccessibleName(count_label_->text());
    update_heading();
}

void EngineLines::update_heading() {
    heading_->setText(depth_ > 0 ? t("lines_heading_depth", language_, {{"depth", depth_}})
                                 : t("lines_heading", language_));
    heading_->setAccessibleName(heading_->text());
}

} // namespace tarnwick::gui
