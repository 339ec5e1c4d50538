#include "data/secret_store.h"

#include <QCoreApplication>
#include <QHash>
#include <QMutex>
#include <QThread>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <qt6keychain/keychain.h>

namespace tarnwick {

namespace {

// A keyring that asks the player to unlock it may take a while; a store that never answers
// must not hang the caller for good.
constexpr auto JOB_TIMEOUT = std::chrono::seconds(20);

struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString text;
};

// Keychain jobs answer through the event loop of the thread that started them, and callers
// may be threads without one (or the GUI thread, whose loop must not be re-entered), so
// every job runs on one thread of our own and the caller waits for its outcome.
class KeychainThread {
public:
    KeychainThread() {
        thread_.setObjectName(QStringLiteral("secret-store"));
        context_.moveToThread(&thread_);
        thread_.start();
    }
    ~KeychainThread() {
        thread_.quit();
        thread_.wait();
    }

    JobOutcome run(std::function<QKeychain::Job*()> make_job) {
        auto promise = std::make_shared<std::promise<JobOutcome>>();
        std::future<JobOutcome> future = promise->get_future();
        QMetaObject::invokeMethod(
            &context_,
            [make_job = std::move(make_job), promise] {
                QKeychain::Job* job = make_job();
                job->setAutoDelete(true);
                job->setInsecureFallback(false);
                QObject::connect(job, &QKeychain::Job::finished, [promise](QKeychain::Job* done) {
                    JobOutcome outcome{done->error(), {}};
                    if (auto* read = qobject_cast<QKeychain::ReadPasswordJob*>(done)) {
                        outcome.text = read->textData();
                    }
                    promise->set_value(outcome);
                });
                job->start();
            },
            Qt::QueuedConnection);
        if (future.wait_for(JOB_TIMEOUT) != std::future_status::ready) {
            return {};
        }
        return future.get();
    }

private:
    QThread thread_;
    QObject context_;
};

QMutex& state_mutex() {
    static QMutex mutex;
    return mutex;
}

// Values the platform store did not take, or removals it did not confirm, for this run.
QHash<QString, QString>& memory() {
    static QHash<QString, QString> values;
    return values;
}

// Shared, so that a caller still waiting while the application shuts down keeps it alive.
std::shared_ptr<KeychainThread> keychain_thread;
QString current_service = QString::fromLatin1(SECRET_SERVICE);

QString memory_key(const QString& name) {
    return secret_service() + QLatin1Char('\n') + name;
}

void stop_keychain_thread() {
    std::shared_ptr<KeychainThread> stopping;
    {
        QMutexLocker lock(&state_mutex());
        stopping.swap(keychain_thread);
    }
}

JobOutcome run_job(std::function<QKeychain::Job*()> make_job) {
    std::shared_ptr<KeychainThread> thread;
    {
        QMutexLocker lock(&state_mutex());
        if (!QCoreApplication::instance()) {
            // The secret service is reached over D-Bus, which needs an application object.
            return {};
        }
        if (!keychain_thread) {
            keychain_thread = std::make_shared<KeychainThread>();
            qAddPostRoutine(stop_keychain_thread);
        }
        thread = keychain_thread;
    }
    return thread->run(std::move(make_job));
}

void remember(const QString& name, const QString& value) {
    const QString key = memory_key(name);
    QMutexLocker lock(&state_mutex());
    memory().insert(key, value);
}

void forget(const QString& name) {
    const QString key = memory_key(name);
    QMutexLocker lock(&state_mutex());
    memory().remove(key);
}

} // namespace

QString secret_service() {
    QMutexLocker lock(&state_mutex());
    return current_service;
}

void set_secret_service(const QString& service) {
    QMutexLocker lock(&state_mutex());
    current_service = service;
}

QString read_secret(const QString& name) {
    const QString service = secret_service();
    {
        const QString key = memory_key(name);
        QMutexLocker lock(&state_mutex());
        const auto it = memory().constFind(key);
        if (it != memory().constEnd()) {
            return *it;
        }
    }
    const JobOutcome outcome = run_job([name, service] {
        auto* job = new QKeychain::ReadPasswordJob(service);
        job->setKey(name);
        return job;
    });
    return outcome.error == QKeychain::NoError ? outcome.text : QString();
}

bool write_secret(const QString& name, const QString& value) {
    if (value.isEmpty()) {
        return delete_secret(name);
    }
    const JobOutcome outcome = run_job([name, value, service = secret_service()] {
        auto* job = new QKeychain::WritePasswordJob(service);
        job->setKey(name);
        job->setTextData(value);
        return job;
    });
    if (outcome.error != QKeychain::NoError) {
        remember(name, value);
        return false;
    }
    forget(name);
    return true;
}

bool delete_secret(const QString& name) {
    const JobOutcome outcome = run_job([name, service = secret_service()] {
        auto* job = new QKeychain::DeletePasswordJob(service);
        job->setKey(name);
        return job;
    });
    if (outcome.error != QKeychain::NoError && outcome.error != QKeychain::EntryNotFound) {
        // An empty value in memory hides a stored one that could not be removed.
        remember(name, QString());
        return false;
    }
    forget(name);
    return true;
}

} // namespace tarnwick
