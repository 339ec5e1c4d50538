#include "gui/analysis/engine_lines.h"

#include "app/i18n.h"

#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace tarnwick::gui {

namespace {

QString row_text(const ShownLine& line) {
    return line.value + "   " + line.moves;
}

} // namespace

EngineLines::EngineLines(QWidget* parent)
    : QWidget(parent), language_(QString::fromLatin1(DEFAULT_LANGUAGE)), heading_(new QLabel(this)),
      list_(new QListWidget(this)) {
    setObjectName(QStringLiteral("engineLines"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    heading_->setObjectName(QStringLiteral("mutedLabel"));
    layout->addWidget(heading_);
    list_->setWordWrap(true);
    list_->setTextElideMode(Qt::ElideNone);
    list_->setResizeMode(QListView::Adjust);
    list_->setUniformItemSizes(false);
    list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    layout->addWidget(list_);

    connect(list_, &QListWidget::currentRowChanged, this, [this](int row) { preview(row); });
    connect(list_, &QListWidget::itemClicked, this,
            [this](QListWidgetItem* item) { preview(list_->row(item)); });
    // "activated" depends on the style (some activate on a single click), so the two ways
    // of playing a line are taken one by one.
    connect(list_, &QListWidget::itemDoubleClicked, this,
            [this](QListWidgetItem* item) { play(list_->row(item)); });
    list_->installEventFilter(this);
    retranslate(language_);
}

QString EngineLines::heading() const {
    return heading_->text();
}

bool EngineLines::eventFilter(QObject* watched, QEvent* event) {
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
    const bool same_moves =
        lines.size() == lines_.size() &&
        std::equal(lines.begin(), lines.end(), lines_.begin(),
                   [](const ShownLine& a, const ShownLine& b) { return a.uci == b.uci; });
    lines_ = lines;
    depth_ = depth;
    {
        const QSignalBlocker quiet(list_);
        while (list_->count() > lines_.size()) {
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

void EngineLines::clear() {
    set_lines({}, 0);
}

void EngineLines::retranslate(const QString& language) {
    language_ = language;
    list_->setAccessibleName(t("lines_name", language_));
    update_heading();
}

void EngineLines::update_heading() {
    heading_->setText(depth_ > 0 ? t("lines_heading_depth", language_, {{"depth", depth_}})
                                 : t("lines_heading", language_));
    heading_->setAccessibleName(heading_->text());
}

} // namespace tarnwick::gui
