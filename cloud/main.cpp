// tarnwick-cloud: a small stand-in for the application's cloud service, for development
// and tests. It keeps accounts, sessions and review samples in SQLite and passes coach
// requests on to an OpenAI-compatible backend named by the environment.

#include "cloud_server.h"
#include "cloud_store.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <sodium.h>

namespace {

QString env(const char* name) {
    return qEnvironmentVariable(name).trimmed();
}

// Unset, non-numeric, zero, negative or out-of-range text all give `fallback`, so setting 0 keeps
// the default rather than turning a limit off. The fallback itself is returned unchecked, so a
// default of 0 survives.
int env_int(const char* name, int fallback) {
    bool ok = false;
    const int value = env(name).toInt(&ok);
    return ok && value > 0 ? value : fallback;
}

} // namespace

int main(int argc, char* argv[]) {
    using namespace tarnwick::cloud;
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tarnwick-cloud"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Stand-in for the Tarnwick cloud service."));
    parser.addHelpOption();
    const QCommandLineOption host({QStringLiteral("host")},
                                  QStringLiteral("Address to listen on (default 127.0.0.1)."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption port({QStringLiteral("port")},
                                  QStringLiteral("Port to listen on; 0 picks a free one."),
                                  QStringLiteral("port"), QStringLiteral("8765"));
    const QCommandLineOption database(
        {QStringLiteral("database")}, QStringLiteral("SQLite file for accounts and samples."),
        QStringLiteral("file"), QStringLiteral("tarnwick-cloud.sqlite"));
    const QCommandLineOption version_file({QStringLiteral("version-file")},
                                          QStringLiteral("File served as /version.json."),
                                          QStringLiteral("file"));
    parser.addOptions({host, port, database, version_file});
    // Ends the process itself on --help or an unknown option, so the lines below run only for a
    // command line that parsed.
    parser.process(app);

    QTextStream err(stderr);
    // libsodium must be initialised before its other functions are used. The call returns 1 when
    // that was already done, so only a negative result is a failure.
    if (sodium_init() < 0) {
        err << "tarnwick-cloud: libsodium could not start\n";
        return 1;
    }

    ServerConfig config;
    // Takes a literal IPv4 or IPv6 address; a host name such as localhost is not looked up and
    // ends here. Exit code 2 marks a bad option value, 1 a failure to start.
    if (!config.host.setAddress(parser.value(host))) {
        err << "tarnwick-cloud: not an address: " << parser.value(host) << "\n";
        return 2;
    }
    bool port_ok = false;
    const uint port_value = parser.value(port).toUInt(&port_ok);
    // The range is checked while the value is still wide: 65536 cast to quint16 would wrap to 0,
    // which asks for any free port.
    if (!port_ok || port_value > 65535) {
        err << "tarnwick-cloud: not a port: " << parser.value(port) << "\n";
        return 2;
    }
    config.port = static_cast<quint16>(port_value);
    config.database = parser.value(database);
    config.version_file = parser.value(version_file);
    config.backend.base_url = env("TARNWICK_CLOUD_BACKEND_URL");
    config.backend.api_key = env("TARNWICK_CLOUD_BACKEND_KEY");
    config.backend.model = env("TARNWICK_CLOUD_BACKEND_MODEL");
    // The variable is in seconds and the field in milliseconds, so the default is divided down for
    // env_int and the result multiplied back: 45 gives 45000.
    config.backend.idle_timeout_ms =
        env_int("TARNWICK_CLOUD_BACKEND_TIMEOUT", config.backend.idle_timeout_ms / 1000) * 1000;
    config.attempt_limit = env_int("TARNWICK_CLOUD_ATTEMPT_LIMIT", config.attempt_limit);
    config.attempt_window = std::chrono::seconds(
        env_int("TARNWICK_CLOUD_ATTEMPT_WINDOW", static_cast<int>(config.attempt_window.count())));
    config.account_attempt_limit =
        env_int("TARNWICK_CLOUD_ACCOUNT_LIMIT", config.account_attempt_limit);
    config.account_attempt_window = std::chrono::seconds(env_int(
        "TARNWICK_CLOUD_ACCOUNT_WINDOW", static_cast<int>(config.account_attempt_window.count())));
    config.sample_limit = env_int("TARNWICK_CLOUD_SAMPLE_LIMIT", config.sample_limit);
    config.sample_address_limit =
        env_int("TARNWICK_CLOUD_SAMPLE_ADDRESS_LIMIT", config.sample_address_limit);
    // Widened to qint64 before multiplying, because 2048 MB is already 2147483648 bytes, one more
    // than a 32-bit int holds.
    config.sample_store_bytes =
        qint64(env_int("TARNWICK_CLOUD_SAMPLE_STORE_MB",
                       static_cast<int>(config.sample_store_bytes / (1024 * 1024)))) *
        1024 * 1024;
    config.hash_threads = env_int("TARNWICK_CLOUD_HASH_THREADS", config.hash_threads);
    config.hash_queue = env_int("TARNWICK_CLOUD_HASH_QUEUE", config.hash_queue);
    config.connections.total = env_int("TARNWICK_CLOUD_MAX_CONNECTIONS", config.connections.total);
    config.connections.per_address =
        env_int("TARNWICK_CLOUD_ADDRESS_CONNECTIONS", config.connections.per_address);
    config.sample_window = std::chrono::seconds(
        env_int("TARNWICK_CLOUD_SAMPLE_WINDOW", static_cast<int>(config.sample_window.count())));

    // Declared before the server, so it is destroyed after it and is still there while the server
    // shuts down.
    CloudStore store;
    if (const auto error = store.open(config.database)) {
        err << "tarnwick-cloud: cannot open " << config.database << ": " << *error << "\n";
        return 1;
    }
    CloudServer server(config, store);
    // The port really bound, which differs from config.port when that is 0; a result of 0 means
    // that listening failed.
    const quint16 bound = server.listen();
    if (bound == 0) {
        err << "tarnwick-cloud: cannot listen on " << parser.value(host) << ":"
            << parser.value(port) << "\n";
        return 1;
    }
    QTextStream out(stdout);
    // Qt::endl flushes, so a process that started this one can read the chosen port at once, even
    // through a pipe.
    out << "tarnwick-cloud listening on http://" << config.host.toString() << ":" << bound
        << Qt::endl;
    if (!config.backend.configured())
        out << "tarnwick-cloud: no coach backend configured; /v1/analyze answers 503" << Qt::endl;
    return app.exec();
}
