#pragma once

#include <QList>
#include <QString>
#include <QTabBar>
#include <QTabWidget>
#include <QWidget>
#include <optional>

class QButtonGroup;
class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tarnwick::gui {

inline constexpr int RAIL_WIDTH = 108;

// The narrow strip on the window's left edge with one checkable button per module.
class ModuleRail : public QWidget {
    Q_OBJECT
public:
    explicit ModuleRail(QWidget* parent = nullptr);

    QToolButton* add_module(const QString& module_id, const QString& label_key,
                            const QString& icon_name);
    void set_theme(const QString& theme);
    // Checks exactly the module's button; absent checks none.
    void set_active(const std::optional<QString>& module_id);
    void retranslate(const QString& language);
    // A short line under the module's button ("Due today: 3"); empty hides it.
    void set_note(const QString& module_id, const QString& text);
    QString note(const QString& module_id) const;

    QToolButton* button(const QString& module_id) const;
    std::optional<QString> active() const;

signals:
    void module_selected(const QString& module_id);

private:
    struct Entry {
        QString id;
        QString label_key;
        QString icon_name;
        QToolButton* button;
        QLabel* note;
    };

    QString theme_ = QStringLiteral("light");
    QList<Entry> entries_;
    QButtonGroup* group_;
    QVBoxLayout* layout_;
};

// A tab bar whose tabs share the whole width of the panel, so the captions read as one
// segmented control; a styled QTabBar would otherwise keep each tab at its text's width.
class SideTabBar : public QTabBar {
    Q_OBJECT
public:
    explicit SideTabBar(QWidget* parent = nullptr);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    QSize tabSizeHint(int index) const override;
};

// The side panel's tab widget, with the full-width bar.
class SideTabs : public QTabWidget {
    Q_OBJECT
public:
    explicit SideTabs(QWidget* parent = nullptr);
};

} // namespace tarnwick::gui
