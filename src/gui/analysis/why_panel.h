#pragma once

#include "core/review/move_label.h"

#include <QFrame>
#include <QString>
#include <QStringList>
#include <optional>

class QLabel;

namespace tarnwick::gui {

// "Why this label" for the selected move: the move with its label mark, then the sentences
// the review's facts give (the rule, the chances, the best line, the reply). Shows what it
// is given.
class WhyPanel : public QFrame {
    Q_OBJECT
public:
    explicit WhyPanel(QWidget* parent = nullptr);

    void set_reason(const QString& move, std::optional<review::MoveLabel> label,
                    const QStringList& sentences);
    void clear();
    void set_theme(const QString& theme);
    void retranslate(const QString& language);

    QString title() const;
    QStringList sentences() const { return sentences_; }

private:
    void update_texts();

    QString language_;
    QString theme_ = QStringLiteral("light");
    QString move_;
    std::optional<review::MoveLabel> label_;
    QStringList sentences_;
    QLabel* mark_;
    QLabel* title_;
    QLabel* body_;
};

} // namespace tarnwick::gui
