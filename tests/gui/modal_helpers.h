#pragma once

// Drives modal dialogs and message boxes that a function under test runs with exec(): a
// timer looks for the active modal widget and hands each new one to a handler, which
// answers it (clicks a button, types, closes) or leaves it for a later round.

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <functional>

namespace tarnwick::test {

class ModalDriver {
public:
    // Returns true once it has dealt with the widget (it is then not offered again).
    using Handler = std::function<bool(QWidget*)>;

    explicit ModalDriver(Handler handler) : handler_(std::move(handler)) {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    // Every message box text seen so far, in order.
    const QStringList& box_texts() const { return box_texts_; }

private:
    void poll() {
        QWidget* widget = QApplication::activeModalWidget();
        if (!widget || !widget->isVisible() || widget == done_) {
            return;
        }
        if (auto* box = qobject_cast<QMessageBox*>(widget); box && widget != seen_) {
            box_texts_ << box->text();
        }
        seen_ = widget;
        if (handler_(widget)) {
            done_ = widget;
        }
    }

    Handler handler_;
    QTimer timer_;
    QPointer<QWidget> seen_;
    QPointer<QWidget> done_;
    QStringList box_texts_;
};

// The button of a message box whose text is `text`.
inline QAbstractButton* box_button(QWidget* widget, const QString& text) {
    auto* box = qobject_cast<QMessageBox*>(widget);
    if (!box) {
        return nullptr;
    }
    for (QAbstractButton* button : box->buttons()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

} // namespace tarnwick::test
