#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QLabel;
class QLineEdit;
class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace tarnwick::gui {

class ChatBubble;

// The Analysis tab: the conversation with the coach as bubbles (the player's on the right,
// the coach's Markdown on the left, growing while a reply streams in), notices and errors,
// the question input and the Reset chat button. It keeps no conversation; the coach controller
// decides what a question or a reset does and calls back.
class ChatPage : public QWidget {
    Q_OBJECT
public:
    enum class Kind { user, assistant, notice, error };
    struct Entry {
        QWidget* row;
        ChatBubble* bubble;
        Kind kind;
    };

    static constexpr int THINKING_INTERVAL_MS = 100;

    explicit ChatPage(QWidget* parent = nullptr);

    void append_user(const QString& username, const QString& text);
    void begin_assistant();
    void append_chunk(const QString& text);
    void append_notice(const QString& text);
    void show_error(const QString& text);
    void clear_history();
    // Removes the current coach bubble when nothing arrived in it.
    void drop_empty_reply();
    void set_busy(bool busy);
    void set_theme(const QString& theme);
    void retranslate(const QString& language);

    bool busy() const { return busy_; }
    const QList<Entry>& entries() const { return entries_; }
    ChatBubble* current_reply() const { return current_reply_; }
    QString status_text() const;

signals:
    void send_requested(const QString& text);
    void reset_requested();

private:
    ChatBubble* add_row(Kind kind, const QString& text);
    void style_row(const Entry& entry) const;
    int bubble_max_width() const;
    void scroll_to_bottom();
    void on_send();
    void update_thinking();
    void update_icons();

    QString language_;
    QString theme_ = QStringLiteral("light");
    bool busy_ = false;
    QElapsedTimer busy_clock_;
    // Whether the view keeps to the bottom as the content grows; off once the player scrolls
    // up, on again with the next row or piece.
    bool follow_bottom_ = true;
    QPointer<ChatBubble> current_reply_;
    QString current_text_;
    QList<Entry> entries_;

    QScrollArea* scroll_;
    QWidget* content_;
    QVBoxLayout* rows_;
    QLineEdit* input_;
    QPushButton* send_button_;
    QLabel* status_label_;
    QPushButton* reset_button_;
    QTimer* thinking_timer_;
};

} // namespace tarnwick::gui
