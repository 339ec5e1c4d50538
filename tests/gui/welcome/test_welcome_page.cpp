/*
 * Tests the welcome page by typing and clicking as a user would, then reading its labels and the
 * results carried by its started signal. That signal marks every successful way off the page,
 * offline or through an account, while refusals show up in the status label instead. Most tests
 * need no service; the sign-up test runs a real cloud process, and another points the page at an
 * address where nothing should answer. The service address is saved in the settings before the
 * page sends its request.
 */
#include "app/i18n.h"
#include "data/settings.h"
#include "gui/look/theme.h"
#include "gui/welcome/welcome_page.h"
#include "support/cloud_process.h"
#include "support/environment.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <memory>

using namespace tarnwick;
using tarnwick::gui::WelcomePage;
using tarnwick::gui::WelcomeResult;

namespace {

// Unpacks the first argument of the emission at index. The index is not checked, so the caller has
// to make sure that many signals have arrived.
WelcomeResult result_of(const QSignalSpy& spy, int index = 0) {
    return spy.at(index).at(0).value<WelcomeResult>();
}

// The fields are cleared first because key clicks add to the text already there. Blanks go in as
// typed, which the tests for trimming need.
void type_credentials(WelcomePage& page, const QString& username, const QString& password) {
    page.username_input()->clear();
    page.password_input()->clear();
    QTest::keyClicks(page.username_input(), username);
    QTest::keyClicks(page.password_input(), password);
}

} // namespace

class TestWelcomePage : public QObject {
    Q_OBJECT

    std::unique_ptr<test::TempHome> home_;

private slots:
    // A new TempHome for each test and data row, in place before the test saves settings or makes
    // a page.
    void init() { home_ = std::make_unique<test::TempHome>(); }
    void cleanup() { home_.reset(); }

    void missing_credentials_send_nothing_data() {
        QTest::addColumn<QString>("username");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("message_key");
        QTest::newRow("blank name") << "   "
                                    << "secret"
                                    << "cloud_account_username_empty";
        // With both fields empty the complaint is about the name, so the name is checked first.
        QTest::newRow("empty name") << ""
                                    << ""
                                    << "cloud_account_username_empty";
        QTest::newRow("no password") << " bob "
                                     << ""
                                     << "cloud_account_password_empty";
    }

    void missing_credentials_send_nothing() {
        QFETCH(QString, username);
        QFETCH(QString, password);
        QFETCH(QString, message_key);
        WelcomePage page;
        page.prepare("en-US");
        page.show();
        type_credentials(page, username, password);
        QSignalSpy started(&page, &WelcomePage::started);
        // Both buttons have to refuse in the same way. The checks follow the click directly, with
        // no waiting, since the refusal must come before any request is started.
        for (QPushButton* button : {page.sign_in_button(), page.sign_up_button()}) {
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(!page.busy());
            QCOMPARE(page.status_label()->text(), t(message_key, "en-US"));
            // The object name tells an error from a progress line; during a request the same label
            // is called welcomeSubtitle.
            QCOMPARE(page.status_label()->objectName(), QString("welcomeStatus"));
            QVERIFY(page.status_label()->isVisible());
            QVERIFY(page.sign_in_button()->isEnabled());
        }
        // The typed values stay for another try.
        QCOMPARE(page.username_input()->text(), username);
        QCOMPARE(started.count(), 0);
    }

    // Index 0 is Chinese and index 1 English, so one press of the Down key switches the language.
    // The texts are read right after it, without another call to prepare.
    void language_box_retranslates_at_once() {
        WelcomePage page;
        page.prepare("zh-CN");
        page.show();
        QCOMPARE(page.language_box()->currentIndex(), 0);
        QCOMPARE(page.offline_button()->text(), t("welcome_offline", "zh-CN"));
        page.language_box()->setFocus();
        QTest::keyClick(page.language_box(), Qt::Key_Down);
        QCOMPARE(page.language(), QString("en-US"));
        QCOMPARE(page.offline_button()->text(), QString("Offline mode"));
        QCOMPARE(page.sign_in_button()->accessibleName(), QString("Sign in"));
        // The next message comes in the new language.
        QTest::mouseClick(page.sign_in_button(), Qt::LeftButton);
        QCOMPARE(page.status_label()->text(), QString("Enter a username."));

        QSignalSpy started(&page, &WelcomePage::started);
        QTest::mouseClick(page.offline_button(), Qt::LeftButton);
        QCOMPARE(started.count(), 1);
        const WelcomeResult result = result_of(started);
        QCOMPARE(result.language, QString("en-US"));
        // No name was typed, so offline mode falls back to "player".
        QCOMPARE(result.username, QString("player"));
        QCOMPARE(result.mode, QString("local"));
        QVERIFY(!result.account);
    }

    void prepare_resets_the_page() {
        WelcomePage page;
        page.prepare("zh-CN");
        type_credentials(page, "bob", "pw");
        page.show_password_box()->setChecked(true);
        QCOMPARE(page.password_input()->echoMode(), QLineEdit::Normal);
        QTest::mouseClick(page.sign_in_button(), Qt::LeftButton); // unreachable server is fine
        // Called while the sign-in may still be running: prepare has to end the busy state itself
        // and not wait for the answer.
        page.prepare("en-US");
        QVERIFY(!page.busy());
        QVERIFY(page.username_input()->text().isEmpty());
        QVERIFY(page.password_input()->text().isEmpty());
        QVERIFY(!page.show_password_box()->isChecked());
        QCOMPARE(page.password_input()->echoMode(), QLineEdit::Password);
        QCOMPARE(page.language_box()->currentIndex(), 1);
        QVERIFY(page.sign_in_button()->isEnabled());
        // The page is never shown in this test, so isVisible would be false in any case. isHidden
        // looks at the label's own setting and therefore proves something.
        QVERIFY(page.status_label()->isHidden());
    }

    // Sign up, then sign in with Return, a wrong password, and Offline ignored while a
    // request runs, all against the real service.
    void cloud_sign_up_and_sign_in() {
        TW_REQUIRE_SECRET_SERVICE();
        // Declared before the page, so the service outlives it when the test ends.
        test::CloudProcess cloud;
        QVERIFY2(!cloud.url().isEmpty(), "tarnwick-cloud did not start");
        // The result is empty when saving worked. This has to precede the first click, so that the
        // request goes to the process started above.
        QVERIFY(!save_api_config("", "", "", std::nullopt, cloud.url()));

        WelcomePage page;
        page.prepare("en-US");
        page.show();
        QSignalSpy started(&page, &WelcomePage::started);

        // The blanks are there on purpose: the name comes back trimmed as "Anna", while the
        // password keeps its trailing blank, as the last sign-in shows.
        type_credentials(page, "  Anna ", "pass word ");
        QTest::mouseClick(page.sign_up_button(), Qt::LeftButton);
        // Checked without running the event loop, so the page has to be busy as soon as the click
        // returns.
        QVERIFY(page.busy());
        QVERIFY(!page.offline_button()->isEnabled());
        QCOMPARE(page.status_label()->text(), QString("Talking to the server..."));
        QCOMPARE(page.status_label()->objectName(), QString("welcomeSubtitle"));
        QTest::mouseClick(page.offline_button(), Qt::LeftButton); // disabled, and ignored
        QVERIFY(started.wait(20000));
        // One signal only, which also shows that the click on Offline mode had no effect.
        QCOMPARE(started.count(), 1);
        WelcomeResult result = result_of(started);
        QCOMPARE(result.mode, QString("cloud"));
        QCOMPARE(result.username, QString("Anna"));
        QVERIFY(result.account);
        QCOMPARE(result.account->username, QString("Anna"));
        QVERIFY(!result.account->token.isEmpty());
        const QString first_token = result.account->token;

        page.prepare("en-US");
        type_credentials(page, "Anna", "wrong");
        QTest::keyClick(page.password_input(), Qt::Key_Return);
        QVERIFY(page.busy());
        // A refused sign-in sends no signal, so the test waits for the busy state to end and then
        // checks that the count is still 1.
        QTRY_VERIFY_WITH_TIMEOUT(!page.busy(), 20000);
        QCOMPARE(started.count(), 1);
        QCOMPARE(page.status_label()->objectName(), QString("welcomeStatus"));
        QVERIFY(!page.status_label()->text().isEmpty());
        QVERIFY(page.password_input()->isEnabled());
        QCOMPARE(page.password_input()->text(), QString("wrong"));

        // A password is sent exactly as typed, trailing space included; Return in the name
        // field signs in as well.
        type_credentials(page, "Anna", "pass word ");
        QTest::keyClick(page.username_input(), Qt::Key_Return);
        QVERIFY(started.wait(20000));
        // Index 1 is the second success; the refused attempt in between added nothing to the spy.
        result = result_of(started, 1);
        QCOMPARE(result.mode, QString("cloud"));
        QVERIFY(!result.account->token.isEmpty());
        // Each sign-in yields a token of its own, so the one from signing up is not simply handed
        // back.
        QVERIFY(result.account->token != first_token);
    }

    void unreachable_service_is_reported() {
        QVERIFY(!save_api_config("", "", "", std::nullopt, "http://127.0.0.1:9"));
        WelcomePage page;
        page.prepare("en-US");
        type_credentials(page, "bob", "pw");
        QTest::mouseClick(page.sign_in_button(), Qt::LeftButton);
        // The limit is generous because a failed connection may take its time to be reported.
        QTRY_VERIFY_WITH_TIMEOUT(!page.busy(), 40000);
        QCOMPARE(page.status_label()->text(), t("cloud_unreachable", "en-US"));
        QCOMPARE(page.status_label()->objectName(), QString("welcomeStatus"));
        QVERIFY(page.sign_in_button()->isEnabled());
    }

    void screenshots() {
        for (const QString theme : {"light", "dark"}) {
            for (const QString language : {"zh-CN", "en-US"}) {
                gui::apply_theme(*qApp, theme);
                // On the window's own background, as in the program.
                QMainWindow host;
                auto* page = new WelcomePage(&host);
                // The main window takes ownership of the page and deletes it at the end of each
                // round.
                host.setCentralWidget(page);
                page->prepare(language);
                host.resize(900, 680);
                host.show();
                QVERIFY(QTest::qWaitForWindowExposed(&host));
                // Signing in with empty fields brings up the error line, so the width check and
                // the picture include it.
                QTest::mouseClick(page->sign_in_button(), Qt::LeftButton);
                // Every line of the card fits: nothing is cut off at the card's width.
                for (QLabel* label : page->findChildren<QLabel*>()) {
                    // A label that wraps breaks its text to fit, so its preferred width says
                    // nothing about clipping; hidden labels have no place on the card.
                    if (label->isVisible() && !label->wordWrap()) {
                        QVERIFY2(label->sizeHint().width() <= label->width(),
                                 qPrintable(label->text()));
                    }
                }
                test::save_screenshot(&host, QString("welcome_page_%1_%2").arg(theme, language));
            }
        }
        gui::apply_theme(*qApp, "light");
    }
};

QTEST_MAIN(TestWelcomePage)
#include "test_welcome_page.moc"
