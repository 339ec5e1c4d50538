/*
 * Opens the application's modal dialogs for real, acts on them as a user would and checks what
 * each call answers. A dialog call blocks until its dialog closes, so a ModalDriver is set up
 * first; its callback receives the open widget, reads or operates it, and has to close it for the
 * call to return. What the callback learns goes into locals captured by reference, which are
 * compared after the call. The application-wide theme is shared state that cleanup resets. The
 * last test photographs the dialogs in both themes and languages.
 */
#include "app/i18n.h"
#include "app/identity.h"
#include "data/settings.h"
#include "gui/dialogs/about_dialog.h"
#include "gui/dialogs/api_settings_dialog.h"
#include "gui/dialogs/confirm_close_dialog.h"
#include "gui/dialogs/language_dialog.h"
#include "gui/dialogs/message_box.h"
#include "gui/look/theme.h"
#include "gui/modal_helpers.h"
#include "support/environment.h"
#include "support/screenshot.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace tarnwick;
using namespace tarnwick::gui;
using tarnwick::test::box_button;
using tarnwick::test::ModalDriver;

namespace {

// These names go to apply_theme as they are and also become part of the picture file names, so
// changing one renames the screenshots.
const QStringList THEMES{"light", "dark"};
const QStringList LANGUAGES{"zh-CN", "en-US"};

// Passing all three values to one arg() call fills the places in a single pass, so a percent sign
// inside a value is not taken for another place. For example "about", "dark" and "en-US" give
// dialog_about_dark_en-US.
QString shot_name(const QString& dialog, const QString& theme, const QString& language) {
    return QStringLiteral("dialog_%1_%2_%3").arg(dialog, theme, language);
}

// Every control of `widget` that a player can reach has an accessible name.
void verify_accessible(QWidget* widget) {
    // findChildren searches the whole tree, so controls inside nested containers are checked too.
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLineEdit*>(child) ||
            qobject_cast<QComboBox*>(child)) {
            // isVisibleTo asks whether the child would show with its dialog, so a control hidden
            // on purpose is exempt while one in a window not yet on screen still counts.
            if (child->isVisibleTo(widget)) {
                // A failure is recorded under the control's class name and returns from this
                // helper only. The caller carries on, so the screenshots test still saves its
                // picture and closes the dialog.
                QVERIFY2(!child->accessibleName().isEmpty(),
                         qPrintable(child->metaObject()->className()));
            }
        }
    }
}

} // namespace

// Qt Test runs the private slots. One ending in _data supplies the rows for the slot of the same
// name without that ending, and its column names and types must match the QFETCH lines there.
class TestDialogs : public QObject {
    Q_OBJECT

private slots:
    // Runs after each row, also after a failed one. The theme belongs to the whole application, so
    // a dark row would otherwise colour the tests that follow.
    void cleanup() { apply_theme(*qApp, QStringLiteral("light")); }

    // A name field's completion pop-up (the file dialog's name field has one) is a list
    // window of its own: it must be drawn on the theme's colours like the other lists.
    void completion_pop_up_is_readable_data() {
        QTest::addColumn<QString>("theme");
        QTest::newRow("light") << "light";
        QTest::newRow("dark") << "dark";
    }

    // Types into a field to open the pop-up, saves a picture of it over its dialog, then measures
    // how far the text's lightness is from the background's.
    void completion_pop_up_is_readable() {
        QFETCH(QString, theme);
        apply_theme(*qApp, theme);
        QDialog dialog;
        auto* layout = new QVBoxLayout(&dialog);
        auto* name = new QLineEdit(&dialog);
        layout->addWidget(name);
        // The stretch takes the spare height, which keeps the field at the top and leaves room
        // below it where the pop-up can fall inside the picture.
        layout->addStretch(1);
        // The completer is a child of the field and the field a child of the dialog on the stack,
        // so all of them go when the test returns. The three entries begin with "ta", so typing
        // that lists them all.
        auto* completer = new QCompleter(
            QStringList{"tarnwick-games.pgn", "tarnwick-openings.pgn", "tactics.pgn"}, name);
        name->setCompleter(completer);
        dialog.resize(420, 240);
        dialog.show();
        dialog.activateWindow();
        // Keyboard focus exists only in the active window, and the field offers completions only
        // while it has focus. Typing before this wait could leave the pop-up closed.
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        name->setFocus();
        QTest::keyClicks(name, "ta");
        QAbstractItemView* popup = completer->popup();
        // The pop-up may appear a little after the key presses, so this polls instead of checking
        // once.
        QTRY_VERIFY(popup->isVisible());
        // Selects the middle one of three rows, so the picture shows the selection colours while
        // the bottom corner sampled below stays off the highlight.
        popup->setCurrentIndex(popup->model()->index(1, 0));
        QTest::qWait(50);
        // Grabbing the dialog leaves out the pop-up, which is a separate window. It is grabbed on
        // its own and painted on top at the place it has on screen, converted to the dialog's
        // coordinates.
        QImage picture = dialog.grab().toImage();
        QPainter painter(&picture);
        painter.drawPixmap(dialog.mapFromGlobal(popup->mapToGlobal(QPoint(0, 0))), popup->grab());
        painter.end();
        // QImage::save creates no directories, so the screenshots directory must already exist
        // under TW_BINARY_DIR, or under the current directory when that variable is unset.
        QVERIFY(picture.save(QString(qEnvironmentVariable("TW_BINARY_DIR", ".")) +
                             "/screenshots/completion-popup-" + theme + ".png"));
        // The rows' text stands out from the list's background.
        const QImage rows = popup->grab().toImage();
        // Four pixels in from the bottom right corner, clear of the frame and far from the start
        // of the names, so the sample is plain background.
        const QColor background = rows.pixelColor(rows.width() - 4, rows.height() - 4);
        // The text colour comes from the palette because the pixels of smoothed letters are blends
        // of text and background.
        const QColor text = popup->palette().color(QPalette::Text);
        // Lightness runs from 0 to 255. Text at 30 on a background at 255 differs by 225 and
        // passes; 128 on 60 differs by 68 and fails.
        QVERIFY2(qAbs(text.lightness() - background.lightness()) > 100,
                 qPrintable(text.name() + " on " + background.name()));
    }

    void language_chooser_data() {
        QTest::addColumn<QString>("current");
        QTest::addColumn<int>("pick"); // -1: cancel, -2: close the window
        QTest::addColumn<QString>("expected");
        QTest::newRow("ok keeps the current") << "en-US" << 1 << "en-US";
        QTest::newRow("pick english") << "zh-CN" << 1 << "en-US";
        QTest::newRow("pick chinese") << "en-US" << 0 << "zh-CN";
        // -3 is neither a row to pick nor a way to dismiss, so the driver leaves the selection
        // alone and presses Return. The answer is then whatever the dialog preselected for a
        // language it does not offer.
        QTest::newRow("unknown current shows chinese") << "fr-FR" << -3 << "zh-CN";
        QTest::newRow("cancel") << "zh-CN" << -1 << "";
        QTest::newRow("window closed") << "en-US" << -2 << "";
    }
    void language_chooser() {
        QFETCH(QString, current);
        QFETCH(int, pick);
        QFETCH(QString, expected);
        // Starts at a value that no row expects, so the last comparison fails if the driver never
        // reached the dialog.
        int shown_index = -1;
        ModalDriver driver([&](QWidget* widget) {
            auto* combo = widget->findChild<QComboBox*>();
            // Must be read before the pick below changes it: this is the dialog's own
            // preselection.
            shown_index = combo->currentIndex();
            if (pick >= 0) {
                combo->setCurrentIndex(pick);
            }
            if (pick == -1) {
                QTest::keyClick(widget, Qt::Key_Escape);
            } else if (pick == -2) {
                widget->close();
            } else {
                QTest::keyClick(widget, Qt::Key_Return);
            }
            return true;
        });
        const std::optional<QString> chosen = choose_language_dialog(nullptr, current);
        // A dismissed dialog answers nullopt, which value_or turns into an empty string so that
        // one comparison serves every row.
        QCOMPARE(chosen.value_or(QString()), expected);
        // English is entry 1 and Chinese entry 0. The unknown fr-FR falls in the second case and
        // must preselect 0.
        QCOMPARE(shown_index, current == "en-US" ? 1 : 0);
    }

    void confirmations_answer_yes_only_for_yes_data() {
        QTest::addColumn<bool>("close_dialog"); // confirm_close_dialog, else a destructive one
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("expected");
        // Two kinds of question times four ways to answer make eight rows, named for example
        // "close escape".
        for (const bool close : {false, true}) {
            const QString kind = close ? "close " : "history ";
            QTest::newRow(qPrintable(kind + "yes")) << close << "yes" << true;
            QTest::newRow(qPrintable(kind + "no")) << close << "no" << false;
            QTest::newRow(qPrintable(kind + "escape")) << close << "escape" << false;
            QTest::newRow(qPrintable(kind + "window closed")) << close << "close" << false;
        }
    }
    void confirmations_answer_yes_only_for_yes() {
        QFETCH(bool, close_dialog);
        QFETCH(QString, how);
        QFETCH(bool, expected);
        QString title;
        QString yes_name;
        ModalDriver driver([&](QWidget* widget) {
            title = widget->windowTitle();
            // The button is looked up by its English text, which works because both dialogs below
            // are opened in en-US.
            QAbstractButton* yes = box_button(widget, "Yes");
            // Read while the box is still open, before any of the branches below closes it.
            yes_name = yes->objectName();
            if (how == "yes") {
                yes->click();
            } else if (how == "no") {
                box_button(widget, "No")->click();
            } else if (how == "escape") {
                QTest::keyClick(widget, Qt::Key_Escape);
            } else {
                widget->close();
            }
            return true;
        });
        // The conditional operator evaluates one side only, so a single dialog opens for the one
        // driver.
        const bool answer = close_dialog ? confirm_close_dialog(nullptr, "en-US")
                                         : ask_yes_no(nullptr, "en-US", "Delete history", "Delete?",
                                                      QuestionKind::destructive);
        QCOMPARE(answer, expected);
        QCOMPARE(title, close_dialog ? QString("Confirm close") : QString("Delete history"));
        // The Yes button's object name tells the two kinds apart: the destructive question has to
        // mark it as dangerous, the close question as the ordinary main action.
        QCOMPARE(yes_name, close_dialog ? QString("primaryButton") : QString("dangerButton"));
    }

    // Return presses a dialog's default button, so this fails if Yes ever becomes the default of a
    // destructive question.
    void history_confirmation_does_not_answer_yes_on_return() {
        ModalDriver driver([](QWidget* widget) {
            QTest::keyClick(widget, Qt::Key_Return);
            return true;
        });
        QVERIFY(
            !ask_yes_no(nullptr, "en-US", "Delete history", "Delete?", QuestionKind::destructive));
    }

    void key_settings_refuse_empty_fields_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("base_url");
        QTest::addColumn<QString>("model");
        QTest::addColumn<QString>("warning");
        // A key of blanks only has to count as missing, as does the model name of a blank and a
        // tab further down.
        QTest::newRow("no key") << "  "
                                << "https://x.example"
                                << "m"
                                << "Please enter an API key.";
        QTest::newRow("no endpoint") << "sk-1"
                                     << ""
                                     << "m"
                                     << "Please enter the endpoint.";
        QTest::newRow("no model") << "sk-1"
                                  << "https://x.example"
                                  << " \t"
                                  << "Please enter the model name.";
        // With everything missing, just the key's warning is expected: the key is checked first
        // and the user gets one message at a time.
        QTest::newRow("all empty") << ""
                                   << ""
                                   << ""
                                   << "Please enter an API key.";
    }
    void key_settings_refuse_empty_fields() {
        QFETCH(QString, key);
        QFETCH(QString, base_url);
        QFETCH(QString, model);
        QFETCH(QString, warning);
        test::TempHome home;
        // Built directly and shown without blocking, instead of through api_settings_dialog, so
        // that the dialog can still be inspected after the refusal.
        ApiSettingsDialog dialog(nullptr, "en-US");
        dialog.show();
        dialog.key_input()->setText(key);
        dialog.base_url_input()->setText(base_url);
        dialog.model_input()->setText(model);
        ModalDriver driver([](QWidget* widget) {
            // The settings dialog is open at the same time. Declining everything that is not a
            // message box keeps the Return key for the warning.
            if (!qobject_cast<QMessageBox*>(widget)) {
                return false;
            }
            QTest::keyClick(widget, Qt::Key_Return);
            return true;
        });
        // The warning opens during this click, so the driver has to exist before it.
        QTest::mouseClick(dialog.ok_button(), Qt::LeftButton);
        // Comparing the whole list also proves that exactly one box appeared.
        QCOMPARE(driver.box_texts(), QStringList{warning});
        // A refusal leaves the dialog open with no result, so the user can correct the fields.
        QVERIFY(dialog.isVisible());
        QVERIFY(!dialog.result_settings());
    }

    void key_settings_answer_trimmed_values_and_write_nothing() {
        test::TempHome home;
        TW_REQUIRE_SECRET_SERVICE();
        QVERIFY(!save_api_config("sk-old", "https://old.example", "old-model"));
        // A copy of the stored settings as text, compared at the end to show that accepting the
        // dialog saved nothing. Storing the new values is left to the caller.
        const QByteArray before = load_settings().dump().c_str();
        ModalDriver driver([](QWidget* widget) {
            auto* dialog = qobject_cast<ApiSettingsDialog*>(widget);
            if (!dialog) {
                return false;
            }
            // Pre-filled from the store, the key hidden until asked for.
            if (dialog->key_input()->text() != "sk-old" ||
                dialog->base_url_input()->text() != "https://old.example" ||
                dialog->model_input()->text() != "old-model" ||
                dialog->key_input()->echoMode() != QLineEdit::Password) {
                // QVERIFY cannot be used in a callback that returns bool. Rejecting instead makes
                // the call answer nothing, which fails the check after it and keeps the test from
                // hanging.
                dialog->reject();
                return true;
            }
            // Clicks near the left edge, where a check box has its tick square. The default is the
            // widget's centre, which can lie beyond the label when the layout stretches the box.
            QTest::mouseClick(dialog->show_key_box(), Qt::LeftButton, {},
                              QPoint(8, dialog->show_key_box()->height() / 2));
            if (dialog->key_input()->echoMode() != QLineEdit::Normal) {
                dialog->reject();
                return true;
            }
            // Blanks and a tab surround the new values, and the answer must come back without
            // them: "  sk-new \t" becomes "sk-new".
            dialog->key_input()->setText("  sk-new \t");
            dialog->base_url_input()->setText(" https://api.example/v1 ");
            dialog->model_input()->setText(" coach-2 ");
            QTest::mouseClick(dialog->ok_button(), Qt::LeftButton);
            return true;
        });
        const std::optional<ApiSettings> answer = api_settings_dialog(nullptr, "en-US");
        QVERIFY(answer);
        QCOMPARE(answer->mode, QString("local"));
        QCOMPARE(answer->api_key, QString("sk-new"));
        QCOMPARE(answer->base_url, QString("https://api.example/v1"));
        QCOMPARE(answer->model, QString("coach-2"));
        QCOMPARE(QByteArray(load_settings().dump().c_str()), before);
        // The key is read back through its own function, in addition to the comparison of the
        // settings.
        QCOMPARE(get_api_key(), QString("sk-old"));
    }

    void key_settings_cancel_answers_nothing() {
        test::TempHome home;
        ModalDriver driver([](QWidget* widget) {
            auto* dialog = qobject_cast<ApiSettingsDialog*>(widget);
            // All three fields are filled acceptably, so the missing answer can only come from
            // Cancel.
            dialog->key_input()->setText("sk-1");
            dialog->base_url_input()->setText("https://x.example");
            dialog->model_input()->setText("m");
            QTest::mouseClick(dialog->cancel_button(), Qt::LeftButton);
            return true;
        });
        QVERIFY(!api_settings_dialog(nullptr, "en-US"));
    }

    void about_box_shows_version_body_and_links() {
        QString body;
        QString version;
        QStringList links;
        int min_width = 0;
        QString object_name;
        // The texts are copied out while the box is open, because the checks run only after
        // show_about has returned.
        ModalDriver driver([&](QWidget* widget) {
            object_name = widget->objectName();
            body = widget->findChild<QLabel*>("aboutBody")->text();
            for (QLabel* label : widget->findChildren<QLabel*>()) {
                if (label->objectName() == "mutedLabel") {
                    version = label->text();
                }
                if (label->objectName().endsWith("Link")) {
                    links << label->text();
                }
            }
            min_width = widget->minimumWidth();
            auto* close = widget->findChild<QPushButton*>("primaryButton");
            QTest::mouseClick(close, Qt::LeftButton);
            return true;
        });
        show_about(nullptr, "en-US", "light");
        QCOMPARE(object_name, QString("aboutDialog"));
        QVERIFY(body.startsWith("This chess analysis tool combines"));
        QVERIFY(!body.contains("Tarnwick Alpha"));
        QCOMPARE(version, QString("Version: %1").arg(APP_VERSION));
        // Checked before the indexing below, which needs two links.
        QCOMPARE(links.size(), 2);
        // The address is shown without its scheme and opened with it.
        QVERIFY(links[0].contains(QString("href=\"%1\"").arg(GITHUB_URL)));
        // The angle brackets pin the visible link text to exactly this address, with nothing
        // before or after it.
        QVERIFY(links[0].contains(">github.com/vexmoor/tarnwick<"));
        QVERIFY(links[1].contains(">tarnwick.app<"));
        QCOMPARE(min_width, 480);
    }

    // Pictures of every dialog in both themes and languages, with a check that no control
    // lacks an accessible name and no text is cut short.
    void screenshots_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        for (const QString& theme : THEMES) {
            for (const QString& language : LANGUAGES) {
                QTest::newRow(qPrintable(theme + " " + language)) << theme << language;
            }
        }
    }
    void screenshots() {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        test::TempHome home;
        apply_theme(*qApp, theme);
        auto picture = [&](const QString& name) {
            // Captures by value because the driver calls this later: name refers to a temporary
            // string that is gone once the driver has been constructed.
            return [=](QWidget* widget) {
                widget->adjustSize();
                // Runs the event loop briefly so that the new size is laid out and painted before
                // the picture is taken.
                QTest::qWait(30);
                verify_accessible(widget);
                test::save_screenshot(widget, shot_name(name, theme, language));
                QTest::keyClick(widget, Qt::Key_Escape);
                // A dialog that ignores Escape would keep the call below blocked, so it is closed
                // directly.
                if (widget->isVisible()) {
                    widget->close();
                }
                return true;
            };
        };
        {
            // Each driver lives in its own block and is destroyed before the next dialog gets one.
            ModalDriver driver(picture("language"));
            choose_language_dialog(nullptr, language);
        }
        {
            ModalDriver driver(picture("api_settings"));
            api_settings_dialog(nullptr, language);
        }
        {
            ModalDriver driver(picture("confirm_history"));
            ask_yes_no(nullptr, language, t("stat_clear_history_title", language),
                       t("stat_clear_history_text", language), QuestionKind::destructive);
        }
        {
            ModalDriver driver(picture("confirm_close"));
            confirm_close_dialog(nullptr, language);
        }
        {
            ModalDriver driver(picture("about"));
            show_about(nullptr, language, theme);
        }
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestDialogs)
#include "test_dialogs.moc"
