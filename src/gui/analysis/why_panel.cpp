/*
 * Shows why a move got its review label: a mark and title above the explaining sentences. The
 * setters only store their input and then call update_texts(), which rebuilds the texts, the mark
 * and the accessible names from the stored state, so the setters can be called in any order.
 */
#include "gui/analysis/why_panel.h"

#include "app/i18n.h"
#include "gui/look/icons.h"
#include "gui/look/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tarnwick::gui {

namespace {

constexpr int MARK_SIZE = 16;

// Castling keeps to one line: a wrapped "O-O-" then "O" reads as two moves.
QString keep_castling_whole(QString text) {
    // The optional group is greedy, so "O-O-O" is matched whole rather than as "O-O" with a rest.
    static const QRegularExpression castling(QStringLiteral(R"(\bO-O(-O)?)"));
    QString out;
    qsizetype last = 0;
    for (auto it = castling.globalMatch(text); it.hasNext();) {
        const QRegularExpressionMatch match = it.next();
        out += QStringView(text).mid(last, match.capturedStart() - last);
        // U+2011 is the non-breaking hyphen. In "After O-O-O White" the match spans 6 to 11:
        // "After " is copied first, then the changed castling, and " White" follows after the
        // loop.
        out += match.captured(0).replace(u'-', QChar(0x2011));
        last = match.capturedEnd();
    }
    // Without a match, last is still 0 and the whole text is copied unchanged.
    out += QStringView(text).mid(last);
    return out;
}

} // namespace

WhyPanel::WhyPanel(QWidget* parent)
    : QFrame(parent), language_(QString::fromLatin1(DEFAULT_LANGUAGE)), mark_(new QLabel(this)),
      title_(new QLabel(this)), body_(new QLabel(this)) {
    setObjectName(QStringLiteral("reviewCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(12, 10, 12, 10);
    layout->setSpacing(4);
    auto* head = new QHBoxLayout;
    head->setSpacing(6);
    mark_->setFixedSize(MARK_SIZE, MARK_SIZE);
    head->addWidget(mark_);
    title_->setProperty("emphasis", true);
    title_->setWordWrap(true);
    head->addWidget(title_, 1);
    layout->addLayout(head);
    body_->setWordWrap(true);
    // Plain text keeps Qt from reading anything in the sentences as rich text.
    body_->setTextFormat(Qt::PlainText);
    body_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(body_);
    layout->addStretch(1);
    update_texts();
}

void WhyPanel::set_reason(const QString& move, std::optional<review::MoveLabel> label,
                          const QStringList& sentences) {
    move_ = move;
    label_ = label;
    sentences_ = sentences;
    update_texts();
}

void WhyPanel::clear() {
    // The empty move is what makes update_texts() show the general heading and the placeholder
    // text.
    set_reason({}, std::nullopt, {});
}

void WhyPanel::set_theme(const QString& theme) {
    theme_ = normalize_theme(theme);
    update_texts();
}

void WhyPanel::retranslate(const QString& language) {
    language_ = language;
    update_texts();
}

QString WhyPanel::title() const {
    return title_->text();
}

void WhyPanel::update_texts() {
    if (move_.isEmpty()) {
        title_->setText(t("why_heading", language_));
        body_->setText(t("why_none", language_));
    } else {
        title_->setText(label_ ? t("why_title", language_,
                                   {{"move", move_}, {"label", review::to_text(*label_)}})
                               : move_);
        body_->setText(keep_castling_whole(sentences_.join('\n')));
    }
    mark_->setVisible(label_.has_value());
    // A hidden mark keeps its old pixmap; label_ may only be dereferenced when it holds a value.
    if (label_) {
        mark_->setPixmap(action_icon(theme_, move_label_icon(*label_),
                                     {.size = MARK_SIZE, .color = move_label_color(*label_)})
                             .pixmap(MARK_SIZE, MARK_SIZE));
    }
    setAccessibleName(t("why_heading", language_));
    // Read back from the labels, so this has to follow the text changes above.
    setAccessibleDescription(title_->text() + "\n" + body_->text());
    title_->setAccessibleName(title_->text());
    body_->setAccessibleName(body_->text());
}

} // namespace tarnwick::gui
