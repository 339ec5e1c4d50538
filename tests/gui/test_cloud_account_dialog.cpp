// The cloud account dialog against the real tarnwick-cloud stand-in.

#include "app/i18n.h"
#include "core/coach/cloud_client.h"
#include "gui/dialogs/cloud_account_dialog.h"
#include "gui/look/theme.h"
#include "gui/modal_helpers.h"
#include "support/cloud_process.h"
#include "support/environment.h"
#include "support/http_test_server.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace tarnwick;
using namespace tarnwick::gui;
using tarnwick::test::CloudProcess;
using tarnwick::test::ModalDriver;

namespace {

// An upper limit and not a pause: the waits return as soon as their condition holds, so a generous
// value costs time only when a test fails.
constexpr int REQUEST_WAIT_MS = 20000;

// Without an account the dialog opens signed out; with a name and token it opens signed in and
// checks the session.
ApiConfig config_for(const QString& server, const Account& account = {}) {
    ApiConfig config;
    config.mode = MODE_CLOUD;
    config.server_url = server;
    config.account = account;
    return config;
}

// Presses OK on every message box and answers a rename prompt with `new_name`.
ModalDriver answer_boxes(const QString& new_name = {}) {
    // The name is captured by value because the returned driver keeps using the function after
    // this call has ended. Returning false leaves other windows alone, such as the account dialog
    // under test.
    return ModalDriver([new_name](QWidget* widget) {
        if (auto* input = qobject_cast<QInputDialog*>(widget)) {
            input->setTextValue(new_name);
            input->accept();
            return true;
        }
        if (qobject_cast<QMessageBox*>(widget)) {
            QTest::keyClick(widget, Qt::Key_Return);
            return true;
        }
        return false;
    });
}

// Needs both the signal and an idle dialog. The count is a running total since the spy was made,
// so a test passes 1 for its first request, 2 for its second and so on.
bool wait_idle(const CloudAccountDialog& dialog, QSignalSpy& finished, int count) {
    return QTest::qWaitFor([&] { return finished.size() >= count && !dialog.is_working(); },
                           REQUEST_WAIT_MS);
}

// Creates the account directly through the client, without a dialog, and returns its session
// token. The fixed password is the one that a later sign-in has to use.
QString registered_token(const QString& server, const QString& name) {
    return coach::register_account(server, name, QStringLiteral("password-123"), "en-US")
        .value(QStringLiteral("token"))
        .toString();
}

} // namespace

// All tests share one server process, started before the first and stopped after the last.
// Accounts therefore stay registered from test to test, which is why each test that registers one
// picks a name of its own.
class TestCloudAccountDialog : public QObject {
    Q_OBJECT

    std::unique_ptr<CloudProcess> cloud_;

private slots:
    void initTestCase() {
        cloud_ = std::make_unique<CloudProcess>();
        QVERIFY2(!cloud_->url().isEmpty(), "tarnwick-cloud did not start");
    }
    void cleanupTestCase() { cloud_.reset(); }

    void signed_out_shows_credentials_and_refuses_empty_ones() {
        test::TempHome home;
        // The address is padded with blanks on purpose; the input field must show it trimmed.
        CloudAccountDialog dialog(nullptr, "en-US", config_for(" " + cloud_->url() + " "));
        dialog.show();
        QCOMPARE(dialog.status_label()->text(), QString("Not signed in"));
        QCOMPARE(dialog.server_input()->text(), cloud_->url());
        QVERIFY(dialog.server_input()->isEnabled());
        for (QWidget* shown : std::initializer_list<QWidget*>{
                 dialog.username_input(), dialog.password_input(), dialog.show_password_box(),
                 dialog.sign_in_button(), dialog.register_button()}) {
            // isVisible() is true only once the parent window is shown too, so these checks depend
            // on the show() above.
            QVERIFY(shown->isVisible());
        }
        QVERIFY(!dialog.sign_out_button()->isVisible());
        QVERIFY(!dialog.rename_button()->isVisible());
        QCOMPARE(dialog.password_input()->echoMode(), QLineEdit::Password);
        // Clicks near the left edge, on the box itself. The centre of a wide check box can lie
        // beyond its label, where a click does nothing.
        QTest::mouseClick(dialog.show_password_box(), Qt::LeftButton, {},
                          QPoint(8, dialog.show_password_box()->height() / 2));
        QCOMPARE(dialog.password_input()->echoMode(), QLineEdit::Normal);

        // The driver has to exist before the clicks, because a modal message box holds up the code
        // that opened it until someone answers.
        ModalDriver driver = answer_boxes();
        dialog.username_input()->setText("   ");
        dialog.password_input()->setText("password-123");
        QTest::mouseClick(dialog.sign_in_button(), Qt::LeftButton);
        dialog.username_input()->setText("ann");
        dialog.password_input()->clear();
        QTest::mouseClick(dialog.register_button(), Qt::LeftButton);
        // A name made of blanks counts as empty. Each click produces one message in order, and
        // since nothing was sent, there is no result account.
        QCOMPARE(driver.box_texts(), (QStringList{"Enter a username.", "Enter a password."}));
        QVERIFY(!dialog.result_account());
    }

    void register_rename_and_sign_out() {
        test::TempHome home;
        CloudAccountDialog dialog(nullptr, "en-US", config_for(cloud_->url()));
        QSignalSpy finished(&dialog, &CloudAccountDialog::request_finished);
        dialog.show();
        std::optional<CloudAccountResult> result;
        {
            ModalDriver driver = answer_boxes();
            dialog.username_input()->setText(" berta ");
            dialog.password_input()->setText("password-123");
            QTest::mouseClick(dialog.register_button(), Qt::LeftButton);
            // The click returns while the request is still running, so the busy state can be seen
            // here: closing is disabled and the status line says so.
            QVERIFY(dialog.is_working());
            QVERIFY(!dialog.close_button()->isEnabled());
            QCOMPARE(dialog.status_label()->text(), QString("Talking to the server..."));
            QVERIFY(wait_idle(dialog, finished, 1));
            // The signal's first argument tells whether the request succeeded.
            QCOMPARE(finished.first().first().toBool(), true);
            QCOMPARE(driver.box_texts(), QStringList{"Welcome, berta."});
        }
        QCOMPARE(dialog.status_label()->text(), QString("Signed in as berta"));
        QVERIFY(dialog.rename_button()->isVisible());
        QVERIFY(dialog.sign_out_button()->isVisible());
        QVERIFY(!dialog.sign_in_button()->isVisible());
        QVERIFY(!dialog.password_input()->isVisible());
        QVERIFY(!dialog.server_input()->isEnabled());
        QVERIFY(dialog.server_input()->isVisible());
        result = dialog.result_account();
        QVERIFY(result);
        QCOMPARE(result->action, coach::AccountAction::register_account);
        QCOMPARE(result->username, QString("berta"));
        QVERIFY(!result->token.isEmpty());
        // Kept to show later that renaming leaves the session token unchanged and that signing out
        // ends that same session.
        const QString token = result->token;

        {
            // Renaming to the same name is refused by the service; the account stays.
            ModalDriver same = answer_boxes(QStringLiteral("berta"));
            QTest::mouseClick(dialog.rename_button(), Qt::LeftButton);
            QVERIFY(wait_idle(dialog, finished, 2));
            QCOMPARE(finished.last().first().toBool(), false);
            QCOMPARE(same.box_texts(),
                     QStringList{"The new username is the same as the current one."});
            // A refused request must not touch the result, which still describes the last action
            // that succeeded.
            QCOMPARE(dialog.result_account()->action, coach::AccountAction::register_account);
        }
        {
            // Each step has its own driver in its own block, so one driver answers at a time and
            // box_texts() holds only the messages of that step. The blanks around the new name
            // must be trimmed.
            ModalDriver rename = answer_boxes(QStringLiteral("  berta_2 "));
            QTest::mouseClick(dialog.rename_button(), Qt::LeftButton);
            QVERIFY(wait_idle(dialog, finished, 3));
            QCOMPARE(rename.box_texts(), QStringList{"Your username is now berta_2."});
        }
        result = dialog.result_account();
        // The result holds the latest action and not a history: rename has replaced
        // register_account, with the new name and the old token.
        QCOMPARE(result->action, coach::AccountAction::rename);
        QCOMPARE(result->username, QString("berta_2"));
        QCOMPARE(result->token, token);
        QCOMPARE(dialog.status_label()->text(), QString("Signed in as berta_2"));

        QTest::mouseClick(dialog.sign_out_button(), Qt::LeftButton);
        // Signing out closes the dialog by itself once it is done, so the test waits for the
        // window to vanish and does not count signals.
        QVERIFY(QTest::qWaitFor([&] { return !dialog.isVisible(); }, REQUEST_WAIT_MS));
        result = dialog.result_account();
        QCOMPARE(result->action, coach::AccountAction::sign_out);
        QVERIFY(result->token.isEmpty());
        // The session is gone on the service too.
        QVERIFY_THROWS_EXCEPTION(coach::CloudRequestError,
                                 coach::fetch_account(cloud_->url(), token, "en-US"));
    }

    void sign_in_failure_keeps_the_account() {
        test::TempHome home;
        // The token is not needed here; the call just makes sure that the account exists, so the
        // refusal below is due to the password.
        registered_token(cloud_->url(), "carla");
        CloudAccountDialog dialog(nullptr, "en-US", config_for(cloud_->url()));
        QSignalSpy finished(&dialog, &CloudAccountDialog::request_finished);
        dialog.show();
        ModalDriver driver = answer_boxes();
        dialog.username_input()->setText("carla");
        dialog.password_input()->setText("wrong-password");
        QTest::mouseClick(dialog.sign_in_button(), Qt::LeftButton);
        QVERIFY(wait_idle(dialog, finished, 1));
        QCOMPARE(driver.box_texts(), QStringList{"Wrong username or password."});
        QCOMPARE(dialog.status_label()->text(), QString("Not signed in"));
        // After a failure the dialog must be usable again, because the second attempt runs in the
        // same window.
        QVERIFY(dialog.sign_in_button()->isEnabled());
        QVERIFY(!dialog.result_account());

        dialog.password_input()->setText("password-123");
        // Return in the password field has to start the sign-in just as the button does.
        QTest::keyClick(dialog.password_input(), Qt::Key_Return);
        QVERIFY(wait_idle(dialog, finished, 2));
        // The same driver answered both attempts, so its list still starts with the earlier
        // refusal and the new message is the last one.
        QCOMPARE(driver.box_texts().last(), QString("Welcome, carla."));
        QCOMPARE(dialog.result_account()->action, coach::AccountAction::sign_in);
    }

    void opening_signed_in_confirms_the_session() {
        test::TempHome home;
        const QString token = registered_token(cloud_->url(), "dora");
        // Renames the account outside the dialog, so the stored name "dora" is out of date when
        // the dialog opens with it. The token stays valid.
        coach::rename(cloud_->url(), token, "dora_new", "en-US");
        CloudAccountDialog dialog(nullptr, "en-US", config_for(cloud_->url(), {"dora", token}));
        QSignalSpy finished(&dialog, &CloudAccountDialog::request_finished);
        // Showing the dialog starts the session check without a click, so the spy and the driver
        // have to be in place first.
        ModalDriver driver = answer_boxes();
        dialog.show();
        QVERIFY(wait_idle(dialog, finished, 1));
        QVERIFY(driver.box_texts().isEmpty());
        const auto result = dialog.result_account();
        // The check reports itself as the action "me" and brings back the server's current name,
        // "dora_new", without showing a message box.
        QCOMPARE(result->action, coach::AccountAction::me);
        QCOMPARE(result->username, QString("dora_new"));
        QCOMPARE(result->token, token);
    }

    void opening_with_an_unknown_token_says_sign_in_first() {
        test::TempHome home;
        CloudAccountDialog dialog(nullptr, "en-US",
                                  config_for(cloud_->url(), {"eve", "no-such-token"}));
        QSignalSpy finished(&dialog, &CloudAccountDialog::request_finished);
        ModalDriver driver = answer_boxes();
        dialog.show();
        QVERIFY(wait_idle(dialog, finished, 1));
        QCOMPARE(driver.box_texts(), QStringList{t("cloud_signin_required", "en-US")});
        // No result is offered, and the status line goes on showing the stored name, since the
        // failed check does not sign the user out.
        QVERIFY(!dialog.result_account());
        QCOMPARE(dialog.status_label()->text(), QString("Signed in as eve"));
    }

    // While a request runs the dialog cannot be closed; once it is gone anyway (its owner
    // destroyed it), the late answer touches nothing.
    void cannot_be_closed_mid_request_and_outlives_nothing() {
        test::TempHome home;
        test::HttpTestServer slow;
        test::HttpResponse answer =
            test::HttpResponse::json(R"({"token":"t-1","account":{"username":"fay"}})");
        // The first five bytes go out at once and the rest 1500 ms later, so the dialog is caught
        // with an answer half received.
        answer.pieces = {answer.body.left(5), {answer.body.mid(5), 1500}};
        slow.on("/v1/accounts/login", answer);
        auto dialog = std::make_unique<CloudAccountDialog>(nullptr, "en-US",
                                                           config_for(slow.url("").toString()));
        dialog->show();
        dialog->username_input()->setText("fay");
        dialog->password_input()->setText("password-123");
        QTest::mouseClick(dialog->sign_in_button(), Qt::LeftButton);
        // Waits until the server has the request; before that, the attempts to close might come
        // too early to count as mid-request.
        QVERIFY(QTest::qWaitFor([&] { return slow.request_count("/v1/accounts/login") == 1; },
                                REQUEST_WAIT_MS));
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        QVERIFY(dialog->isVisible());
        // Escape and close() reach the dialog by different routes, and both must be refused while
        // it is working.
        dialog->close();
        QVERIFY(dialog->isVisible());
        QVERIFY(dialog->is_working());

        dialog.reset();
        // 2500 ms is longer than the 1500 ms delay, and qWait() keeps the event loop running, so
        // the late answer really is delivered while the server is still alive.
        QTest::qWait(2500); // the answer arrives after the dialog is gone
    }

    void screenshots_data() {
        QTest::addColumn<QString>("theme");
        QTest::addColumn<QString>("language");
        for (const QString theme : {"light", "dark"}) {
            for (const QString language : {"zh-CN", "en-US"}) {
                // Two themes and two languages give four rows, with names such as "light zh-CN".
                QTest::newRow(qPrintable(theme + " " + language)) << theme << language;
            }
        }
    }
    void screenshots() {
        QFETCH(QString, theme);
        QFETCH(QString, language);
        test::TempHome home;
        apply_theme(*qApp, theme);
        {
            CloudAccountDialog dialog(nullptr, language, config_for(cloud_->url()));
            dialog.show();
            dialog.adjustSize();
            QTest::qWait(30);
            test::save_screenshot(
                &dialog, QString("dialog_cloud_account_signed_out_%1_%2").arg(theme, language));
        }
        {
            // The server is shared by all four rows, so the name has to differ in each: light and
            // English give "shot_light_en".
            const QString name =
                QString("shot_%1_%2").arg(theme, language == "en-US" ? "en" : "zh");
            const QString token = registered_token(cloud_->url(), name);
            CloudAccountDialog dialog(nullptr, language, config_for(cloud_->url(), {name, token}));
            QSignalSpy finished(&dialog, &CloudAccountDialog::request_finished);
            dialog.show();
            // Waits for the session check that opening starts, so the picture shows the settled
            // state and not the busy one.
            QVERIFY(wait_idle(dialog, finished, 1));
            dialog.adjustSize();
            QTest::qWait(30);
            test::save_screenshot(
                &dialog, QString("dialog_cloud_account_signed_in_%1_%2").arg(theme, language));
            for (QAbstractButton* button : dialog.findChildren<QAbstractButton*>()) {
                QVERIFY(!button->accessibleName().isEmpty());
            }
        }
        // Undoes the application-wide theme after every row, so a dark row does not affect what
        // runs next.
        apply_theme(*qApp, "light");
    }
};

QTEST_MAIN(TestCloudAccountDialog)
#include "test_cloud_account_dialog.moc"
