/*
 * Builds the about window and runs it until it is closed. show_about stacks a heading with the
 * version, the descriptive text, a divider, two link rows made by link_row and a close button
 * inside one framed card. The texts come from the catalogue in the language given, and the theme
 * is used for the icons of the links.
 */
#include "gui/dialogs/about_dialog.h"

#include "app/i18n.h"
#include "app/identity.h"
#include "gui/look/icons.h"

#include <QDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace tarnwick::gui {

namespace {

QWidget* link_row(QWidget* parent, const QString& theme, const QString& icon_name,
                  const QString& address, const QString& object_name) {
    auto* row = new QWidget(parent);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* icon = new QLabel(row);
    icon->setPixmap(action_icon(theme, icon_name).pixmap(16, 16));
    icon->setFixedSize(16, 16);
    layout->addWidget(icon);
    const QUrl url(address);
    // Without its scheme the address still begins with two slashes, and mid(2) cuts them off,
    // which leaves host and path as the visible text.
    const QString shown = url.toString(QUrl::RemoveScheme).mid(2); // drop the "//" too
    auto* link = new QLabel(row);
    link->setObjectName(object_name);
    link->setTextFormat(Qt::RichText);
    // The link target is percent-encoded and the visible text HTML-escaped, because the label
    // reads the result as rich text. Passing both to a single arg call matters: they are filled in
    // together, so a percent code in the address is not mistaken for a place marker.
    link->setText(QStringLiteral("<a href=\"%1\">%2</a>")
                      .arg(url.toString(QUrl::FullyEncoded), shown.toHtmlEscaped()));
    link->setOpenExternalLinks(true);
    link->setTextInteractionFlags(Qt::TextBrowserInteraction);
    // Gives screen readers the plain address in place of the markup.
    link->setAccessibleName(shown);
    layout->addWidget(link);
    layout->addStretch(1);
    return row;
}

} // namespace

void show_about(QWidget* parent, const QString& language, const QString& theme) {
    // The dialog lives on the stack, and its widgets belong to it through their parents, so they
    // are all deleted when this function returns.
    QDialog dialog(parent);
    dialog.setObjectName(QStringLiteral("aboutDialog"));
    dialog.setWindowTitle(t("about_title", language));
    dialog.setAccessibleName(dialog.windowTitle());
    dialog.setMinimumWidth(480);
    auto* outer = new QVBoxLayout(&dialog);
    outer->setContentsMargins(14, 14, 14, 14);

    auto* card = new QFrame(&dialog);
    card->setObjectName(QStringLiteral("aboutCard"));
    auto* layout = new QVBoxLayout(card);
    layout->setContentsMargins(24, 22, 24, 18);
    layout->setSpacing(12);
    outer->addWidget(card);

    auto* heading = new QVBoxLayout;
    heading->setSpacing(2);
    auto* title = new QLabel(t("app_title", language), card);
    title->setObjectName(QStringLiteral("aboutTitle"));
    heading->addWidget(title);
    auto* version = new QLabel(
        t("about_version", language, {{QStringLiteral("version"), QString(APP_VERSION)}}), card);
    version->setObjectName(QStringLiteral("mutedLabel"));
    heading->addWidget(version);
    layout->addLayout(heading);

    // The catalogue's first line is the product's internal name; the body is the rest.
    const QString text = t("about_text", language);
    // With a line break at position 8 the body starts at 9. A text without one gives -1, and the
    // body stays empty.
    const qsizetype line_break = text.indexOf('\n');
    auto* body = new QLabel(line_break < 0 ? QString() : text.mid(line_break + 1), card);
    body->setObjectName(QStringLiteral("aboutBody"));
    body->setWordWrap(true);
    layout->addWidget(body);

    auto* divider = new QFrame(card);
    // A plain QFrame draws no border of its own, so this is just a strip one pixel high that takes
    // its colour from the styling.
    divider->setObjectName(QStringLiteral("aboutDivider"));
    divider->setFixedHeight(1);
    layout->addWidget(divider);

    layout->addWidget(link_row(card, theme, QStringLiteral("github"), QString(GITHUB_URL),
                               QStringLiteral("aboutGithubLink")));
    layout->addWidget(link_row(card, theme, QStringLiteral("globe"), QString(WEBSITE_URL),
                               QStringLiteral("aboutWebsiteLink")));

    auto* close = new QPushButton(t("about_close", language), card);
    close->setObjectName(QStringLiteral("primaryButton"));
    close->setMinimumWidth(96);
    close->setAccessibleName(close->text());
    // As the default button it also answers the Enter key.
    close->setDefault(true);
    QObject::connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
    auto* button_row = new QHBoxLayout;
    // The stretch in front takes up the free width and pushes the button to the far end of the
    // row.
    button_row->addStretch(1);
    button_row->addWidget(close);
    layout->addLayout(button_row);

    // Blocks in its own event loop until the dialog is accepted or dismissed. The result is not
    // needed, as there is nothing to decide here.
    dialog.exec();
}

} // namespace tarnwick::gui
