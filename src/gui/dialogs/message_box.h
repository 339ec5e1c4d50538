#pragma once

#include <QString>

class QWidget;

namespace tarnwick::gui {

// How a yes/no question is put: an ordinary one answers yes on Return; a destructive one
// marks its Yes as dangerous and answers no on Return.
enum class QuestionKind { ordinary, destructive };
enum class NoticeKind { information, warning };

// A question with Yes and No buttons in `language`; true only when Yes was pressed (Escape
// and closing the box answer no).
bool ask_yes_no(QWidget* parent, const QString& language, const QString& title, const QString& text,
                QuestionKind kind = QuestionKind::ordinary);

// A notice with one OK button.
void show_notice(QWidget* parent, const QString& language, const QString& title,
                 const QString& text, NoticeKind kind = NoticeKind::information);

// The file to open, or empty when the player cancelled; `filter` as Qt's file dialogs take it.
QString choose_open_file(QWidget* parent, const QString& title, const QString& filter,
                         const QString& folder = {});

} // namespace tarnwick::gui
