/*
 * Draws one message through a QTextDocument and handles selection and link clicks on it by hand.
 * The same document serves measuring, hit-testing and painting, so its text width is shared state:
 * size hints change it, and whatever paints or hit-tests first calls lay_out with the widget's
 * real width. Mouse and key handlers move selection_anchor_ and selection_end_, which are
 * positions in that document; paintEvent shades the range between them and selected_text extracts
 * it. Mouse points are in widget coordinates and have text_origin subtracted before they reach the
 * document.
 */
#include "gui/analysis/chat_bubble.h"

#include "gui/analysis/safe_markdown.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QTextBlock>
#include <QTextCursor>
#include <algorithm>
#include <cmath>

namespace tarnwick::gui {

namespace {

constexpr int CORNER_RADIUS = 12;
// Out of 255, so a selection is the text colour at a little over a quarter strength.
constexpr int SELECTION_ALPHA = 70;
constexpr int LIST_INDENT = 20;

// Paragraph spacing belongs between paragraphs, not against the bubble's edge.
void trim_outer_margins(QTextDocument& document) {
    QTextCursor first(document.firstBlock());
    QTextBlockFormat format = first.blockFormat();
    format.setTopMargin(0);
    first.setBlockFormat(format);
    QTextCursor last(document.lastBlock());
    // Read from the document again, after the first block was written: in a one-paragraph message
    // both are the same block, and the zero top margin must survive.
    format = last.blockFormat();
    format.setBottomMargin(0);
    last.setBlockFormat(format);
}

} // namespace

ChatBubble::ChatBubble(Format format, QWidget* parent)
    : QWidget(parent), format_(format), document_(new ResourceFreeDocument(this)) {
    // The padding comes from pad_x_ and pad_y_ alone; a document margin would be added on top of
    // it.
    document_->setDocumentMargin(0);
    // Lists in a narrow bubble need a smaller step than the editor default of 40 pixels.
    document_->setIndentWidth(LIST_INDENT);
    document_->setDefaultFont(font());
    QTextOption option = document_->defaultTextOption();
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    document_->setDefaultTextOption(option);
    // Key events arrive only with focus, so a click on the bubble is what makes copy and
    // select-all work.
    setFocusPolicy(Qt::ClickFocus);
    // Without tracking, move events come only while a button is held, and the cursor could not
    // change over a link.
    setMouseTracking(true);
    setCursor(Qt::IBeamCursor);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ChatBubble::set_text(const QString& text) {
    text_ = text;
    if (format_ == Format::markdown) {
        set_safe_markdown(*document_, text);
    } else {
        document_->setPlainText(text);
    }
    // Must follow the filling above, which creates new blocks with margins of their own.
    trim_outer_margins(*document_);
    // The old positions refer to the replaced text and could lie past the end of the new one; -1
    // means no selection.
    selection_anchor_ = selection_end_ = -1;
    setAccessibleName(plain_text());
    updateGeometry();
    update();
}

void ChatBubble::set_colors(const QColor& background, const QColor& text) {
    background_ = background;
    foreground_ = text;
    update();
}

void ChatBubble::set_padding(int horizontal, int vertical) {
    pad_x_ = horizontal;
    pad_y_ = vertical;
    updateGeometry();
    update();
}

void ChatBubble::set_centred(bool centred) {
    QTextOption option = document_->defaultTextOption();
    option.setAlignment(centred ? Qt::AlignHCenter : Qt::AlignLeft);
    document_->setDefaultTextOption(option);
    // Changes a copy of the current policy, so the height-for-width flag set in the constructor is
    // kept.
    QSizePolicy policy = sizePolicy();
    policy.setHorizontalPolicy(centred ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    setSizePolicy(policy);
    update();
}

QString ChatBubble::plain_text() const {
    return document_->toPlainText();
}

QString ChatBubble::selected_text() const {
    // An anchor equal to the end is a plain click, which marks a place but selects nothing.
    if (selection_anchor_ < 0 || selection_anchor_ == selection_end_) {
        return {};
    }
    QTextCursor cursor(document_);
    cursor.setPosition(selection_anchor_);
    cursor.setPosition(selection_end_, QTextCursor::KeepAnchor);
    // QTextCursor separates paragraphs with U+2029, which other programs may not show as a line
    // break when the text is pasted.
    return cursor.selectedText().replace(QChar::ParagraphSeparator, '\n');
}

QString ChatBubble::link_at(const QPoint& point) const {
    lay_out(width());
    return document_->documentLayout()->anchorAt(point - text_origin());
}

QSize ChatBubble::sizeHint() const {
    // A width of -1 turns wrapping off, so idealWidth gives the longest line unbroken. The call to
    // heightForWidth below then sets a real width again. With a padding of 13 and a maximum of
    // 345, an ideal text width of 500 gives 526, cut to 345.
    document_->setTextWidth(-1);
    const int ideal = int(std::ceil(document_->idealWidth())) + 2 * pad_x_;
    const int width = std::min(ideal, maximumWidth());
    return {width, heightForWidth(width)};
}

QSize ChatBubble::minimumSizeHint() const {
    // The height at the full width: the height-for-width of the layout does the rest, and
    // a narrow guess here would make the conversation look far taller than it is.
    const QSize preferred = sizeHint();
    return {std::min(preferred.width(), 2 * pad_x_ + 48), preferred.height()};
}

int ChatBubble::heightForWidth(int width) const {
    // Leaves the document at the width asked about, which need not be the widget's own; that is
    // why painting and hit-testing lay out again.
    lay_out(width);
    return int(std::ceil(document_->size().height())) + 2 * pad_y_;
}

void ChatBubble::lay_out(int width) const {
    // At least 1, because a widget narrower than its padding would give a negative width, and -1
    // means "do not wrap" to the document.
    const qreal text_width = std::max(1, width - 2 * pad_x_);
    // Setting the width can cost a full layout, and this runs on every paint and mouse move, so an
    // unchanged width is skipped.
    if (document_->textWidth() != text_width) {
        document_->setTextWidth(text_width);
    }
}

QPoint ChatBubble::text_origin() const {
    return {pad_x_, pad_y_};
}

int ChatBubble::position_at(const QPoint& point) const {
    lay_out(width());
    // A fuzzy hit gives the nearest position even outside the text, so a drag past the edge still
    // extends the selection; an exact hit would give -1 there.
    return document_->documentLayout()->hitTest(point - text_origin(), Qt::FuzzyHit);
}

void ChatBubble::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (background_.alpha() > 0) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(background_);
        painter.drawRoundedRect(QRectF(rect()), CORNER_RADIUS, CORNER_RADIUS);
    }
    lay_out(width());
    painter.translate(text_origin());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    // The document draws text that has no colour of its own with the palette's Text role.
    context.palette.setColor(QPalette::Text, foreground_);
    if (selection_anchor_ >= 0 && selection_anchor_ != selection_end_) {
        QAbstractTextDocumentLayout::Selection selection;
        selection.cursor = QTextCursor(document_);
        selection.cursor.setPosition(selection_anchor_);
        selection.cursor.setPosition(selection_end_, QTextCursor::KeepAnchor);
        QColor shade = foreground_;
        shade.setAlpha(SELECTION_ALPHA);
        selection.format.setBackground(shade);
        context.selections << selection;
    }
    document_->documentLayout()->draw(&painter, context);
}

void ChatBubble::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    // Both ends start at the same position, which also drops an earlier selection.
    selection_anchor_ = selection_end_ = position_at(point);
    pressed_link_ = link_at(point);
    dragged_ = false;
    update();
}

void ChatBubble::mouseMoveEvent(QMouseEvent* event) {
    const QPoint point = event->position().toPoint();
    if (event->buttons() & Qt::LeftButton && selection_anchor_ >= 0) {
        const int position = position_at(point);
        if (position != selection_end_) {
            selection_end_ = position;
            // Set only once the text position changes, so a slight shake within one character
            // still counts as a click. It stays set even if the pointer returns to its start.
            dragged_ = true;
            update();
        }
        return;
    }
    setCursor(link_at(point).isEmpty() ? Qt::IBeamCursor : Qt::PointingHandCursor);
}

void ChatBubble::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    const QString link = link_at(event->position().toPoint());
    // A click needs press and release on the same link with no drag between; pressing on one link
    // and releasing on another opens nothing.
    if (!dragged_ && !pressed_link_.isEmpty() && link == pressed_link_) {
        const QUrl url(link);
        if (is_web_link(url) && QDesktopServices::openUrl(url)) {
            emit link_opened(url);
        }
    }
    pressed_link_.clear();
}

void ChatBubble::mouseDoubleClickEvent(QMouseEvent* event) {
    QTextCursor cursor(document_);
    cursor.setPosition(position_at(event->position().toPoint()));
    cursor.select(QTextCursor::WordUnderCursor);
    // pressed_link_ is left alone here. The release of the first click has emptied it, so the
    // release that ends a double click does not open the link a second time.
    selection_anchor_ = cursor.anchor();
    selection_end_ = cursor.position();
    update();
}

void ChatBubble::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (const QString text = selected_text(); !text.isEmpty()) {
            QGuiApplication::clipboard()->setText(text);
        }
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selection_anchor_ = 0;
        // characterCount includes the final paragraph separator, which is not a valid cursor
        // position: "Hello" counts 6 and ends at 5. An empty document gives 0, equal to the
        // anchor, so nothing is selected.
        selection_end_ = document_->characterCount() - 1;
        update();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ChatBubble::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The document does not follow the widget's font by itself, and the new font changes the
        // size of the text.
        document_->setDefaultFont(font());
        updateGeometry();
    }
    QWidget::changeEvent(event);
}

} // namespace tarnwick::gui
