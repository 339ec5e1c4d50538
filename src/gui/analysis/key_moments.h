/*
 * A panel that keeps its moments, theme and language together, so that any one can change and the
 * buttons be redrawn from the other two.
 */
#pragma once

#include "core/review/review_curve.h"

#include <QList>
#include <QString>
#include <QWidget>
#include <vector>

class QGridLayout;
class QLabel;
class QPushButton;

namespace tarnwick::gui {

// The review's largest swings as buttons, in game order; pressing one reports its ply.
class KeyMoments : public QWidget {
    Q_OBJECT
public:
    explicit KeyMoments(QWidget* parent = nullptr);

    void set_moments(const QList<review::KeyMoment>& moments);
    void set_theme(const QString& theme);
    void retranslate(const QString& language);

    const QList<review::KeyMoment>& moments() const { return moments_; }
    const std::vector<QPushButton*>& buttons() const { return buttons_; }

signals:
    void ply_selected(int ply);

private:
    void rebuild();
    void update_texts();

    static constexpr int COLUMNS = 3;

    QString language_;
    QString theme_ = QStringLiteral("light");
    // Button i shows moment i; both lists change together in rebuild().
    QList<review::KeyMoment> moments_;
    QLabel* heading_;
    // Holds the buttons' positions only; the widget itself is their parent.
    QGridLayout* grid_;
    std::vector<QPushButton*> buttons_;
};

} // namespace tarnwick::gui
