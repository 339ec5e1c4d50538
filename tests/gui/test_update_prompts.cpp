/*
 * Drives the update prompts and the download dialog against a local HTTPS test server. A typical
 * test serves a manifest, builds prompts that point at that server, queues answers on a
 * ModalDriver, starts a check and waits for it, then compares the dialogs shown, the requests
 * received and the files on disk. Answers are queued before the check starts, because a modal
 * dialog holds its own event loop until something closes it. The certificate and the zipped
 * installer are made once and shared, while server, download folder and window are new for each
 * test and data row.
 */
#include "app/i18n.h"
#include "app/identity.h"
#include "gui/look/theme.h"
#include "gui/modal_driver.h"
#include "gui/updates/download_dialog.h"
#include "gui/updates/update_controller.h"
#include "gui/updates/update_dialogs.h"
#include "gui/updates/update_prompts.h"
#include "support/http_test_server.h"
#include "support/screenshot.h"

#include <QApplication>
#include <QCryptographicHash>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QSignalSpy>
#include <QSslConfiguration>
#include <QTemporaryDir>
#include <QTest>
#include <zip.h>

using namespace tarnwick;
using namespace tarnwick::gui;
using tarnwick::test::HttpResponse;
using tarnwick::test::HttpTestServer;
using tarnwick::test::ModalDriver;

namespace {

const QString NEWER = QStringLiteral("9.9.0");
const QString INSTALLER = QStringLiteral("Tarnwick_Setup_9.9.0.exe");

// Builds a one-entry zip on disk, since libzip writes to a path here, and returns its bytes. The
// result is read before the temporary folder goes: file is declared after dir, so it is closed
// first and the folder is removed last.
QByteArray make_zip(const QString& name, const QByteArray& content) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    // The last argument 0 leaves the buffer with the caller, and libzip reads it only when the
    // archive is closed. So content has to stay alive and unchanged until zip_close returns.
    zip_source_t* source = zip_source_buffer(archive, content.constData(), content.size(), 0);
    zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    zip_close(archive);
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Returns at least size bytes by appending the current length as decimal text. A size of 5 gives
// "MZ234". The result can run a little over: for size 11, "10" is added at length 10 and the
// result has 12 bytes. The varied digits keep the zipped form from shrinking to almost nothing, as
// a constant fill would.
QByteArray installer_bytes(qsizetype size) {
    QByteArray bytes("MZ");
    while (bytes.size() < size) {
        bytes += QByteArray::number(bytes.size());
    }
    return bytes;
}

// Lower-case hex, the form in which the manifests below carry the digest.
QString sha256_of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// Lists bare file names from the folder and its subfolders, so a leftover in the update folder
// counts too. The names are sorted because QDirIterator promises no order, which makes the lists
// fit for comparing.
QStringList files_under(const QString& folder) {
    QStringList found;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found.append(QFileInfo(it.next()).fileName());
    }
    found.sort();
    return found;
}

// Takes the addresses that QDesktopServices would give the browser.
class BrowserCatcher : public QObject {
    Q_OBJECT
public:
    // Qt calls the handler by its method name, so open has to remain a slot and the string has to
    // match it.
    BrowserCatcher() { QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "open"); }
    // The registration holds a pointer to this object; left in place, a later https address would
    // be sent to a destroyed receiver.
    ~BrowserCatcher() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened.append(url); }
};

} // namespace

// Holds the fixture for the update tests. init and cleanup run around every data row, so a test
// may change the server's answers or fill the download folder without affecting the next one.
// Prompts and dialogs are locals of the tests and are therefore gone before cleanup destroys the
// window and the server they use.
class TestUpdatePrompts : public QObject {
    Q_OBJECT

    std::optional<test::TestCertificate> cert_;
    // Replaced in init, so addresses taken from it hold for the current test only.
    std::unique_ptr<HttpTestServer> server_;
    std::unique_ptr<QTemporaryDir> downloads_;
    std::unique_ptr<QWidget> window_;
    // The zipped installer, built once in initTestCase and only read afterwards; digests and
    // percentages are worked out from these bytes.
    QByteArray archive_;

    // A manifest offering `url` (and its digest) on this machine's platform.
    QByteArray manifest(const QString& latest, const QString& url,
                        const QString& sha256 = {}) const {
        // The object is left open until the return, so that the digest map can still be added. The
        // values are inserted without JSON escaping and must not contain quotes or backslashes.
        // The three-value arg call fills all places in one pass, so a percent sign inside the
        // address is not taken for a placeholder.
        const QString key = update::platform_key();
        QString text = QStringLiteral("{\"latest\": \"%1\", \"notes\": \"Faster review.\", "
                                      "\"urls\": {\"%2\": \"%3\"}")
                           .arg(latest, key, url);
        // Without a digest the sha256s key is missing altogether, not empty;
        // an_offer_without_a_checksum_is_refused depends on this.
        if (!sha256.isEmpty()) {
            text += QStringLiteral(", \"sha256s\": {\"%1\": \"%2\"}").arg(key, sha256);
        }
        return (text + QStringLiteral("}")).toUtf8();
    }
    QString download_url() const { return server_->url(QStringLiteral("/setup.zip")).toString(); }

    // Prompts whose checks read the test server's manifest; the mirrors answer 404.
    std::unique_ptr<UpdatePrompts> make_prompts(bool in_app) {
        // The prompts keep working with window_, so the returned object has to be destroyed before
        // cleanup resets it. Holding it as a local of the test ensures that.
        auto prompts = std::make_unique<UpdatePrompts>(window_.get(), in_app);
        prompts->set_language(QStringLiteral("en-US"));
        prompts->set_download_dir(downloads_->path());
        // Has to come before the first check. The first list is the primary address and the second
        // the mirrors; request counts in the tests rest on there being one primary and two
        // mirrors.
        prompts->controller()->set_manifest_urls(
            {server_->url(QStringLiteral("/version.json")).toString()},
            {server_->url(QStringLiteral("/mirror1.json")).toString(),
             server_->url(QStringLiteral("/mirror2.json")).toString()});
        return prompts;
    }

    void serve_manifest(const QByteArray& body) {
        server_->on(QStringLiteral("/version.json"), HttpResponse::json(body));
    }

    // Waits until the check has ended and every queued answer has been shown.
    static void wait_for_check(UpdatePrompts& prompts) {
        // A timeout here returns from this helper only. The test is marked as failed, but its
        // remaining lines still run.
        QTRY_VERIFY_WITH_TIMEOUT(!prompts.controller()->checking(), 15000);
        // The controller can be done before its answer has been delivered. Running the event loop
        // a little longer matters most where a test expects no dialog: without it the list would
        // be compared before a wrong dialog had a chance to open.
        QTest::qWait(100);
    }

private slots:
    void initTestCase() {
        cert_ = test::make_test_certificate();
        // Failing here returns before cert_ is dereferenced below, and Qt Test then runs none of
        // the tests.
        QVERIFY2(cert_, "openssl could not make a test certificate");
        // The checks and downloads trust the test server the way they trust the system's.
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        tls.addCaCertificate(cert_->certificate);
        // The default applies to connections set up later, so this has to happen before any test
        // starts a check.
        QSslConfiguration::setDefaultConfiguration(tls);
        // The entry name matters: the install test looks for the unpacked file under INSTALLER.
        archive_ = make_zip(INSTALLER, installer_bytes(400000));
    }

    void init() {
        server_ = std::make_unique<HttpTestServer>(cert_);
        downloads_ = std::make_unique<QTemporaryDir>();
        window_ = std::make_unique<QWidget>();
        window_->resize(640, 480);
        window_->show();
        // The prompts and dialogs get this window as their parent, so the test starts only once it
        // is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    // Runs after failed tests as well. The download folder is deliberately still there at this
    // point, because its content is examined after window and server are gone; the next init
    // replaces it.
    void cleanup() {
        window_.reset();
        server_.reset();
        // Matches any file whose name contains .part, at any depth. A download that ended without
        // removing its partial file fails the test that started it, even if that test never looked
        // at the folder.
        QStringList parts = files_under(downloads_->path()).filter(QStringLiteral(".part"));
        QVERIFY2(parts.isEmpty(), qPrintable(parts.join(", ")));
    }

    void quiet_check_shows_only_an_offer_data() {
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<bool>("offered");
        QTest::newRow("newer version") << "newer" << true;
        QTest::newRow("running version") << "same" << false;
        // This row registers no answer for the manifest, so the primary address fails like the
        // mirrors do.
        QTest::newRow("no manifest") << "none" << false;
    }
    void quiet_check_shows_only_an_offer() {
        QFETCH(QString, manifest);
        QFETCH(bool, offered);
        if (manifest == QLatin1String("newer")) {
            // The fetched string named manifest hides the member function, hence the this-> in
            // front of the call.
            serve_manifest(this->manifest(NEWER, download_url()));
        } else if (manifest == QLatin1String("same")) {
            serve_manifest(this->manifest(QString::fromLatin1(APP_VERSION), download_url()));
        }
        auto prompts = make_prompts(false);
        ModalDriver modals;
        // Used up only in the row that offers a version. In the others no dialog may open, and the
        // empty list of texts proves it.
        modals.then(ModalDriver::click(QStringLiteral("Later")));
        prompts->check_quietly();
        wait_for_check(*prompts);
        // The quiet check asks all three addresses at once.
        QCOMPARE(server_->requests().size(), 3);
        if (offered) {
            QCOMPARE(modals.texts(),
                     QStringList{QStringLiteral("Tarnwick 9.9.0 is available; you are running ") +
                                 QString::fromLatin1(APP_VERSION) + "."});
            QCOMPARE(modals.titles(), QStringList{QStringLiteral("Update available")});
        } else {
            QCOMPARE(modals.texts(), QStringList{});
        }
    }

    void manual_check_reports_each_outcome_data() {
        QTest::addColumn<QString>("manifest");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("text");
        QTest::newRow("newer version")
            << "newer"
            << "Update available"
            << QStringLiteral("Tarnwick 9.9.0 is available; you are running ") + APP_VERSION + ".";
        QTest::newRow("running version") << "same"
                                         << "Check for updates"
                                         << "You are running the latest version.";
        QTest::newRow("no manifest")
            << "none"
            << "Check for updates"
            << "Could not check for updates. Check your network connection and try again.";
    }
    // Unlike the quiet check, a check asked for by the user has to answer in every case. Comparing
    // whole lists also proves that exactly one dialog was shown, not merely that the expected one
    // was among them.
    void manual_check_reports_each_outcome() {
        QFETCH(QString, manifest);
        QFETCH(QString, title);
        QFETCH(QString, text);
        if (manifest == QLatin1String("newer")) {
            serve_manifest(this->manifest(NEWER, download_url()));
        } else if (manifest == QLatin1String("same")) {
            serve_manifest(this->manifest(QString::fromLatin1(APP_VERSION), download_url()));
        }
        auto prompts = make_prompts(false);
        ModalDriver modals;
        modals.then(ModalDriver::click(QStringLiteral("Later")));
        prompts->check_manually();
        wait_for_check(*prompts);
        QCOMPARE(modals.titles(), QStringList{title});
        QCOMPARE(modals.texts(), QStringList{text});
        // Quick mode: the mirrors are asked only when the primary gives nothing.
        QCOMPARE(server_->request_count(QStringLiteral("/mirror1.json")),
                 manifest == QLatin1String("none") ? 1 : 0);
    }

    // Three checks against the same manifest: the first shows the offer and Later stores 9.9.0 as
    // skipped, the second finds that version skipped and stays silent, the third is manual and
    // shows the offer again. The number of dialogs therefore goes 1, 1, 2.
    void later_skips_the_version_until_a_manual_check() {
        serve_manifest(manifest(NEWER, download_url()));
        auto prompts = make_prompts(false);
        ModalDriver modals;
        modals.then(ModalDriver::click(QStringLiteral("Later")));
        prompts->controller()->check_for_update(false);
        wait_for_check(*prompts);
        QCOMPARE(modals.texts().size(), 1);
        QCOMPARE(prompts->controller()->skipped_version(), NEWER);

        prompts->controller()->check_for_update(false);
        wait_for_check(*prompts);
        QCOMPARE(modals.texts().size(), 1);

        // The first dialog used up the earlier step, so the second offer needs an answer of its
        // own.
        modals.then(ModalDriver::click(QStringLiteral("Later")));
        prompts->check_manually();
        wait_for_check(*prompts);
        QCOMPARE(modals.texts().size(), 2);
    }

    void a_manual_request_during_a_quiet_check_reports_its_result() {
        HttpResponse slow = HttpResponse::json(manifest(QString::fromLatin1(APP_VERSION), {}));
        // Splitting the body keeps the quiet check open while the manual request comes in 100 ms
        // later. If the answer arrived whole, the check could be over by then and the manual
        // request would start another one.
        slow.pieces = {slow.body.left(5), {slow.body.mid(5), 600}};
        server_->on(QStringLiteral("/version.json"), slow);
        auto prompts = make_prompts(false);
        ModalDriver modals;
        modals.then(ModalDriver::click(QStringLiteral("OK")));
        prompts->controller()->check_for_update(false);
        QTest::qWait(100);
        prompts->check_manually();
        wait_for_check(*prompts);
        // A quiet check says nothing about an unchanged version, so this dialog shows that the
        // manual request turned the running check into one that reports.
        QCOMPARE(modals.texts(),
                 QStringList{QStringLiteral("You are running the latest version.")});
        // The running quiet check answered; no second check was started.
        QCOMPARE(server_->request_count(QStringLiteral("/version.json")), 1);
    }

    // Closing stops a check that waits on a server which never answers, instead of letting
    // it run out its deadline: the window's one wait at close ends at once.
    void a_stalled_check_stops_at_close() {
        HttpResponse stall;
        stall.end = HttpResponse::End::stall;
        // One handler answers for all paths, so neither the primary address nor a mirror can bring
        // the check to an end.
        server_->set_handler([stall](const test::HttpRequest&) { return stall; });
        auto prompts = make_prompts(false);
        ModalDriver modals;
        prompts->check_manually();
        // Shutdown is to meet a request that is really under way; before the server has seen one
        // there would be nothing stalled to stop.
        QTRY_VERIFY(server_->requests().size() >= 1);
        QElapsedTimer clock;
        // Started before shutdown, so the time covers both the stopping and the wait for the
        // holders.
        clock.start();
        prompts->shutdown();
        QVERIFY(close_holders(prompts->controller()->holders(), std::chrono::milliseconds(3000)));
        // The wait above would accept up to 3000 ms. This tighter limit tells a check that was
        // stopped from one that happened to run out in time.
        QVERIFY2(clock.elapsed() < 1000, qPrintable(QString::number(clock.elapsed())));
        // Gives a late failure message the chance to appear; a stopped check must not report one,
        // although it was started by hand.
        QTest::qWait(100);
        QCOMPARE(modals.texts(), QStringList{});
    }

    void the_offer_opens_only_https_addresses_in_the_browser_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("downloadable");
        QTest::newRow("https") << "https://example.org/Tarnwick-9.9.0.tar.gz" << true;
        QTest::newRow("plain http") << "http://example.org/Tarnwick-9.9.0.tar.gz" << false;
        QTest::newRow("local file") << "file:///tmp/Tarnwick-9.9.0.tar.gz" << false;
    }
    void the_offer_opens_only_https_addresses_in_the_browser() {
        QFETCH(QString, url);
        QFETCH(bool, downloadable);
        // Has to exist before Download is clicked, or the address would go to the real browser of
        // the machine running the test.
        BrowserCatcher browser;
        serve_manifest(manifest(NEWER, url));
        auto prompts = make_prompts(false);
        ModalDriver modals;
        QStringList buttons;
        // The button texts are taken while the offer is open; after the click the dialog is
        // finished and can no longer be asked.
        modals.then([&buttons](QWidget* offer) {
            buttons = ModalDriver::button_texts(offer);
            ModalDriver::click(QStringLiteral("Download"))(offer);
        });
        prompts->check_manually();
        wait_for_check(*prompts);
        QCOMPARE(modals.texts().size(), 1);
        if (downloadable) {
            QCOMPARE(buttons, (QStringList{"Download", "Later"}));
            QCOMPARE(browser.opened, QList<QUrl>{QUrl(url)});
            // Only Later marks a version as skipped. After Download the same version may be
            // offered again by a quiet check.
            QVERIFY(prompts->controller()->skipped_version().isEmpty());
        } else {
            QCOMPARE(buttons, QStringList{"Later"});
            QCOMPARE(browser.opened, QList<QUrl>{});
        }
        // Without in-app updating nothing is downloaded.
        QCOMPARE(server_->request_count(QStringLiteral("/setup.zip")), 0);
    }

    // An installed Linux package is updated by the system: the offer names the version and
    // the package manager, and neither the browser nor a download is involved.
    void a_package_managed_install_points_to_the_package_manager() {
        BrowserCatcher browser;
        // The manifest carries a usable https address on purpose, so that the missing Download
        // button comes from the package setting and not from the address.
        serve_manifest(manifest(NEWER, download_url()));
        auto prompts = make_prompts(false);
        prompts->set_package_managed(true);
        ModalDriver modals;
        QStringList buttons;
        modals.then([&buttons](QWidget* notice) {
            buttons = ModalDriver::button_texts(notice);
            ModalDriver::click(QStringLiteral("OK"))(notice);
        });
        prompts->check_manually();
        wait_for_check(*prompts);
        QCOMPARE(modals.texts().size(), 1);
        QVERIFY(modals.texts().first().contains(NEWER));
        QVERIFY(modals.texts().first().contains(QStringLiteral("package manager")));
        QCOMPARE(buttons, QStringList{QStringLiteral("OK")});
        QCOMPARE(browser.opened, QList<QUrl>{});
        QCOMPARE(server_->request_count(QStringLiteral("/setup.zip")), 0);
        // Said once per run: the quiet check that follows stays silent.
        prompts->check_quietly();
        wait_for_check(*prompts);
        QCOMPARE(modals.texts().size(), 1);
    }

    // Each row gives the answer to the install question, what is done to the unpacked installer
    // before that answer, and the expected outcome.
    void an_accepted_offer_downloads_and_asks_to_install_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("installer");
        QTest::addColumn<QString>("outcome");
        QTest::newRow("later") << "Later"
                               << "as downloaded"
                               << "kept";
        QTest::newRow("install, cannot start") << "Install and restart"
                                               << "not runnable"
                                               << "launch failed";
        QTest::newRow("install") << "Install and restart"
                                 << "runnable"
                                 << "started";
    }
    // Runs the whole in-app path: offer, download, digest check, unpacking, install question and
    // launch. Three answers are queued, for the offer, for the question and for a possible failure
    // message. The last is used only if the launch fails, so the number left over tells the
    // outcomes apart.
    void an_accepted_offer_downloads_and_asks_to_install() {
        QFETCH(QString, answer);
        QFETCH(QString, installer);
        QFETCH(QString, outcome);
        // The json helper serves here just to wrap the raw bytes as a body. The digest in the
        // manifest is taken from the same bytes, so the download matches it.
        server_->on(QStringLiteral("/setup.zip"), HttpResponse::json(archive_));
        serve_manifest(manifest(NEWER, download_url(), sha256_of(archive_)));
        auto prompts = make_prompts(true);
        QSignalSpy close_requested(prompts.get(), &UpdatePrompts::close_requested);
        const QString path = QDir(update::update_folder(downloads_->path())).filePath(INSTALLER);
        const QString marker = QDir(downloads_->path()).filePath(QStringLiteral("started"));
        ModalDriver modals;
        QStringList offer_buttons;
        modals.then([&offer_buttons](QWidget* offer) {
            offer_buttons = ModalDriver::button_texts(offer);
            ModalDriver::click(QStringLiteral("Download and install"))(offer);
        });
        // Runs when the download is complete and the question is open, which is the one moment to
        // swap the unpacked file: earlier it does not exist, and after the click it may already be
        // started.
        modals.then([&](QWidget* question) {
            // Stands in for a real installer, which this system cannot run.
            QFile file(path);
            if (installer == QLatin1String("runnable")) {
                QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
                // The script leaves a file behind as proof that it ran. Rewriting an existing file
                // keeps its permission bits, so the test does not make the script executable
                // itself.
                file.write(QStringLiteral("#!/bin/sh\ntouch '%1'\n").arg(marker).toUtf8());
                // Closed before the click, because Linux refuses to execute a file that is still
                // open for writing.
                file.close();
            } else if (installer == QLatin1String("not runnable")) {
                // Takes the execute permission away, so that starting the file fails.
                file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            }
            ModalDriver::click(answer)(question);
        });
        modals.then(ModalDriver::click(QStringLiteral("OK")));
        prompts->check_manually();
        wait_for_check(*prompts);
        // The download goes on after the check has ended, so this has to wait. Of three queued
        // steps, offer and question use two, which leaves 1; the message about a failed launch
        // uses the third, which leaves 0.
        QTRY_COMPARE(modals.pending(), outcome == QLatin1String("launch failed") ? 0 : 1);
        QCOMPARE(offer_buttons, (QStringList{"Download and install", "Later"}));
        QCOMPARE(modals.texts().at(1),
                 QStringLiteral("The update is ready. Tarnwick will close and restart after "
                                "installation."));
        // The installer stays on disk in all three rows, also after Later and after a failed
        // launch.
        QVERIFY(QFile::exists(path));
        if (outcome == QLatin1String("kept")) {
            QCOMPARE(modals.texts().size(), 2);
            QCOMPARE(close_requested.count(), 0);
        } else if (outcome == QLatin1String("launch failed")) {
            QCOMPARE(modals.texts().size(), 3);
            QVERIFY2(modals.texts().at(2).startsWith("Could not start the update installer: "),
                     qPrintable(modals.texts().at(2)));
            QCOMPARE(close_requested.count(), 0);
            // A failed launch has to clear the installing state and must not ask the window to
            // close, so the program stays usable.
            QVERIFY(!prompts->installing());
        } else {
            QCOMPARE(close_requested.count(), 1);
            QVERIFY(prompts->installing());
            // The script runs as a process of its own and may finish after the signal, hence the
            // wait.
            QTRY_VERIFY(QFile::exists(marker));
        }
    }

    void an_offer_without_a_checksum_is_refused() {
        server_->on(QStringLiteral("/setup.zip"), HttpResponse::json(archive_));
        serve_manifest(manifest(NEWER, download_url()));
        auto prompts = make_prompts(true);
        ModalDriver modals;
        modals.then(ModalDriver::click(QStringLiteral("Download and install")));
        modals.then(ModalDriver::click(QStringLiteral("OK")));
        prompts->check_manually();
        wait_for_check(*prompts);
        QTRY_COMPARE(modals.pending(), 0);
        QCOMPARE(modals.texts().last(),
                 QStringLiteral("Update download failed: update checksum is missing"));
        // The archive is available on the server, so a count of 0 shows that the refusal comes
        // before the download and not after it.
        QCOMPARE(server_->request_count(QStringLiteral("/setup.zip")), 0);
    }

    void a_redirect_loop_is_named_as_such() {
        // The address redirects to itself, so following it never reaches a body. The manifest
        // below includes a digest; otherwise the download would be refused earlier, for the
        // missing checksum.
        server_->on(QStringLiteral("/setup.zip"), HttpResponse::redirect(QUrl(download_url())));
        serve_manifest(manifest(NEWER, download_url(), sha256_of(archive_)));
        auto prompts = make_prompts(true);
        ModalDriver modals;
        modals.then(ModalDriver::click(QStringLiteral("Download and install")));
        modals.then(ModalDriver::click(QStringLiteral("OK")));
        prompts->check_manually();
        wait_for_check(*prompts);
        QTRY_COMPARE_WITH_TIMEOUT(modals.pending(), 0, 20000);
        QCOMPARE(modals.texts().last(),
                 QStringLiteral("Update download failed: too many redirects"));
    }

    // The rows pair three ways of cancelling with a known or unknown length; the unknown length
    // changes both what the dialog shows and how the test notices progress.
    void the_download_dialog_cancels_and_leaves_nothing_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<bool>("length_known");
        QTest::newRow("Cancel button") << "button" << true;
        QTest::newRow("Escape key") << "escape" << true;
        QTest::newRow("window close, no length") << "close" << false;
    }
    void the_download_dialog_cancels_and_leaves_nothing() {
        QFETCH(QString, how);
        QFETCH(bool, length_known);
        // Four tenths of the archive arrive, then the server goes quiet.
        HttpResponse response = HttpResponse::json(archive_);
        const qsizetype cut = archive_.size() * 4 / 10;
        // Computed with the same rounding as cut, not written as 40. Both divisions drop the
        // remainder: an archive of 1001 bytes gives a cut of 400, and 40000 / 1001 is 39.
        const QString expected =
            QStringLiteral("Downloading update... %1%").arg(cut * 100 / archive_.size());
        // The second length is cut - cut / 2 so that an odd byte is not lost: a cut of 401 is sent
        // as 200 and 201 bytes.
        response.pieces = {archive_.left(cut / 2), archive_.mid(cut / 2, cut - cut / 2)};
        response.declared_length = archive_.size();
        // The response never finishes, so cancelling is what has to end the dialog.
        response.end = HttpResponse::End::stall;
        response.framing =
            length_known ? HttpResponse::Framing::content_length : HttpResponse::Framing::chunked;
        server_->on(QStringLiteral("/setup.zip"), response);
        const update::UpdateInfo info{NEWER, download_url(), {}, sha256_of(archive_)};

        DownloadDialog dialog(window_.get(), QStringLiteral("en-US"), info, downloads_->path());
        auto* status = dialog.findChild<QLabel*>(QStringLiteral("updateStatus"));
        auto* bar = dialog.findChild<QProgressBar*>();
        QPushButton* cancel = ModalDriver::button(&dialog, QStringLiteral("Cancel"));
        // A failed check inside the lambda returns from the lambda only. This flag is set on its
        // last line and shows that all of its steps were reached.
        bool checked = false;
        // exec blocks, so the steps are queued first and run inside its event loop. Tying the
        // timer to the dialog keeps them from running after it is destroyed.
        QTimer::singleShot(0, &dialog, [&] {
            if (length_known) {
                QTRY_COMPARE_WITH_TIMEOUT(status->text(), expected, 10000);
                QCOMPARE(bar->maximum(), 100);
                QCOMPARE(bar->value(), int(cut * 100 / archive_.size()));
            } else {
                // Without a length there is no percentage to wait for; a file in the update folder
                // is the sign that data is arriving.
                QTRY_VERIFY_WITH_TIMEOUT(
                    QDir(update::update_folder(downloads_->path())).entryList(QDir::Files).size() ==
                        1,
                    10000);
                QTest::qWait(300);
                QCOMPARE(status->text(), QString("Downloading update..."));
                // With a maximum of 0, QProgressBar shows a busy indicator instead of a share.
                QCOMPARE(bar->maximum(), 0);
            }
            QVERIFY(dialog.isVisible());
            if (how == QLatin1String("button")) {
                QTest::mouseClick(cancel, Qt::LeftButton);
            } else if (how == QLatin1String("escape")) {
                QTest::keyClick(&dialog, Qt::Key_Escape);
            } else {
                dialog.close();
            }
            // Cancelling waits for the download to end; the dialog stays until it has.
            QCOMPARE(status->text(), QString("Canceling download..."));
            QVERIFY(!cancel->isEnabled());
            checked = true;
        });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
        QVERIFY(checked);
        // Cancelling is neither success nor failure: there is no installer path, and no error that
        // a caller would show.
        QCOMPARE(dialog.installer_path(), std::nullopt);
        QCOMPARE(dialog.error(), std::nullopt);
        // Stricter than cleanup, which looks for partial files only: here nothing at all may
        // remain.
        QCOMPARE(files_under(downloads_->path()), QStringList{});
    }

    // Saves one picture of the offer and one of a half-done download for each pairing of theme and
    // language. The pictures are not compared with anything here.
    void pictures() {
        for (const QString theme : {"light", "dark"}) {
            apply_theme(*qApp, theme);
            for (const QString language : {"en-US", "zh-CN"}) {
                const QString suffix = "_" + theme + "_" + language;
                const update::UpdateInfo info{
                    NEWER, download_url(), "Faster review.\nNew piece sets.", sha256_of(archive_)};
                ModalDriver modals;
                modals.then([&](QWidget* offer) {
                    test::save_screenshot(offer, "update_offer" + suffix);
                    // Closing the offer lets show_update_dialog return, so the download part can
                    // follow.
                    offer->close();
                });
                show_update_dialog(window_.get(), language, info, true);

                HttpResponse response = HttpResponse::json(archive_);
                const qsizetype cut = archive_.size() * 63 / 100;
                // The body stops after about 63 percent and stalls, which holds the bar still for
                // the picture. The expected value is computed, since rounding down twice can give
                // 62.
                response.pieces = {archive_.left(cut)};
                response.declared_length = archive_.size();
                response.end = HttpResponse::End::stall;
                server_->on(QStringLiteral("/setup.zip"), response);
                DownloadDialog dialog(window_.get(), language, info, downloads_->path());
                auto* bar = dialog.findChild<QProgressBar*>();
                QTimer::singleShot(0, &dialog, [&] {
                    QTRY_COMPARE_WITH_TIMEOUT(bar->value(), int(cut * 100 / archive_.size()),
                                              10000);
                    test::save_screenshot(&dialog, "update_download" + suffix);
                    // The stalled download would not end by itself; rejecting the dialog makes
                    // exec return.
                    dialog.reject();
                });
                dialog.exec();
            }
        }
        // The theme belongs to the whole application, so it is put back for whatever runs after
        // this.
        apply_theme(*qApp, "light");
    }
};

QTEST_MAIN(TestUpdatePrompts)
#include "test_update_prompts.moc"
