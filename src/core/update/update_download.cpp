/*
 * Fetches a zip archive over HTTPS, checks it against an expected SHA-256 digest and unpacks one
 * installer from it. download_update checks its arguments and prepares the folder, then
 * fetch_and_unpack does the work: Download streams into a .part file while hashing, the archive
 * gets its final name, and libzip reads it through the same open QFile. Failures travel as
 * exceptions, and one from that work is held back until the .part files are removed. A cancel is
 * noticed by polling the caller's check, which is why Download waits in an event loop that a timer
 * interrupts.
 */
#include "app/identity.h"
#include "core/update/updater.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QTimer>
#include <QUrl>
#include <filesystem>
#include <memory>
#include <zip.h>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnwick::update {

namespace {

// How often a stalled transfer still looks at the cancel flag.
constexpr std::chrono::milliseconds CANCEL_POLL{50};

// Applied to the first address and again to each redirect target, so no hop can leave HTTPS.
bool is_https_with_host(const QUrl& url) {
    return url.isValid() && url.scheme() == QStringLiteral("https") && !url.host().isEmpty();
}

void check_cancel(const CancelCheck& should_cancel) {
    if (should_cancel && should_cancel()) {
        throw UpdateDownloadCancelledError();
    }
}

void report(const ProgressCallback& progress, qint64 done, qint64 total) {
    if (progress) {
        progress(done, total);
    }
}

// Does not return: callers rely on the throw to leave their own function, so no code after a call
// handles the failed case.
void fail(const QString& message) {
    throw UpdateDownloadError(message);
}

// Replaces `target` if it exists, as the finished files of an earlier attempt may.
void move_over(const QString& from, const QString& target) {
    // This rename replaces an existing target, which QFile::rename would refuse to do.
    std::error_code error;
    std::filesystem::rename(from.toStdString(), target.toStdString(), error);
    if (error) {
        fail(QString::fromStdString(error.message()));
    }
}

// A folder only this user can enter: made 0700, and refused when something else stands
// at its name (a link, a file) or another user owns it. The update folder sits in the
// shared temporary directory, where anyone may have made that name first.
void make_private_folder(const QString& path) {
#ifdef Q_OS_UNIX
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is not a failure yet: an earlier attempt may have left the folder, and the checks
    // below decide whether it can be used.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST) {
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    struct stat info {};
    // lstat looks at the name itself, so a link to a folder does not count as a folder in the next
    // test.
    if (::lstat(native.constData(), &info) != 0) {
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
    if (!S_ISDIR(info.st_mode)) {
        fail(QStringLiteral("update folder is not a private folder"));
    }
    if (info.st_uid != ::geteuid()) {
        fail(QStringLiteral("update folder belongs to another user"));
    }
    // Narrows a folder of the user's own that others may enter: 0755 & 077 leaves 055, so chmod
    // runs, while 0700 leaves 0 and needs nothing.
    if ((info.st_mode & 077) != 0 && ::chmod(native.constData(), 0700) != 0) {
        fail(QString::fromLocal8Bit(std::strerror(errno)));
    }
#else
    // The temporary directory is the user's own here.
    if (!QDir().mkpath(path)) {
        fail(QStringLiteral("cannot create the update folder"));
    }
#endif
}

// Opens a new, empty file at `path` for writing and reading. Whatever stood there goes
// first, and the file is created exclusively, so a link planted at the name is never
// followed.
void open_fresh(QFile& file, const QString& path, QFileDevice::Permissions permissions) {
    // The result is not needed: if something still stands at the name, NewOnly makes the open
    // below fail and report it.
    QFile::remove(path);
    file.setFileName(path);
    if (!file.open(QIODevice::ReadWrite | QIODevice::NewOnly, permissions)) {
        fail(file.errorString());
    }
}

// The names used by one update, side by side in one folder, so that finishing a file is a plain
// rename. The .part names hold data still being written; move_over gives each its final name after
// its checks have passed.
struct Paths {
    QString installer;
    QString archive;
    QString archive_part;
    QString installer_part;
};

// One transfer, driven by a local event loop on the calling thread. A quit of that loop is only a
// wake-up: the waiting code then looks at the reply again to see what changed. The two callbacks
// are kept as references and must outlive the object.
class Download {
public:
    Download(const QString& url, const QString& sha256, const ProgressCallback& progress,
             const CancelCheck& should_cancel, const QList<QSslCertificate>& extra_ca)
        : url_(url), sha256_(sha256), progress_(progress), should_cancel_(should_cancel),
          extra_ca_(extra_ca) {}

    // Streams the archive into `file` (open, empty) and checks its size and digest.
    void fetch_to(QFile& file) {
        QTimer poll;
        // Without the timer, exec() would return only on network events, and a silent server would
        // hold off a cancel until the transfer timeout.
        QObject::connect(&poll, &QTimer::timeout, &loop_, &QEventLoop::quit);
        poll.start(CANCEL_POLL);
        // Redirects are followed here, one request at a time, so that each hop is checked
        // and counted the same way whatever Qt's own redirect handling does with it.
        QUrl target(url_);
        int redirects = 0;
        while (true) {
            send(target);
            const std::optional<QUrl> next = wait_for_head();
            if (!next) {
                break;
            }
            if (!is_https_with_host(*next)) {
                fail(QStringLiteral("download redirected away from HTTPS"));
            }
            // Counted before the comparison, so exactly MAX_REDIRECTS hops are followed and the
            // next one fails.
            if (++redirects > MAX_REDIRECTS) {
                throw UpdateDownloadError(Failure{QStringLiteral("update_too_many_redirects"),
                                                  {},
                                                  QStringLiteral("too many redirects")});
            }
            target = *next;
        }
        // A total of 0 means that the length is unknown; the size comparisons below are then
        // skipped and the digest alone decides.
        const qint64 total = wait_for_headers();
        QCryptographicHash digest(QCryptographicHash::Sha256);
        qint64 count = 0;
        report(progress_, 0, total);
        while (true) {
            check_cancel(should_cancel_);
            // Buffered data is drained before isFinished is asked, because a finished reply can
            // still hold the last bytes of the body.
            if (reply_->bytesAvailable() > 0) {
                const QByteArray chunk = reply_->read(DOWNLOAD_CHUNK_SIZE);
                count += chunk.size();
                // Checked on the running count, since the server may declare no length; the chunk
                // that crosses the limit is not written.
                if (count > MAX_UPDATE_SIZE) {
                    fail(QStringLiteral("update archive is too large"));
                }
                if (file.write(chunk) != chunk.size()) {
                    fail(file.errorString());
                }
                digest.addData(chunk);
                report(progress_, count, total);
                continue;
            }
            if (reply_->isFinished()) {
                break;
            }
            loop_.exec();
        }
        if (reply_->error() != QNetworkReply::NoError) {
            // A body cut short by the server is a size mismatch, not a network riddle.
            if (total > 0 && count != total &&
                reply_->error() == QNetworkReply::RemoteHostClosedError) {
                fail(QStringLiteral("download size does not match"));
            }
            fail(network_error_text());
        }
        if (total > 0 && count != total) {
            fail(QStringLiteral("download size does not match"));
        }
        // Bytes still in Qt's buffer that cannot reach the disk, for example because it is full,
        // make the download fail here.
        if (!file.flush()) {
            fail(file.errorString());
        }
        // toHex gives lower-case digits, which is why download_update lowers the expected text
        // before passing it in.
        if (QString::fromLatin1(digest.result().toHex()) != sha256_) {
            fail(QStringLiteral("update checksum does not match"));
        }
    }

private:
    void send(const QUrl& url) {
        QNetworkRequest request{url};
        request.setHeader(QNetworkRequest::UserAgentHeader,
                          QStringLiteral("Tarnwick/") + QString::fromLatin1(APP_VERSION));
        // The counted bytes must be the archive's own, never a decompressed stream.
        request.setRawHeader("Accept-Encoding", "identity");
        // Aborts the reply when no data moves for this long; network_error_text gives that case
        // its own message.
        request.setTransferTimeout(int(DOWNLOAD_TIMEOUT.count()));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        if (!extra_ca_.isEmpty()) {
            QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
            // Added to the default authorities, not put in their place, and only for this
            // request's configuration.
            tls.addCaCertificates(extra_ca_);
            request.setSslConfiguration(tls);
        }
        if (reply_) {
            // Disconnected before the abort, so that the signals the abort raises no longer reach
            // loop_.
            reply_->disconnect();
            reply_->abort();
        }
        reply_.reset(network_.get(request));
        // Bounds what Qt holds in memory when the disk is slower than the network.
        reply_->setReadBufferSize(DOWNLOAD_CHUNK_SIZE * 4);
        QObject::connect(reply_.get(), &QNetworkReply::readyRead, &loop_, &QEventLoop::quit);
        QObject::connect(reply_.get(), &QNetworkReply::finished, &loop_, &QEventLoop::quit);
        QObject::connect(reply_.get(), &QNetworkReply::metaDataChanged, &loop_, &QEventLoop::quit);
    }

    // Waits for the answer's head: the address it redirects to, or nothing when it is the
    // archive's own answer.
    std::optional<QUrl> wait_for_head() {
        while (true) {
            check_cancel(should_cancel_);
            const QVariant status = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute);
            // A status below 200 is an interim answer, so the wait goes on. A reply that finished
            // without any status, as after a failed connection, ends it too.
            if (reply_->isFinished() || (status.isValid() && status.toInt() >= 200)) {
                break;
            }
            loop_.exec();
        }
        const int code = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QVariant location = reply_->attribute(QNetworkRequest::RedirectionTargetAttribute);
        if (code >= 300 && code < 400 && location.isValid()) {
            // The location may be relative, such as "/files/b.zip"; resolving it against the
            // current address fills in scheme and host.
            return reply_->url().resolved(location.toUrl());
        }
        return std::nullopt;
    }

    // Checks the archive's answer; returns the declared length (0 when absent).
    qint64 wait_for_headers() {
        const int code = reply_->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (code >= 400) {
            fail(QStringLiteral("HTTP error %1 from the update server").arg(code));
        }
        // With a head received, an error while the body came in is judged after reading it.
        if (code == 0 && reply_->error() != QNetworkReply::NoError) {
            fail(network_error_text());
        }
        if (!reply_->hasRawHeader("Content-Length")) {
            return 0;
        }
        bool ok = false;
        const qint64 length = reply_->rawHeader("Content-Length").trimmed().toLongLong(&ok);
        // A declared size over the limit fails here, before any of the body is read.
        if (!ok || length < 0 || length > MAX_UPDATE_SIZE) {
            fail(QStringLiteral("update archive size is invalid"));
        }
        return length;
    }

    QString network_error_text() const {
        // The transfer timer aborts the reply; say so rather than "Operation canceled".
        if (reply_->error() == QNetworkReply::OperationCanceledError) {
            return QStringLiteral("the update server stopped answering");
        }
        return reply_->errorString();
    }

    QString url_;
    QString sha256_;
    const ProgressCallback& progress_;
    const CancelCheck& should_cancel_;
    QList<QSslCertificate> extra_ca_;
    // Must stay declared before reply_: members are destroyed in reverse order, and the manager is
    // the parent of its replies. Destroyed first, it would delete the reply that reply_ still
    // owns, and the reply would be deleted twice.
    QNetworkAccessManager network_;
    QEventLoop loop_;
    std::unique_ptr<QNetworkReply> reply_;
};

// Discards rather than closes, because the archive is only read and there are no changes to write
// back.
struct ZipCloser {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
struct ZipFileCloser {
    void operator()(zip_file_t* file) const { zip_fclose(file); }
};

// libzip reads the archive through the very file that was written and hashed, never by
// opening its name again, so what is unpacked is what was checked.
struct DeviceSource {
    // Borrowed, not owned: the device and this struct must outlive the archive that reads through
    // them.
    QIODevice* device;
    qint64 size;
    // The last failure, which libzip collects with ZIP_SOURCE_ERROR after a command has answered
    // -1.
    zip_error_t error;
};

// The callback through which libzip drives the device, one command per call. A failing command
// stores its reason in the state and answers -1, so a new command must keep to both halves of
// that.
zip_int64_t read_device(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
    auto* source = static_cast<DeviceSource*>(state);
    QIODevice& device = *source->device;
    const auto io_error = [source] {
        zip_error_set(&source->error, ZIP_ER_READ, EIO);
        return zip_int64_t(-1);
    };
    switch (command) {
    case ZIP_SOURCE_OPEN:
        return device.seek(0) ? 0 : io_error();
    case ZIP_SOURCE_READ: {
        // Fewer bytes than asked for is a normal answer and 0 marks the end; only a negative count
        // is an error.
        const qint64 got = device.read(static_cast<char*>(data), qint64(length));
        return got < 0 ? io_error() : zip_int64_t(got);
    }
    case ZIP_SOURCE_CLOSE:
    // Nothing is released here, since the file and the state belong to unpack_installer.
    case ZIP_SOURCE_FREE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = zip_uint64_t(source->size);
        // Only the size is known, so only its bit is set; libzip ignores fields that are not
        // marked valid.
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&source->error, data, length);
    case ZIP_SOURCE_SEEK: {
        // Turns the seek request in `data` into a position from the start and rejects one outside
        // the file. The helper fills in the error itself, so the branch below only passes on -1.
        const zip_int64_t offset = zip_source_seek_compute_offset(
            zip_uint64_t(device.pos()), zip_uint64_t(source->size), data, length, &source->error);
        if (offset < 0) {
            return -1;
        }
        return device.seek(offset) ? 0 : io_error();
    }
    case ZIP_SOURCE_TELL:
        return zip_int64_t(device.pos());
    case ZIP_SOURCE_SUPPORTS:
        // No writing command is listed, which makes the source read-only for libzip; the -1 ends
        // the argument list.
        return zip_source_make_command_bitmap(
            ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR,
            ZIP_SOURCE_FREE, ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, -1);
    default:
        zip_error_set(&source->error, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
}

std::unique_ptr<zip_t, ZipCloser> open_archive(DeviceSource& state) {
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* source = zip_source_function_create(read_device, &state, &error);
    zip_t* archive = source ? zip_open_from_source(source, ZIP_RDONLY, &error) : nullptr;
    if (!archive) {
        // The archive takes over the source only when opening succeeds, so after a failure it must
        // be freed here.
        if (source) {
            zip_source_free(source);
        }
        // The message is copied before zip_error_fini releases it, and both happen before fail
        // throws.
        const QString text = QString::fromUtf8(zip_error_strerror(&error));
        zip_error_fini(&error);
        fail(text);
    }
    zip_error_fini(&error);
    return std::unique_ptr<zip_t, ZipCloser>(archive);
}

// Copies the one member called exactly `name` into `file`. On a failure it throws and leaves the
// partial output where it is, for remove_partials to clear.
void unpack_installer(QFile& archive_file, const QString& name, QFile& file,
                      const CancelCheck& should_cancel) {
    DeviceSource state{&archive_file, archive_file.size(), {}};
    zip_error_init(&state.error);
    // Declared before the archive and so destroyed after it, because libzip may still use the
    // state while the archive is being discarded.
    const std::unique_ptr<zip_error_t, decltype(&zip_error_fini)> error_guard(&state.error,
                                                                              &zip_error_fini);
    std::unique_ptr<zip_t, ZipCloser> archive = open_archive(state);
    const QByteArray wanted = name.toUtf8();
    zip_int64_t index = -1;
    // All entries are counted instead of stopping at the first hit: with two members of the same
    // name it would be unclear which is meant, so that is refused just like none. The full member
    // name is compared, so a copy in a subfolder does not count.
    int matches = 0;
    const zip_int64_t entries = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < entries; ++i) {
        const char* member = zip_get_name(archive.get(), i, ZIP_FL_ENC_GUESS);
        if (member && wanted == member) {
            index = i;
            ++matches;
        }
    }
    if (matches != 1) {
        fail(QStringLiteral("installer is missing from the update archive"));
    }
    zip_stat_t stat;
    zip_stat_init(&stat);
    if (zip_stat_index(archive.get(), index, 0, &stat) != 0 || !(stat.valid & ZIP_STAT_SIZE)) {
        fail(QString::fromUtf8(zip_strerror(archive.get())));
    }
    // Tests the declared size before anything is unpacked; the loop below tests the real count as
    // well, as the two may differ.
    if (stat.size > static_cast<zip_uint64_t>(MAX_UPDATE_SIZE)) {
        fail(QStringLiteral("installer is too large"));
    }
    // Declared after the archive, so it is closed first, while the archive still exists.
    std::unique_ptr<zip_file_t, ZipFileCloser> member(zip_fopen_index(archive.get(), index, 0));
    if (!member) {
        fail(QString::fromUtf8(zip_strerror(archive.get())));
    }
    QByteArray buffer(DOWNLOAD_CHUNK_SIZE, Qt::Uninitialized);
    QByteArray head;
    qint64 total = 0;
    while (true) {
        check_cancel(should_cancel);
        const zip_int64_t read = zip_fread(member.get(), buffer.data(), buffer.size());
        if (read < 0) {
            fail(QString::fromUtf8(zip_file_strerror(member.get())));
        }
        if (read == 0) {
            break;
        }
        total += read;
        if (total > MAX_UPDATE_SIZE) {
            fail(QStringLiteral("installer is too large"));
        }
        // Gathers the first two bytes however small the reads are: after a first read of 1 byte, 2
        // - 1 = 1 more is taken from the next.
        if (head.size() < 2) {
            head += buffer.left(std::min<qint64>(read, 2 - head.size()));
        }
        if (file.write(buffer.constData(), read) != read) {
            fail(file.errorString());
        }
    }
    if (static_cast<zip_uint64_t>(total) != stat.size) {
        fail(QStringLiteral("installer size does not match"));
    }
    if (!file.flush()) {
        fail(file.errorString());
    }
    // Windows programs begin with these two letters. A member shorter than two bytes fails here as
    // well, since head stays too short.
    if (head != "MZ") {
        fail(QStringLiteral("installer file is invalid"));
    }
}

// Leftovers of this attempt go; a failure to remove one is the download's failure. A link
// left at a name goes too, not what it points to.
std::optional<QString> remove_partials(const Paths& paths) {
    // Only the .part names are cleared; finished files stay. After a success both have been
    // renamed away, and a missing name is skipped.
    for (const QString& path : {paths.archive_part, paths.installer_part}) {
        QFile file(path);
        const QFileInfo info(path);
        // exists() follows links and is false for one whose target is gone, so isSymLink() is
        // asked too.
        if ((info.exists() || info.isSymLink()) && !file.remove()) {
            return file.errorString();
        }
    }
    return std::nullopt;
}

// Nothing is written or removed inside the folder until both of its levels are known to
// be the user's own, so a folder planted by someone else is left exactly as it was.
void prepare_folder(const Paths& paths) {
    const QString folder = QFileInfo(paths.installer).absolutePath();
    const QString own = QFileInfo(folder).absolutePath();
    if (!QDir().mkpath(QFileInfo(own).absolutePath())) {
        fail(QStringLiteral("cannot create the update folder"));
    }
    // The outer folder comes first, because mkdir makes a single level and the inner one needs its
    // parent.
    make_private_folder(own);
    make_private_folder(folder);
}

QString fetch_and_unpack(const QString& url, const QString& sha256, const Paths& paths,
                         const ProgressCallback& progress, const CancelCheck& should_cancel,
                         const QList<QSslCertificate>& extra_ca) {

    QFile archive;
    open_fresh(archive, paths.archive_part, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // Throws unless size and digest are right, so the rename below gives the final name to checked
    // data only.
    Download(url, sha256, progress, should_cancel, extra_ca).fetch_to(archive);
    // The open file keeps its bytes whatever later happens to the name.
    move_over(paths.archive_part, paths.archive);
    QFile installer;
    // The owner's execute permission lets Unix start the finished file as a program.
    open_fresh(installer, paths.installer_part,
               QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    unpack_installer(archive, QFileInfo(paths.installer).fileName(), installer, should_cancel);
    // Linux refuses to run a file that is still open for writing, so it is closed before its path
    // is handed out.
    installer.close();
    move_over(paths.installer_part, paths.installer);
    return paths.installer;
}

} // namespace

// Returns the path of the unpacked installer or throws. The arguments are checked before the disk
// or the network is touched, so a bad one leaves no trace.
QString download_update(const QString& url, const QString& version, const QString& sha256,
                        const ProgressCallback& progress, const CancelCheck& should_cancel,
                        const QString& download_dir,
                        const QList<QSslCertificate>& extra_ca_certificates) {
    // The version becomes part of a file name, so only numbers joined by dots pass: "1.2.10" does,
    // "1..2" and "../x" do not.
    static const QRegularExpression dotted(QStringLiteral("^[0-9]+(\\.[0-9]+)*$"));
    static const QRegularExpression digest(QStringLiteral("^[0-9a-f]{64}$"));
    if (!dotted.match(version).hasMatch()) {
        fail(QStringLiteral("invalid version"));
    }
    if (!is_https_with_host(QUrl(url, QUrl::StrictMode))) {
        fail(QStringLiteral("update URL must use HTTPS"));
    }
    const QString expected = sha256.trimmed().toLower();
    if (!digest.match(expected).hasMatch()) {
        fail(QStringLiteral("update checksum is missing"));
    }
    const QString folder_path = update_folder(download_dir);
    if (folder_path.isEmpty()) {
        fail(QStringLiteral("no temporary folder to download the update into"));
    }
    const QDir folder(folder_path);
    Paths paths;
    paths.installer = folder.filePath(installer_file_name(version));
    paths.archive = paths.installer + QStringLiteral(".zip");
    paths.archive_part = paths.installer + QStringLiteral(".zip.part");
    paths.installer_part = paths.installer + QStringLiteral(".part");

    // The last point at which a cancel leaves nothing created on disk.
    check_cancel(should_cancel);
    prepare_folder(paths);
    QString result;
    // Holds the failure so that the cleanup runs first. If the cleanup fails too, its error is
    // thrown in place of this one.
    std::exception_ptr failure;
    try {
        result =
            fetch_and_unpack(url, expected, paths, progress, should_cancel, extra_ca_certificates);
    } catch (const UpdateError&) {
        failure = std::current_exception();
    } catch (const std::exception& error) {
        // Other standard exceptions are wrapped, while an UpdateError passes through with its own
        // type and details.
        failure = std::make_exception_ptr(UpdateDownloadError(QString::fromUtf8(error.what())));
    }
    if (auto error = remove_partials(paths)) {
        fail(*error);
    }
    if (failure) {
        std::rethrow_exception(failure);
    }
    return result;
}

} // namespace tarnwick::update
