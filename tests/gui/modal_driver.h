#pragma once

#include <QApplication>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <functional>

namespace tarnwick::test {

// Answers message boxes as they open: each new one goes to the next handler in line (or
// is only recorded when none is left), so code that calls exec() can be driven. Other
// modal dialogs are left to run; a fast one may close before it is ever seen.
class ModalDriver {
public:
    using Handler = std::function<void(QWidget*)>;

    ModalDriver() {
        timer_.setInterval(20);
        QObject::connect(&timer_, &QTimer::timeout, [this] { poll(); });
        timer_.start();
    }

    void then(Handler handler) { handlers_.append(std::move(handler)); }
    int pending() const { return int(handlers_.size()); }
    // The text of every message box seen, in order.
    const QStringList& texts() const { return texts_; }
    const QStringList& titles() const { return titles_; }

    static QPushButton* button(QWidget* dialog, const QString& text) {
        for (QPushButton* candidate : dialog->findChildren<QPushButton*>()) {
            if (candidate->text() == text) {
                return candidate;
            }
        }
        return nullptr;
    }
    static QStringList button_texts(QWidget* dialog) {
        QStringList found;
        for (QPushButton* candidate : dialog->findChildren<QPushButton*>()) {
            found.append(candidate->text());
        }
        return found;
    }
    // A handler that clicks the button with this text.
    static Handler click(const QString& text) {
        return [text](QWidget* dialog) {
            if (QPushButton* target = button(dialog, text)) {
                target->click();
            } else {
                dialog->close();
            }
        };
    }

private:
    void poll() {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || seen_.contains(modal) || !modal->isVisible()) {
            return;
        }
        auto* box = qobject_cast<QMessageBox*>(modal);
        if (!box) {
            return;
        }
        seen_.append(modal);
        texts_.append(box->text());
        titles_.append(box->windowTitle());
        if (!handlers_.isEmpty()) {
            Handler handler = handlers_.takeFirst();
            handler(modal);
        }
    }

    QTimer timer_;
    QList<QPointer<QWidget>> seen_;
    QList<Handler> handlers_;
    QStringList texts_;
    QStringList titles_;
};

} // namespace tarnwick::test
