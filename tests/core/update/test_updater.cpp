/*
 * Checks the way from an update manifest to an unpacked installer: comparing versions, choosing
 * the offer for a platform, fetching manifests within limits of size and time, and downloading,
 * hashing and unpacking the archive. Local test servers play the manifest hosts and the download
 * host, and downloads use HTTPS with a certificate made once for the whole run. Each test function
 * and data row gets a fresh download folder in init(), and cleanup() then looks for unfinished
 * files in it. The last test runs the download through its worker thread.
 */
#include "core/update/update_workers.h"
#include "core/update/updater.h"
#include "support/environment.h"
#include "support/http_test_server.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <zip.h>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

using namespace tarnwick;
using namespace tarnwick::update;
using tarnwick::test::HttpResponse;
using tarnwick::test::HttpTestServer;

namespace {

const QString VERSION = QStringLiteral("2.1.0");
// The name carries the same version as VERSION. An archive without exactly this name at its top
// level counts as having no installer.
const QString INSTALLER = QStringLiteral("Tarnwick_Setup_2.1.0.exe");

// A ZIP archive made by libzip from (name, content) pairs.
QByteArray make_zip(const QList<QPair<QString, QByteArray>>& members) {
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("a.zip")));
    int error = 0;
    zip_t* archive = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, content] : members) {
        // libzip copies nothing until zip_close, so the buffers must outlive the archive.
        auto* copy = new QByteArray(content);
        zip_source_t* source = zip_source_buffer(archive, copy->constData(), copy->size(), 0);
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    QFile file(QString::fromLocal8Bit(path));
    file.open(QIODevice::ReadOnly);
    return file.readAll();
}

// Starts with the two letters that begin a Windows executable and then appends its own length
// again and again: "MZ", "MZ2", "MZ23". The result is the same on each call and can run a few
// bytes over the size asked for. The default of 300000 gives 300004, because the last steps add
// six digits at a time.
QByteArray installer_bytes(qsizetype size = 300000) {
    QByteArray bytes("MZ");
    while (bytes.size() < size) {
        bytes += QByteArray::number(bytes.size());
    }
    return bytes;
}

// Gives lower-case hex. One download test passes it in upper case to check that case does not
// matter.
QString sha256_of(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// `extra` is placed right before the closing brace, so it has to bring its own leading comma. The
// three values are filled in by a single arg() call, so a percent sign inside one of them is not
// taken for a place marker.
QByteArray manifest(const QString& latest, const QString& url, const QString& extra = {}) {
    return QStringLiteral("{\"latest\": \"%1\", \"url\": \"%2\", \"notes\": \"n\"%3}")
        .arg(latest, url, extra)
        .toUtf8();
}

QStringList leftovers(const QString& folder) {
    QStringList found;
    // Links to folders are not followed, so a .part file that lies behind a planted link is not
    // counted as a leftover.
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (path.endsWith(QStringLiteral(".part"))) {
            found.append(path);
        }
    }
    return found;
}

} // namespace

class TestUpdater : public QObject {
    Q_OBJECT

    std::optional<test::TestCertificate> cert_;
    // Replaced before each test function and each data row, so an archive kept by one of them is
    // not found by the next.
    std::unique_ptr<QTemporaryDir> downloads_dir_;

    QString downloads() const { return downloads_dir_->path(); }
    // The folder in which the archive and the installer end up, somewhere below downloads().
    QString folder() const { return update_folder(downloads()); }

    // Runs a download against `response`, served over HTTPS, with the test's certificate.
    QString download_from(HttpTestServer& server, const HttpResponse& response,
                          const QString& sha256, QList<QPair<qint64, qint64>>* progress = nullptr,
                          const CancelCheck& cancel = {}) {
        server.on(QStringLiteral("/setup.zip"), response);
        // The test server's certificate is passed as an extra one to accept. Without it the
        // connection fails, as download_does_not_trust_unknown_certificates() shows.
        return download_update(server.url(QStringLiteral("/setup.zip")).toString(), VERSION, sha256,
                               [progress](qint64 done, qint64 total) {
                                   if (progress) {
                                       progress->append({done, total});
                                   }
                               },
                               cancel, downloads(), {cert_->certificate});
    }

    QString download_error(HttpTestServer& server, const HttpResponse& response,
                           const QString& sha256) {
        try {
            download_from(server, response, sha256);
        } catch (const UpdateDownloadError& error) {
            return error.failure().detail;
        }
        // Returned when the download succeeds, so that a comparison with the expected error fails
        // and prints a readable value.
        return QStringLiteral("<no error>");
    }

private slots:
    void initTestCase() {
        // Registers the type so that a signal can carry it in a queued call from the worker's
        // thread.
        qRegisterMetaType<std::optional<UpdateInfo>>();
        cert_ = test::make_test_certificate();
        QVERIFY2(cert_, "openssl could not make a test certificate");
    }

    void init() { downloads_dir_ = std::make_unique<QTemporaryDir>(); }

    void cleanup() {
        // Holds after success, failure and cancellation alike: no partly written file may stay
        // behind.
        QVERIFY2(leftovers(downloads()).isEmpty(), qPrintable(leftovers(downloads()).join(", ")));
    }

    void versions_compare_data() {
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("current");
        QTest::addColumn<bool>("newer");
        // Parts are compared as numbers; compared as text, "10" would sort before "9".
        QTest::newRow("two-digit patch") << "2.0.10"
                                         << "2.0.9" << true;
        // Missing parts count as zero, so 2.1 and 2.1.0 are equal and neither is newer.
        QTest::newRow("shorter equal") << "2.1"
                                       << "2.1.0" << false;
        QTest::newRow("leading letter") << "v2.1"
                                        << "2.0.5" << true;
        QTest::newRow("same") << "2.0.5"
                              << "2.0.5" << false;
        QTest::newRow("older") << "2.0.4"
                               << "2.0.5" << false;
        QTest::newRow("suffix dropped") << "2.0.6-beta"
                                        << "2.0.5" << true;
        QTest::newRow("suffix equal") << "2.0.5rc1"
                                      << "2.0.51" << false;
        // An empty version reads as 0 and is therefore equal to "0", not newer.
        QTest::newRow("empty") << ""
                               << "0" << false;
        QTest::newRow("longer newer") << "2.0.5.1"
                                      << "2.0.5" << true;
        QTest::newRow("spaces") << " 3.0 "
                                << "2.9.9" << true;
    }
    void versions_compare() {
        QFETCH(QString, candidate);
        QFETCH(QString, current);
        QTEST(is_newer(candidate, current), "newer");
    }

    void versions_parse() {
        QCOMPARE(parse_version(QString()), QList<int>{0});
        // The leading v is dropped, "x" has no digits and counts as 0 but keeps its place, and
        // "10b" is cut to 10.
        QCOMPARE(parse_version(QStringLiteral("v2.x.10b")), (QList<int>{2, 0, 10}));
    }

    void platform_keys_data() {
        QTest::addColumn<QString>("system");
        QTest::addColumn<QString>("machine");
        QTest::addColumn<QString>("key");
        QTest::newRow("windows") << "windows"
                                 << "x86_64"
                                 << "windows-x86_64";
        QTest::newRow("windows arm") << "windows"
                                     << "ARM64"
                                     << "windows-arm64";
        QTest::newRow("mac arm") << "macos"
                                 << "arm64"
                                 << "macos-arm64";
        // "aarch64" and "ARM64" are two spellings of one machine, and both end up as arm64 in the
        // key.
        QTest::newRow("linux aarch64") << "linux"
                                       << "aarch64"
                                       << "linux-arm64";
        // A system and a machine that are not known both fall back, which gives the Linux x86_64
        // key.
        QTest::newRow("other system") << "freebsd"
                                      << "i386"
                                      << "linux-x86_64";
    }
    void platform_keys() {
        QFETCH(QString, system);
        QFETCH(QString, machine);
        QTEST(platform_key(system, machine), "key");
    }

    void manifest_offers_data() {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("sha256");
        const QByteArray plain = manifest("2.1.0", "https://x/win.zip");
        // The plain url field is for Windows alone, on either machine type. The macOS and Linux
        // rows below get no offer from the same manifest.
        QTest::newRow("url on windows") << plain << "windows-x86_64"
                                        << "https://x/win.zip"
                                        << "";
        QTest::newRow("url on windows arm") << plain << "windows-arm64"
                                            << "https://x/win.zip"
                                            << "";
        QTest::newRow("url not on mac") << plain << "macos-arm64"
                                        << ""
                                        << "";
        QTest::newRow("url not on linux") << plain << "linux-x86_64"
                                          << ""
                                          << "";
        // The Linux entry has blanks around its address, which must be trimmed, and has its own
        // checksum under sha256s. The Windows entry is empty, so both the address and the checksum
        // fall back to the plain fields, with "AB" turned into "ab".
        const QByteArray both =
            manifest("2.1.0", "https://x/win.zip",
                     ", \"sha256\": \"AB\", \"urls\": {\"linux-x86_64\": \" https://x/l.zip \", "
                     "\"windows-x86_64\": \"\"}, \"sha256s\": {\"linux-x86_64\": \"cd\"}");
        QTest::newRow("urls entry") << both << "linux-x86_64"
                                    << "https://x/l.zip"
                                    << "cd";
        QTest::newRow("empty entry falls back") << both << "windows-x86_64"
                                                << "https://x/win.zip"
                                                << "ab";
        QTest::newRow("not newer") << manifest("2.0.5", "https://x/w.zip") << "windows-x86_64"
                                   << ""
                                   << "";
        QTest::newRow("no latest")
            << QByteArray("{\"url\": \"https://x/w.zip\"}") << "windows-x86_64"
            << ""
            << "";
        // A number is accepted as the version: 3 is newer than the 2.0.5 used in
        // manifest_offers().
        QTest::newRow("numeric latest")
            << QByteArray("{\"latest\": 3, \"url\": \"https://x\"}") << "windows-x86_64"
            << "https://x"
            << "";
    }
    void manifest_offers() {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, key);
        QFETCH(QString, url);
        QFETCH(QString, sha256);
        // No offer at all is compared as empty texts, so a row with an empty url means that
        // nothing may be offered.
        const auto offer =
            manifest_offer(Manifest::parse(manifest.toStdString()), QStringLiteral("2.0.5"), key);
        QCOMPARE(offer ? offer->url : QString(), url);
        QCOMPARE(offer ? offer->sha256 : QString(), sha256);
    }

    void normal_check_takes_the_newest_and_keeps_the_earlier_on_ties() {
        HttpTestServer primary, mirror, other;
        primary.on("/version.json", HttpResponse::json(manifest("2.0.5", "https://p")));
        mirror.on("/version.json", HttpResponse::json(manifest("2.1.0", "https://m")));
        // The second mirror answers last but with the same version: the earlier one stays.
        HttpResponse late = HttpResponse::json(manifest("2.1.0", "https://o"));
        // Sends five bytes at once and the rest 300 ms later. The mirror named first in the list
        // wins the tie.
        late.pieces = {late.body.left(5), {late.body.mid(5), 300}};
        other.on("/version.json", late);
        const QStringList fallbacks = {mirror.url("/version.json").toString(),
                                       other.url("/version.json").toString()};
        auto info = check_for_update("2.0.5", true, false, "windows-x86_64",
                                     {primary.url("/version.json").toString()}, fallbacks);
        QVERIFY(info);
        // Compares the whole offer. "n" is the note that manifest() writes, and the checksum is
        // empty because the manifest has none.
        QCOMPARE(*info, (UpdateInfo{"2.1.0", "https://m", "n", ""}));
        QCOMPARE(primary.requests().first().headers.value("user-agent"),
                 QByteArray("Tarnwick/2.0.5"));

        // Now the last address in the list has the highest version, so being earlier must not win
        // against being newer.
        other.on("/version.json", HttpResponse::json(manifest("2.2", "https://o")));
        info = check_for_update("2.0.5", true, false, "windows-x86_64",
                                {primary.url("/version.json").toString()}, fallbacks);
        QCOMPARE(info->url, QStringLiteral("https://o"));
    }

    void quick_check_stops_at_an_answering_primary() {
        HttpTestServer primary, mirror;
        primary.on("/version.json", HttpResponse::json(manifest("2.0.5", "https://p")));
        mirror.on("/version.json", HttpResponse::json(manifest("9.0", "https://m")));
        const QStringList fallbacks = {mirror.url("/version.json").toString()};
        const QStringList primaries = {primary.url("/version.json").toString()};
        // The primary's manifest offers nothing newer, yet it counts as an answer. The mirror is
        // not asked, although it would offer 9.0.
        QVERIFY(!check_for_update("2.0.5", true, true, "windows-x86_64", primaries, fallbacks));
        QCOMPARE(mirror.request_count("/version.json"), 0);

        // An HTTP error is not an answer, so the quick check has to go on to the mirror.
        primary.on("/version.json", HttpResponse::text(500, "down"));
        const auto info =
            check_for_update("2.0.5", true, true, "windows-x86_64", primaries, fallbacks);
        QVERIFY(info);
        QCOMPARE(info->version, QStringLiteral("9.0"));
    }

    void unusable_manifests_are_skipped_data() {
        QTest::addColumn<HttpResponse>("response");
        QTest::newRow("not found") << HttpResponse::text(404, "{}");
        QTest::newRow("not json") << HttpResponse::json("latest: 3");
        QTest::newRow("array") << HttpResponse::json("[{\"latest\": \"3\"}]");
        // The byte ff cannot occur in UTF-8, so the text is refused although its JSON structure is
        // complete.
        QTest::newRow("not utf-8") << HttpResponse::json("{\"latest\": \"3\xff\"}");
    }
    void unusable_manifests_are_skipped() {
        QFETCH(HttpResponse, response);
        HttpTestServer server;
        server.on("/version.json", response);
        // The second address is a local port where no server is expected, which adds a failed
        // connection to each row.
        const QStringList urls = {server.url("/version.json").toString(),
                                  QStringLiteral("http://127.0.0.1:1/version.json")};
        QVERIFY(fetch_manifests(urls).empty());
        // The second argument makes the check strict. Without it, a check that gets no manifest
        // ends quietly with no offer; with it, UpdateCheckError is thrown.
        QVERIFY(!check_for_update("2.0.5", false, false, "windows-x86_64", urls, {}));
        try {
            check_for_update("2.0.5", true, true, "windows-x86_64", urls, {});
            QFAIL("a strict check without manifests must fail");
        } catch (const UpdateCheckError& error) {
            QCOMPARE(error.failure().detail, QStringLiteral("no manifest could be fetched"));
        }
    }

    void manifests_are_bounded_in_size_data() {
        QTest::addColumn<HttpResponse>("response");
        QTest::addColumn<bool>("usable");
        // Puts blanks right after the opening brace, so the JSON stays valid and the body has
        // exactly the wanted size. The size must not be smaller than the unpadded manifest.
        const auto padded = [](qsizetype size) {
            QByteArray body = manifest("2.1.0", "https://x/w.zip");
            body.insert(1, QByteArray(size - body.size(), ' '));
            return body;
        };
        QTest::newRow("exactly 1 MiB") << HttpResponse::json(padded(MAX_MANIFEST_BYTES)) << true;
        QTest::newRow("one byte over, with a length")
            << HttpResponse::json(padded(MAX_MANIFEST_BYTES + 1)) << false;
        // Nothing announces the size here, so the limit has to be applied to the bytes as they
        // arrive.
        HttpResponse unframed = HttpResponse::json(padded(8 * MAX_MANIFEST_BYTES));
        unframed.framing = HttpResponse::Framing::until_close;
        QTest::newRow("8 MiB without a length") << unframed << false;
        HttpResponse chunked = HttpResponse::json({});
        chunked.framing = HttpResponse::Framing::chunked;
        const QByteArray big = padded(3 * MAX_MANIFEST_BYTES);
        // Cuts the 3 MiB body into twelve pieces of 256 KiB. Each piece is below the limit, so the
        // sum has to be checked.
        for (qsizetype at = 0; at < big.size(); at += 256 * 1024) {
            chunked.pieces.append(big.mid(at, 256 * 1024));
        }
        QTest::newRow("3 MiB in chunks") << chunked << false;
        // Refused from the head: the rest is not waited for.
        HttpResponse claimed = HttpResponse::json("{");
        // Only one byte is sent and the connection then stalls, so the announced length is the one
        // thing that can end the request early.
        claimed.declared_length = 300 * 1000 * 1000;
        claimed.end = HttpResponse::End::stall;
        QTest::newRow("claims 300 MB") << claimed << false;
    }
    void manifests_are_bounded_in_size() {
        QFETCH(HttpResponse, response);
        QFETCH(bool, usable);
        HttpTestServer server;
        server.on("/version.json", response);
        QElapsedTimer clock;
        clock.start();
        QCOMPARE(fetch_manifests({server.url("/version.json").toString()}).size(),
                 std::size_t(usable ? 1 : 0));
        // An oversized manifest has to be refused for its size. A request that merely ran into its
        // time-out would also give no manifest, but would take too long to pass here.
        QVERIFY(clock.elapsed() < REQUEST_TIMEOUT.count());
    }

    void the_whole_check_has_one_deadline_data() {
        QTest::addColumn<bool>("quick");
        QTest::newRow("normal") << false;
        QTest::newRow("quick, primary then mirror") << true;
    }
    void the_whole_check_has_one_deadline() {
        QFETCH(bool, quick);
        // A byte a second keeps every read well inside any per-read time-out, for a minute.
        HttpResponse drip = HttpResponse::json({});
        drip.framing = HttpResponse::Framing::until_close;
        const QByteArray body = manifest("9.0", "https://x/w.zip");
        // Holds back the closing brace and sends it last, after the 60 blanks. The manifest would
        // be valid and would offer 9.0 if the check waited for about a minute, so only the
        // deadline can make it fail.
        drip.pieces.append(body.chopped(1));
        for (int i = 0; i < 60; ++i) {
            drip.pieces.append({" ", 1000});
        }
        drip.pieces.append({"}", 1000});
        HttpTestServer primary, mirror;
        primary.on("/version.json", drip);
        mirror.on("/version.json", drip);
        QElapsedTimer clock;
        clock.start();
        try {
            check_for_update("2.0.5", true, quick, "windows-x86_64",
                             {primary.url("/version.json").toString()},
                             {mirror.url("/version.json").toString()});
            QFAIL("a check whose every manifest drips must fail");
        } catch (const UpdateCheckError&) {
        }
        // The deadline is CHECK_DEADLINE; a generous margin for a loaded machine.
        QVERIFY2(clock.elapsed() < CHECK_DEADLINE.count() + 5000,
                 qPrintable(QString::number(clock.elapsed())));
        // In the quick case the slow primary must not use up the whole time: the mirror still has
        // to be asked before the deadline.
        QCOMPARE(mirror.request_count("/version.json"), 1);
    }

    void long_version_and_notes_fields_are_capped() {
        // The text is two characters over the limit: "3." and then MAX_VERSION_LENGTH ones. Such a
        // version is not shortened, and the whole offer is dropped.
        const QString long_version = QStringLiteral("3.") + QString(MAX_VERSION_LENGTH, '1');
        QVERIFY(!manifest_offer(Manifest::parse(manifest(long_version, "https://x").toStdString()),
                                "2.0.5", "windows-x86_64"));
        Manifest notes = Manifest::parse(manifest("3.0", "https://x").toStdString());
        // Overlong notes do not cost the offer; they are cut to MAX_NOTES_LENGTH.
        notes["notes"] = std::string(100000, 'n');
        const auto offer = manifest_offer(notes, "2.0.5", "windows-x86_64");
        QVERIFY(offer);
        QCOMPARE(offer->notes.size(), MAX_NOTES_LENGTH);
    }

    void check_worker_reports_offer_and_failure() {
        HttpTestServer server;
        // The entry is stored under the key of the machine that runs the test, so there is an
        // offer on any platform. The plain address differs, which shows that the entry was used.
        server.on("/version.json", HttpResponse::json(manifest("99.0", "https://w",
                                                               ", \"urls\": {\"" + platform_key() +
                                                                   "\": \"https://any\"}")));
        UpdateCheckWorker worker(true, {server.url("/version.json").toString()}, {});
        // Queued to this thread, as the window receives it.
        std::optional<UpdateInfo> received;
        connect(&worker, &UpdateCheckWorker::checked, this,
                [&received](std::optional<UpdateInfo> info) { received = info; });
        worker.start();
        // Runs the event loop while it waits; the queued call that fills `received` could not
        // arrive otherwise.
        QTRY_VERIFY_WITH_TIMEOUT(received.has_value(), 20000);
        QCOMPARE(received->url, QStringLiteral("https://any"));
        // The thread has to end before the worker goes out of scope.
        QVERIFY(worker.wait(5000));

        UpdateCheckWorker failing(false, {"http://127.0.0.1:1/version.json"}, {});
        QSignalSpy failed(&failing, &UpdateCheckWorker::failed);
        failing.start();
        QVERIFY(failed.wait(20000));
        QVERIFY(failing.wait(5000));
    }

    // The same archive is sent in three ways. Only the first tells its length ahead, and the other
    // two have to be reported with a total of 0.
    void download_unpacks_and_verifies_the_installer_data() {
        QTest::addColumn<int>("framing");
        QTest::addColumn<bool>("announces_length");
        QTest::newRow("content length") << int(HttpResponse::Framing::content_length) << true;
        QTest::newRow("no content length") << int(HttpResponse::Framing::until_close) << false;
        QTest::newRow("chunked") << int(HttpResponse::Framing::chunked) << false;
    }
    void download_unpacks_and_verifies_the_installer() {
        QFETCH(int, framing);
        QFETCH(bool, announces_length);
        HttpTestServer server(cert_);
        const QByteArray installer = installer_bytes();
        // Random-looking content keeps the archive near the installer's size.
        const QByteArray archive = make_zip({{"readme.txt", "hi"}, {INSTALLER, installer}});
        HttpResponse response;
        response.framing = HttpResponse::Framing(framing);
        // Sends the archive in pieces of up to 40000 bytes, so the download has to join several of
        // them.
        for (qsizetype at = 0; at < archive.size(); at += 40000) {
            response.pieces.append(archive.mid(at, 40000));
        }
        QList<QPair<qint64, qint64>> progress;
        const QString path =
            download_from(server, response, sha256_of(archive).toUpper(), &progress);
        QCOMPARE(path, QDir(folder()).filePath(INSTALLER));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), installer);
        QVERIFY2(QFile::exists(path + ".zip"), "the finished archive is kept");

        const qint64 total = announces_length ? archive.size() : 0;
        // The first report comes with nothing received yet, before any data.
        QCOMPARE(progress.first(), (QPair<qint64, qint64>{0, total}));
        QCOMPARE(progress.last(), (QPair<qint64, qint64>{archive.size(), total}));
        // Each report must be higher than the one before, by no more than one chunk. Repeated or
        // falling values are thus ruled out too.
        for (qsizetype i = 1; i < progress.size(); ++i) {
            QVERIFY(progress[i].first > progress[i - 1].first);
            QVERIFY(progress[i].first - progress[i - 1].first <= DOWNLOAD_CHUNK_SIZE);
        }
        // The header has 2.0.5 although 2.1.0 is being downloaded, so it does not come from the
        // version argument.
        QCOMPARE(server.requests().first().headers.value("user-agent"),
                 QByteArray("Tarnwick/2.0.5"));
    }

    void download_follows_https_redirects_only() {
        HttpTestServer server(cert_);
        const QByteArray archive = make_zip({{INSTALLER, installer_bytes(100)}});
        server.on("/final.zip", HttpResponse::json(archive));
        const QString path = download_from(server, HttpResponse::redirect(server.url("/final.zip")),
                                           sha256_of(archive));
        QVERIFY(QFile::exists(path));

        // Made without a certificate, so this server speaks plain HTTP.
        HttpTestServer plain;
        plain.on("/final.zip", HttpResponse::json(archive));
        QCOMPARE(download_error(server, HttpResponse::redirect(plain.url("/final.zip")),
                                sha256_of(archive)),
                 QStringLiteral("download redirected away from HTTPS"));
        // The redirect must be refused before a request goes out, not after the answer has come.
        QCOMPARE(plain.request_count("/final.zip"), 0);
    }

    void a_redirect_loop_says_so() {
        HttpTestServer server(cert_);
        try {
            // The address redirects to itself. The checksum only needs the right form, because no
            // archive ever arrives to be compared with it.
            download_from(server, HttpResponse::redirect(server.url("/setup.zip")),
                          QString(64, 'a'));
            QFAIL("a redirect loop must fail");
        } catch (const UpdateDownloadError& error) {
            QCOMPARE(error.failure().detail, QStringLiteral("too many redirects"));
            QCOMPARE(error.failure().message("en-US"), QStringLiteral("too many redirects"));
            QCOMPARE(error.failure().message("zh-CN"), QStringLiteral("重定向次数过多"));
        }
        // The first request is not a redirect, so the server sees one request more than the number
        // of redirects followed.
        QCOMPARE(server.request_count("/setup.zip"), MAX_REDIRECTS + 1);
    }

#ifdef Q_OS_UNIX
    void a_missing_tmpdir_falls_back_to_the_system_folder() {
        const QByteArray kept = qgetenv("TMPDIR");
        // qgetenv() gives an empty value both for a variable that is empty and for one that is not
        // set. This flag tells them apart when the old state is put back.
        const bool had = qEnvironmentVariableIsSet("TMPDIR");
        qputenv("TMPDIR", "/no/such/folder/anywhere");
        const QString folder = update_folder();
        const QString temporary = temporary_folder();
        // Put back before the comparisons: a failed QCOMPARE leaves the function at once, and
        // later tests would then run with the wrong folder.
        if (had) {
            qputenv("TMPDIR", kept);
        } else {
            qunsetenv("TMPDIR");
        }
        QCOMPARE(temporary, QStringLiteral("/tmp"));
        // The user's id is part of the name, so two users who share /tmp get different folders.
        QCOMPARE(folder, QStringLiteral("/tmp/Tarnwick-%1/updates").arg(::geteuid()));
    }
#endif

    void download_failures_data() {
        QTest::addColumn<HttpResponse>("response");
        QTest::addColumn<QString>("digest"); // "" means the archive's own
        QTest::addColumn<QString>("error");
        const QByteArray good = make_zip({{INSTALLER, installer_bytes(5000)}});

        // Announces ten bytes more than are sent, so the body ends early.
        HttpResponse short_body = HttpResponse::json(good);
        short_body.declared_length = good.size() + 10;
        QTest::newRow("fewer bytes than declared") << short_body << ""
                                                   << "download size does not match";
        // The body is small and only the announced length is over the limit, so the refusal has to
        // come from the header.
        HttpResponse huge = HttpResponse::json(good);
        huge.declared_length = MAX_UPDATE_SIZE + 1;
        QTest::newRow("declared above the cap") << huge << ""
                                                << "update archive size is invalid";
        QTest::newRow("checksum differs")
            << HttpResponse::json(good) << QString(64, 'a') << "update checksum does not match";
        // A matching file name inside a sub-folder is not enough; the installer has to lie at the
        // top of the archive.
        QTest::newRow("in a sub-folder")
            << HttpResponse::json(make_zip({{"setup/" + INSTALLER, installer_bytes(100)}})) << ""
            << "installer is missing from the update archive";
        QTest::newRow("other version")
            << HttpResponse::json(make_zip({{"Tarnwick_Setup_2.0.9.exe", installer_bytes(100)}}))
            << ""
            << "installer is missing from the update archive";
        // libzip refuses duplicate names, so the second one is renamed in the raw bytes.
        QByteArray twice = make_zip(
            {{INSTALLER, installer_bytes(100)}, {"Tarnwick_Setup_2.1.0.exX", installer_bytes(90)}});
        twice.replace("Tarnwick_Setup_2.1.0.exX", INSTALLER.toLatin1());
        QTest::newRow("installer twice") << HttpResponse::json(twice) << ""
                                         << "installer is missing from the update archive";
        // The name and the checksum are right, but the content does not start with "MZ".
        QTest::newRow("no executable signature")
            << HttpResponse::json(make_zip({{INSTALLER, "PK not an exe"}})) << ""
            << "installer file is invalid";
        QTest::newRow("not found") << HttpResponse::text(404, "gone") << ""
                                   << "HTTP error 404 from the update server";
    }
    void download_failures() {
        QFETCH(HttpResponse, response);
        QFETCH(QString, digest);
        QFETCH(QString, error);
        HttpTestServer server(cert_);
        // Without a digest of its own, a row uses the real hash of what the server sends. The
        // checksum then passes, and the failure has to come from the check that the row is about.
        const QString sha256 = digest.isEmpty() ? sha256_of(response.body) : digest;
        QCOMPARE(download_error(server, response, sha256), error);
        // After a success the archive stays in the folder, so its absence here shows that it was
        // removed or never got its final name.
        if (error == QStringLiteral("update checksum does not match")) {
            QVERIFY2(!QFile::exists(QDir(folder()).filePath(INSTALLER + ".zip")),
                     "an archive that fails its checksum is not kept");
        }
    }

    void download_rejects_bad_requests_before_fetching_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("version");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<QString>("error");
        const QString digest(64, 'a');
        // The version is read more strictly here than in is_newer(), which accepts 2.0.6-beta and
        // ignores the suffix.
        QTest::newRow("suffix") << "https://x/a.zip"
                                << "2.0.6-beta" << digest << "invalid version";
        QTest::newRow("double dot") << "https://x/a.zip"
                                    << "2..1" << digest << "invalid version";
        QTest::newRow("plain http") << "http://x/a.zip"
                                    << "2.1.0" << digest << "update URL must use HTTPS";
        // The scheme is right but the host is empty, which gives the same error as plain HTTP.
        QTest::newRow("no host") << "https:///a.zip"
                                 << "2.1.0" << digest << "update URL must use HTTPS";
        QTest::newRow("no checksum") << "https://x/a.zip"
                                     << "2.1.0"
                                     << ""
                                     << "update checksum is missing";
        QTest::newRow("short checksum") << "https://x/a.zip"
                                        << "2.1.0"
                                        << "abc"
                                        << "update checksum is missing";
    }
    void download_rejects_bad_requests_before_fetching() {
        QFETCH(QString, url);
        QFETCH(QString, version);
        QFETCH(QString, digest);
        try {
            // The error texts expected here are about the arguments, so they have to come before
            // any attempt to reach the host "x".
            download_update(url, version, digest, {}, {}, downloads());
            QFAIL("expected a failure");
        } catch (const UpdateDownloadError& error) {
            QTEST(error.failure().detail, "error");
        }
    }

    void download_does_not_trust_unknown_certificates() {
        HttpTestServer server(cert_);
        server.on("/setup.zip", HttpResponse::json("x"));
        try {
            // The list of extra certificates is left out, so the server's own certificate is
            // unknown to the client.
            download_update(server.url("/setup.zip").toString(), VERSION, QString(64, 'a'), {}, {},
                            downloads());
            QFAIL("a self-signed server must not be trusted");
        } catch (const UpdateDownloadError& error) {
            // Checks only that there is some text, not how it is worded.
            QVERIFY(!error.failure().detail.isEmpty());
        }
    }

    void download_cancels_data() {
        QTest::addColumn<QString>("stage");
        QTest::newRow("before start") << "before";
        QTest::newRow("while downloading") << "download";
        QTest::newRow("while unpacking") << "unpack";
    }
    void download_cancels() {
        QFETCH(QString, stage);
        HttpTestServer server(cert_);
        const QByteArray archive = make_zip({{INSTALLER, installer_bytes(400000)}});
        HttpResponse response = HttpResponse::json(archive);
        if (stage == QStringLiteral("download")) {
            // Sends 1000 bytes but announces the full length, so the download is left waiting for
            // the rest.
            response.pieces = {archive.left(1000)};
            response.declared_length = archive.size();
            response.end =
                HttpResponse::End::stall; // the rest never comes; only cancelling ends the wait
        }
        const QString archive_path = QDir(folder()).filePath(INSTALLER + ".zip");
        // The cancel function below takes this file as the sign that the download is finished, so
        // it must not exist beforehand.
        QFile::remove(archive_path);
        bool saw_progress = false;
        int unpack_polls = 0;
        const CancelCheck cancel = [&] {
            if (stage == QStringLiteral("before")) {
                return true;
            }
            if (stage == QStringLiteral("download")) {
                return saw_progress;
            }
            // Let unpacking start, then cancel between its chunks.
            return QFile::exists(archive_path) && ++unpack_polls > 2;
        };
        QList<QPair<qint64, qint64>> progress;
        server.on("/setup.zip", response);
        try {
            download_update(server.url("/setup.zip").toString(), VERSION, sha256_of(archive),
                            [&](qint64 done, qint64) { saw_progress = done > 0; }, cancel,
                            downloads(), {cert_->certificate});
            QFAIL("expected a cancellation");
        } catch (const UpdateDownloadCancelledError&) {
        }
        QVERIFY(!QFile::exists(QDir(folder()).filePath(INSTALLER)));
        // Cancelled before the start, the download must not even send its request. In the other
        // two stages it sends exactly one.
        QCOMPARE(server.request_count("/setup.zip"), stage == QStringLiteral("before") ? 0 : 1);
    }

#ifdef Q_OS_UNIX
    void the_update_folder_is_the_users_alone_data() {
        QTest::addColumn<QString>("planted");
        QTest::addColumn<QString>("error");
        QTest::newRow("nothing there") << ""
                                       << "";
        // A folder of the user's own that others could write to is not an error: its mode is
        // corrected, as the check for 0700 below shows.
        QTest::newRow("an open folder of our own") << "open folder"
                                                   << "";
        QTest::newRow("a link to elsewhere") << "link"
                                             << "update folder is not a private folder";
        QTest::newRow("a file") << "file"
                                << "update folder is not a private folder";
        QTest::newRow("another user's folder") << "foreign folder"
                                               << "update folder belongs to another user";
    }
    void the_update_folder_is_the_users_alone() {
        QFETCH(QString, planted);
        QFETCH(QString, error);
        // The folder above "updates". It carries the user's id in its name, and it is what gets
        // replaced or opened up in these rows.
        const QString own = QFileInfo(folder()).absolutePath();
        QCOMPARE(QFileInfo(own).fileName(), QStringLiteral("Tarnwick-%1").arg(::geteuid()));
        QTemporaryDir elsewhere;
        if (planted == QLatin1String("open folder") || planted == QLatin1String("foreign folder")) {
            QVERIFY(QDir().mkpath(own));
            // Set explicitly, because the mode given by mkpath() is narrowed by the process's
            // umask.
            QVERIFY(::chmod(QFile::encodeName(own).constData(), 0777) == 0);
        } else if (planted == QLatin1String("link")) {
            // What lies behind the link, even under our file names, is left alone.
            QVERIFY(QDir(elsewhere.path()).mkpath(QStringLiteral("updates")));
            // Has the name of an unfinished download, so a clean-up that followed the link would
            // delete or overwrite it.
            QFile kept(
                QDir(elsewhere.path())
                    .filePath(QStringLiteral("updates/") + INSTALLER + QStringLiteral(".part")));
            QVERIFY(kept.open(QIODevice::WriteOnly) && kept.write("kept") == 4);
            QVERIFY(QFile::link(elsewhere.path(), own));
        } else if (planted == QLatin1String("file")) {
            QFile file(own);
            QVERIFY(file.open(QIODevice::WriteOnly));
        }
        // Giving a folder away needs special rights, so this row is skipped for an ordinary user.
        // The other rows do not reach chown().
        if (planted == QLatin1String("foreign folder") &&
            ::chown(QFile::encodeName(own).constData(), 65534, 65534) != 0) {
            QSKIP("only root can give a folder to another user");
        }
        HttpTestServer server(cert_);
        const QByteArray archive = make_zip({{INSTALLER, installer_bytes(1000)}});
        if (error.isEmpty()) {
            const QString path =
                download_from(server, HttpResponse::json(archive), sha256_of(archive));
            for (const QString& dir : {own, folder()}) {
                // Looks at the entry itself and not at the target of a link, so a link in place of
                // the folder would not pass.
                struct stat info {};
                QVERIFY(::lstat(QFile::encodeName(dir).constData(), &info) == 0);
                // The mask keeps the set-id and sticky bits as well, so they have to be clear too.
                QCOMPARE(info.st_mode & 07777, mode_t(0700));
                QCOMPARE(info.st_uid, ::geteuid());
            }
            QVERIFY(test::owner_only(path));
        } else {
            QCOMPARE(download_error(server, HttpResponse::json(archive), sha256_of(archive)),
                     error);
            // The folder is checked before the network is used.
            QCOMPARE(server.request_count("/setup.zip"), 0);
            QStringList behind;
            QDirIterator it(elsewhere.path(), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                behind.append(QDir(elsewhere.path()).relativeFilePath(it.next()));
            }
            // For the link, the planted file must still be there and nothing may have been added.
            // In the other failing rows this folder stays empty.
            QCOMPARE(behind, planted == QLatin1String("link")
                                 ? QStringList{QStringLiteral("updates/") + INSTALLER + ".part"}
                                 : QStringList{});
        }
    }

    void links_planted_in_the_folder_are_not_followed() {
        HttpTestServer server(cert_);
        const QByteArray installer = installer_bytes(5000);
        const QByteArray archive = make_zip({{INSTALLER, installer}});
        // The first download creates the folder, so that the links can be put inside it.
        download_from(server, HttpResponse::json(archive), sha256_of(archive));
        QTemporaryDir elsewhere;
        const QString victim = QDir(elsewhere.path()).filePath("victim");
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("untouched");
        file.close();
        // These are the working names of the archive and of the installer. Writing through either
        // link would change the victim file.
        for (const QString& name : {INSTALLER + ".zip.part", INSTALLER + ".part"}) {
            QVERIFY(QFile::link(victim, QDir(folder()).filePath(name)));
        }
        const QString path = download_from(server, HttpResponse::json(archive), sha256_of(archive));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("untouched"));
        QFile unpacked(path);
        QVERIFY(unpacked.open(QIODevice::ReadOnly));
        QCOMPARE(unpacked.readAll(), installer);
    }

    void what_is_unpacked_is_what_was_hashed() {
        HttpTestServer server(cert_);
        const QByteArray installer = installer_bytes(200000);
        const QByteArray archive = make_zip({{INSTALLER, installer}});
        // Starts with "MZ" and has the right member name, so it would pass the installer checks.
        // Only the hash and the content tell it apart.
        const QByteArray forged = make_zip({{INSTALLER, "MZ forged installer"}});
        // Once the last chunk is in, another program swaps the file under its name.
        const QString part = QDir(folder()).filePath(INSTALLER + ".zip.part");
        bool swapped = false;
        server.on(QStringLiteral("/setup.zip"), HttpResponse::json(archive));
        const QString path = download_update(
            server.url(QStringLiteral("/setup.zip")).toString(), VERSION, sha256_of(archive),
            [&](qint64 done, qint64) {
                // The last report comes when the whole archive has arrived but download_update()
                // has not yet returned. The old file is removed and a new one made under the same
                // name, while on Unix a handle opened earlier still refers to the old content.
                if (done == archive.size() && !swapped) {
                    QFile::remove(part);
                    QFile file(part);
                    swapped = file.open(QIODevice::WriteOnly) && file.write(forged) > 0;
                }
            },
            {}, downloads(), {cert_->certificate});
        // Proves that the swap really took place; without it the test would pass without checking
        // anything.
        QVERIFY(swapped);
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), installer);
    }
#endif

    void download_worker_reports_path_error_and_cancel() {
        HttpTestServer server(cert_);
        const QByteArray archive = make_zip({{INSTALLER, installer_bytes(200000)}});
        server.on("/ok.zip", HttpResponse::json(archive));
        UpdateDownloadWorker worker(server.url("/ok.zip").toString(), VERSION, sha256_of(archive),
                                    downloads(), {cert_->certificate});
        QSignalSpy progress(&worker, &UpdateDownloadWorker::progress);
        worker.start();
        QVERIFY(worker.wait(30000));
        QCOMPARE(worker.installer_path(), QDir(folder()).filePath(INSTALLER));
        QVERIFY(!worker.error());
        // Runs the event loop, so that reports still on their way from the worker's thread can
        // arrive. There are at least two, the one at 0 and the final one.
        QTRY_VERIFY(progress.size() >= 2);
        QCOMPARE(progress.last().at(0).toLongLong(), qint64(archive.size()));

        UpdateDownloadWorker failing(server.url("/ok.zip").toString(), VERSION, QString(64, 'b'),
                                     downloads(), {cert_->certificate});
        failing.start();
        QVERIFY(failing.wait(30000));
        // The result is read only after wait(), when the worker's thread no longer changes it.
        QCOMPARE(failing.error(), QStringLiteral("update checksum does not match"));
        QVERIFY(!failing.installer_path());

        HttpResponse stalled = HttpResponse::json(archive.left(100));
        stalled.declared_length = archive.size();
        stalled.end = HttpResponse::End::stall;
        server.on("/stall.zip", stalled);
        UpdateDownloadWorker cancelled(server.url("/stall.zip").toString(), VERSION,
                                       sha256_of(archive), downloads(), {cert_->certificate});
        QSignalSpy started(&cancelled, &UpdateDownloadWorker::progress);
        cancelled.start();
        // The first report shows that the download is under way, so the interruption below reaches
        // a running transfer.
        QVERIFY(started.wait(20000));
        // The worker is cancelled through QThread's own interruption flag, which its download has
        // to look at while it waits for data.
        cancelled.requestInterruption();
        QVERIFY(cancelled.wait(20000));
        QVERIFY(!cancelled.installer_path());
        // A cancelled download is not a failure: it leaves neither a path nor an error.
        QVERIFY(!cancelled.error());
    }
};

QTEST_GUILESS_MAIN(TestUpdater)
#include "test_updater.moc"
