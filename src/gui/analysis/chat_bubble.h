#pragma once

#include <QColor>
#include <QString>
#include <QWidget>

class QTextDocument;

namespace tarnwick::gui {

// One row of the coach conversation: a rounded bubble (or, for notices, bare centred text)
// that lays out and paints its own document, so that its colours come from the chat colour
// table whatever the shared sheet says about text, and long words still wrap. Text can be
// selected with the mouse and copied; only http and https links open, on a click.
class ChatBubble : public QWidget {
    Q_OBJECT
public:
    enum class Format { plain, markdown };

    ChatBubble(Format format, QWidget* parent = nullptr);

    void set_text(const QString& text);
    const QString& text() const { return text_; }
    // Background (transparent for bare text) and text colour.
    void set_colors(const QColor& background, const QColor& text);
    // Inner padding, left/right and top/bottom.
    void set_padding(int horizontal, int vertical);
    void set_centred(bool centred);

    QColor background() const { return background_; }
    QColor text_color() const { return foreground_; }
    QString plain_text() const;
    QString selected_text() const;
    // The link under a point of the widget, empty when there is none.
    QString link_at(const QPoint& point) const;
    QTextDocument* document() const { return document_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

signals:
    // A link was clicked and handed to the browser.
    void link_opened(const QUrl& url);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void lay_out(int width) const;
    int position_at(const QPoint& point) const;
    QPoint text_origin() const;

    Format format_;
    QString text_;
    QTextDocument* document_;
    QColor background_ = Qt::transparent;
    QColor foreground_ = Qt::black;
    int pad_x_ = 0;
    int pad_y_ = 0;
    int selection_anchor_ = -1;
    int selection_end_ = -1;
    QString pressed_link_;
    bool dragged_ = false;
};

} // namespace tarnwick::gui
