/*
 * Shows the conversation as a scrolling column of rows and turns input into signals. Every message
 * passes through add_row, which builds a row, records it in entries_ and colours it from the
 * current theme; entries_ is then what restyling and removal work from. A streamed reply is
 * gathered in current_text_ and shown in current_reply_, and the two are reset together. Sending
 * adds no row: send_requested goes out, and the user's row appears when append_user is called.
 * follow_bottom_ links the scroll bar handlers with scroll_to_bottom.
 */
#include "gui/analysis/chat_page.h"

#include "app/i18n.h"
#include "gui/analysis/chat_bubble.h"
#include "gui/look/icons.h"
#include "gui/look/theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>

namespace tarnwick::gui {

namespace {

constexpr int ICON_PIXELS = 16;
// A bubble may take this share of the viewport, so the empty space beside it shows whose message
// it is.
constexpr double BUBBLE_SHARE = 0.72;
constexpr int ASSUMED_AREA_WIDTH = 480;
constexpr int BUBBLE_MIN_WIDTH = 240;
constexpr int BUBBLE_PAD_X = 13;
constexpr int BUBBLE_PAD_Y = 9;

} // namespace

ChatPage::ChatPage(QWidget* parent)
    : QWidget(parent), language_(QString::fromLatin1(DEFAULT_LANGUAGE)),
      thinking_timer_(new QTimer(this)) {
    auto* layout = new QVBoxLayout(this);

    scroll_ = new QScrollArea(this);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setWidgetResizable(true);
    content_ = new QWidget(scroll_);
    rows_ = new QVBoxLayout(content_);
    rows_->setContentsMargins(4, 4, 4, 4);
    rows_->setSpacing(8);
    // This stretch stays the last item and takes up spare height, so that a few rows sit together
    // at the top. add_row counts on it being there.
    rows_->addStretch(1);
    scroll_->setWidget(content_);
    layout->addWidget(scroll_, 1);

    auto* input_row = new QHBoxLayout();
    input_row->setSpacing(6);
    input_ = new QLineEdit(this);
    send_button_ = new QPushButton(this);
    send_button_->setObjectName("primaryButton");
    send_button_->setIconSize(QSize(ICON_PIXELS, ICON_PIXELS));
    input_row->addWidget(input_, 1);
    input_row->addWidget(send_button_);
    layout->addLayout(input_row);

    auto* button_row = new QHBoxLayout();
    status_label_ = new QLabel(this);
    status_label_->setObjectName("mutedLabel");
    status_label_->hide();
    reset_button_ = new QPushButton(this);
    reset_button_->setIconSize(QSize(ICON_PIXELS, ICON_PIXELS));
    button_row->addWidget(status_label_);
    button_row->addStretch(1);
    button_row->addWidget(reset_button_);
    layout->addLayout(button_row);

    thinking_timer_->setInterval(THINKING_INTERVAL_MS);
    connect(thinking_timer_, &QTimer::timeout, this, &ChatPage::update_thinking);
    connect(input_, &QLineEdit::returnPressed, this, &ChatPage::on_send);
    connect(send_button_, &QPushButton::clicked, this, &ChatPage::on_send);
    connect(reset_button_, &QPushButton::clicked, this, &ChatPage::reset_requested);
    // Rows are laid out after they are added, so the bottom is followed as the range grows.
    connect(scroll_->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        // When the content grows, the value stays put and this does not run, so the flag still
        // tells whether the view was at the bottom before the growth. The range handler below
        // relies on that.
        follow_bottom_ = value == scroll_->verticalScrollBar()->maximum();
    });
    connect(scroll_->verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) {
                if (follow_bottom_) {
                    scroll_->verticalScrollBar()->setValue(maximum);
                }
            });

    update_icons();
    // The widgets were created without texts; this fills them in and must come after all of them
    // exist.
    retranslate(language_);
}

void ChatPage::append_user(const QString&, const QString& text) {
    add_row(Kind::user, text);
}

void ChatPage::begin_assistant() {
    current_reply_ = add_row(Kind::assistant, {});
    current_text_.clear();
}

void ChatPage::append_chunk(const QString& text) {
    // A piece may arrive with no open reply, for example after clear_history; it then gets a
    // bubble of its own.
    if (!current_reply_) {
        begin_assistant();
    }
    current_text_ += text;
    // The whole text is set again, not just the new piece, because Markdown can be split between
    // pieces: "**bo" followed by "ld**" is bold only when parsed together.
    current_reply_->set_text(current_text_);
    scroll_to_bottom();
}

void ChatPage::append_notice(const QString& text) {
    add_row(Kind::notice, text);
}

void ChatPage::show_error(const QString& text) {
    add_row(Kind::error, t("chat_error", language_, {{"error", text}}));
}

void ChatPage::clear_history() {
    for (const Entry& entry : entries_) {
        rows_->removeWidget(entry.row);
        // Deletion waits for the event loop, so this may run inside a signal from one of these
        // widgets. Hiding makes the row vanish at once.
        entry.row->deleteLater();
        entry.row->hide();
    }
    entries_.clear();
    // The QPointer clears itself only when the bubble is really deleted, which is later. Until
    // then a new piece would go into the hidden row.
    current_reply_ = nullptr;
    current_text_.clear();
}

void ChatPage::drop_empty_reply() {
    // A reply of nothing but spaces or line breaks counts as empty. One with text is kept and
    // stays the current reply.
    if (!current_reply_ || !current_text_.trimmed().isEmpty()) {
        return;
    }
    for (qsizetype i = 0; i < entries_.size(); ++i) {
        if (entries_[i].bubble == current_reply_) {
            rows_->removeWidget(entries_[i].row);
            entries_[i].row->hide();
            entries_[i].row->deleteLater();
            entries_.removeAt(i);
            // The list has just shifted under the index, and a bubble belongs to a single entry,
            // so the search ends here.
            break;
        }
    }
    current_reply_ = nullptr;
    current_text_.clear();
}

void ChatPage::set_busy(bool busy) {
    busy_ = busy;
    input_->setEnabled(!busy);
    send_button_->setEnabled(!busy);
    if (busy) {
        // Restarted before update_thinking reads it, and the text is set before the label is
        // shown, so the label never appears with the time of the previous wait.
        busy_clock_.start();
        update_thinking();
        status_label_->show();
        thinking_timer_->start();
    } else {
        thinking_timer_->stop();
        status_label_->hide();
    }
}

void ChatPage::set_theme(const QString& theme) {
    theme_ = theme;
    update_icons();
    // Colours are stored in each bubble, so existing rows must be given the new ones; their texts
    // and layout are untouched.
    for (const Entry& entry : entries_) {
        style_row(entry);
    }
}

void ChatPage::retranslate(const QString& language) {
    language_ = language;
    input_->setPlaceholderText(t("chat_placeholder", language));
    input_->setAccessibleName(t("a11y_chat_input", language));
    scroll_->setAccessibleName(t("a11y_chat_messages", language));
    send_button_->setText(t("btn_send", language));
    send_button_->setAccessibleName(send_button_->text());
    reset_button_->setText(t("btn_reset_chat", language));
    reset_button_->setAccessibleName(reset_button_->text());
    // Starts again from zero seconds; during a wait the next timer tick, at most 100 ms later,
    // puts the real time back.
    status_label_->setText(t("chat_thinking", language, {{"seconds", 0.0}}));
}

QString ChatPage::status_text() const {
    // isHidden reports only an explicit hide of the label, so the text is also returned while the
    // page itself is not on screen.
    return status_label_->isHidden() ? QString() : status_label_->text();
}

ChatBubble* ChatPage::add_row(Kind kind, const QString& text) {
    const bool bubble_kind = kind == Kind::user || kind == Kind::assistant;
    auto* row = new QWidget(content_);
    auto* row_layout = new QHBoxLayout(row);
    row_layout->setContentsMargins(0, 0, 0, 0);
    auto* bubble = new ChatBubble(
        kind == Kind::assistant ? ChatBubble::Format::markdown : ChatBubble::Format::plain, row);
    if (bubble_kind) {
        bubble->setMaximumWidth(bubble_max_width());
        bubble->set_padding(BUBBLE_PAD_X, BUBBLE_PAD_Y);
    } else {
        bubble->set_centred(true);
    }
    bubble->set_text(text);
    // A stretch before the bubble pushes it to the right, one after it keeps it on the left.
    // Notices and errors get no stretch but a factor of 1, so they fill the row and their centring
    // applies to its full width.
    if (kind == Kind::user) {
        row_layout->addStretch(1);
        row_layout->addWidget(bubble);
    } else {
        row_layout->addWidget(bubble, bubble_kind ? 0 : 1);
        if (bubble_kind) {
            row_layout->addStretch(1);
        }
    }
    // Inserts before the closing stretch: with two rows present the count is 3, and the new row
    // goes in at index 2.
    rows_->insertWidget(rows_->count() - 1, row);
    entries_.append({row, bubble, kind});
    style_row(entries_.last());
    scroll_to_bottom();
    return bubble;
}

void ChatPage::style_row(const Entry& entry) const {
    const ChatColors& colors = chat_colors(theme_);
    switch (entry.kind) {
    case Kind::user:
        entry.bubble->set_colors(colors.user_bg, colors.user_fg);
        break;
    case Kind::assistant:
        entry.bubble->set_colors(colors.ai_bg, colors.ai_fg);
        break;
    case Kind::notice:
        entry.bubble->set_colors(Qt::transparent, colors.notice);
        break;
    case Kind::error:
        entry.bubble->set_colors(Qt::transparent, colors.error);
        break;
    }
}

int ChatPage::bubble_max_width() const {
    const QWidget* viewport = scroll_->viewport();
    // Before the page is first shown the viewport has no meaningful width, so a typical one is
    // assumed: 480 * 0.72 is 345.6, cut to 345. A real viewport of 300 would give 216, which is
    // raised to the minimum of 240.
    const int area =
        viewport->isVisible() && viewport->width() > 0 ? viewport->width() : ASSUMED_AREA_WIDTH;
    return std::max(int(area * BUBBLE_SHARE), BUBBLE_MIN_WIDTH);
}

void ChatPage::scroll_to_bottom() {
    // A row just added is not laid out yet, so the maximum used below may be out of date; with the
    // flag set, the range handler finishes the scroll once the layout has grown.
    follow_bottom_ = true;
    QScrollBar* bar = scroll_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void ChatPage::on_send() {
    // Both the Return key and the button lead here, so this check covers them alike.
    if (busy_) {
        return;
    }
    const QString text = input_->text().trimmed();
    if (text.isEmpty()) {
        return;
    }
    // Cleared before the signal, so whatever a receiver puts into the input is not wiped
    // afterwards.
    input_->clear();
    emit send_requested(text);
}

void ChatPage::update_thinking() {
    const double seconds = double(busy_clock_.elapsed()) / 1000.0;
    status_label_->setText(t("chat_thinking", language_, {{"seconds", seconds}}));
}

void ChatPage::update_icons() {
    send_button_->setIcon(action_icon(theme_, "send", {.size = ICON_PIXELS, .on_accent = true}));
    reset_button_->setIcon(action_icon(theme_, "reset", {.size = ICON_PIXELS}));
}

} // namespace tarnwick::gui
