// Slow and idle clients against the tarnwick-cloud stand-in: each part of a request has a
// time limit, the number of connections is capped, and a crowd of slow clients never
// keeps a normal one out.
#include "raw_http.h"
#include "support/cloud_process.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTest>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

using tarnwick::test::CloudProcess;

namespace {

const QByteArray MANIFEST_REQUEST = "GET /version.json HTTP/1.1\r\nHost: x\r\n\r\n";

// CPU seconds the process has used so far.
double cpu_seconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return -1;
    }
    const QByteArray text = stat.readAll();
    // Fields after the command name, which is in parentheses and may hold spaces.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) /
           double(sysconf(_SC_CLK_TCK));
}

// The time a normal client waits for the manifest's answer (404 here), or -1 when it got
// none within `ms`.
qint64 manifest_latency(const QString& url, int ms = 20000) {
    QElapsedTimer clock;
    clock.start();
    auto socket = tarnwick::test::connect_from(url);
    if (!socket) {
        return -1;
    }
    socket->write(MANIFEST_REQUEST);
    const int status = tarnwick::test::status_of(tarnwick::test::read_answer(*socket, ms));
    return status == 404 ? clock.elapsed() : -1;
}

// Raises this process's soft descriptor limit towards `wanted`, as far as the hard limit
// allows; answers the limit now in force.
rlim_t raise_descriptor_limit(rlim_t wanted) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < wanted) {
        limit.rlim_cur = std::min(wanted, limit.rlim_max);
        setrlimit(RLIMIT_NOFILE, &limit);
        getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}

// The service started with a soft descriptor limit of `limit`, as a default system gives
// it, whatever this process has raised its own to.
std::unique_ptr<CloudProcess>
service_with_descriptor_limit(rlim_t limit, const QMap<QString, QString>& env = {}) {
    rlimit own{};
    getrlimit(RLIMIT_NOFILE, &own);
    rlimit low = own;
    low.rlim_cur = std::min(limit, own.rlim_max);
    setrlimit(RLIMIT_NOFILE, &low);
    auto cloud = std::make_unique<CloudProcess>(env);
    setrlimit(RLIMIT_NOFILE, &own);
    return cloud;
}

struct Client {
    std::unique_ptr<QTcpSocket> socket;
    qint64 closed_at = -1; // ms after the start, -1 while open
    QByteArray received;
};

} // namespace

class TestConnections : public QObject {
    Q_OBJECT

private slots:
    // The real limits: 10 s for a head, 1 kB/s for a body, 30 s of idleness.
    void slow_and_idle_clients_are_let_go() {
        CloudProcess cloud;
        QVERIFY(!cloud.url().isEmpty());
        enum Kind { silent, slow_head, slow_body, steady_body, kept_alive, count };
        std::vector<Client> clients(count);
        for (Client& client : clients) {
            client.socket = tarnwick::test::connect_from(cloud.url());
            QVERIFY(client.socket);
        }
        clients[slow_head].socket->write("GET /version.json HTTP/1.1\r\n");
        const QByteArray sample_head = "POST /v1/dataset/samples HTTP/1.1\r\nHost: x\r\n"
                                       "Content-Type: application/json\r\n"
                                       "Content-Length: 30000\r\n\r\n";
        clients[slow_body].socket->write(sample_head);
        clients[steady_body].socket->write(sample_head);
        clients[kept_alive].socket->write(MANIFEST_REQUEST);
        QElapsedTimer clock;
        clock.start();
        qint64 steady_sent = 0;
        qint64 ticked = -1;
        while (clock.elapsed() < 36000) {
            const qint64 second = clock.elapsed() / 1000;
            if (second != ticked) {
                ticked = second;
                // A byte of head every two seconds; 500 bytes of body a second.
                if (clients[slow_head].closed_at < 0 && second % 2 == 1) {
                    clients[slow_head].socket->write("X");
                }
                if (clients[slow_body].closed_at < 0) {
                    clients[slow_body].socket->write(QByteArray(500, ' '));
                }
            }
            // 3 kB a second until the whole body (not JSON, so 400) is in.
            if (steady_sent < 30000 && steady_sent < (clock.elapsed() / 1000 + 1) * 3000) {
                clients[steady_body].socket->write(QByteArray(3000, 'x'));
                steady_sent += 3000;
            }
            for (Client& client : clients) {
                client.socket->waitForReadyRead(1);
                client.received += client.socket->readAll();
                if (client.closed_at < 0 &&
                    client.socket->state() != QAbstractSocket::ConnectedState) {
                    client.closed_at = clock.elapsed();
                }
            }
            if (clock.elapsed() > 20000) {
                QVERIFY2(clients[kept_alive].closed_at < 0 || clients[kept_alive].closed_at > 20000,
                         "an idle connection was closed before 30 s");
            }
            QTest::qWait(20);
        }
        const auto within = [&](Kind kind, qint64 from, qint64 to) {
            const qint64 at = clients[kind].closed_at;
            return at >= from && at <= to;
        };
        QVERIFY2(within(silent, 9000, 14000),
                 qPrintable(QString::number(clients[silent].closed_at)));
        QVERIFY2(within(slow_head, 9000, 14000),
                 qPrintable(QString::number(clients[slow_head].closed_at)));
        QVERIFY(clients[slow_head].received.startsWith("HTTP/1.1 408"));
        QVERIFY2(within(slow_body, 9000, 24000),
                 qPrintable(QString::number(clients[slow_body].closed_at)));
        QVERIFY(clients[slow_body].received.startsWith("HTTP/1.1 408"));
        QVERIFY2(clients[steady_body].received.startsWith("HTTP/1.1 400"),
                 clients[steady_body].received.left(40).constData());
        QVERIFY(clients[kept_alive].received.startsWith("HTTP/1.1 404"));
        QVERIFY2(within(kept_alive, 29000, 36000),
                 qPrintable(QString::number(clients[kept_alive].closed_at)));
    }

    void two_thousand_slow_clients_do_not_keep_a_normal_one_out() {
        constexpr int SLOW = 2000;
        if (raise_descriptor_limit(SLOW + 200) < SLOW + 200) {
            QSKIP("the hard descriptor limit leaves no room for 2000 connections");
        }
        // Twice as many clients as the service has descriptors.
        const auto service = service_with_descriptor_limit(1024);
        const CloudProcess& cloud = *service;
        QVERIFY(!cloud.url().isEmpty());
        std::vector<std::unique_ptr<QTcpSocket>> slow;
        for (int i = 0; i < SLOW; ++i) {
            auto socket = tarnwick::test::connect_from(cloud.url());
            QVERIFY(socket);
            socket->write("GET /version.json HTTP/1.1\r\nX-Slow: ");
            socket->flush();
            slow.push_back(std::move(socket));
        }
        QTest::qWait(500);
        const double cpu_before = cpu_seconds(cloud.pid());
        QElapsedTimer clock;
        clock.start();
        QVERIFY2(manifest_latency(cloud.url()) >= 0, "the normal client got no answer");
        // The timing goal (under 200 ms) is bench_cloud's; here any answer will do.
        qInfo("a normal request took %.1f ms beside %d slow connections",
              double(clock.nsecsElapsed()) / 1e6, SLOW);
        // The crowd just waits; the service does not spin while it does.
        QTest::qWait(2000);
        const double cpu = cpu_seconds(cloud.pid()) - cpu_before;
        QVERIFY2(cpu < 1.0, qPrintable(QString::number(cpu)));
    }

    void the_caps_close_the_oldest_idle_connection_first() {
        CloudProcess cloud({{"TARNWICK_CLOUD_ADDRESS_CONNECTIONS", "4"}});
        std::vector<std::unique_ptr<QTcpSocket>> idle;
        for (int i = 0; i < 3; ++i) {
            idle.push_back(tarnwick::test::connect_from(cloud.url()));
            idle.back()->write(MANIFEST_REQUEST);
            QCOMPARE(tarnwick::test::status_of(tarnwick::test::read_answer(*idle.back())), 404);
        }
        // A request waiting for its head, which must outlast the idle ones.
        auto waiting = tarnwick::test::connect_from(cloud.url());
        waiting->write("GET /version.json HTTP/1.1\r\n");
        waiting->flush();
        QTest::qWait(200);
        // Each newcomer, staying, takes the place of the connection idle longest.
        std::vector<std::unique_ptr<QTcpSocket>> newcomers;
        for (int i = 0; i < 3; ++i) {
            newcomers.push_back(tarnwick::test::connect_from(cloud.url()));
            newcomers.back()->write(MANIFEST_REQUEST);
            QCOMPARE(tarnwick::test::status_of(tarnwick::test::read_answer(*newcomers.back())),
                     404);
            QTRY_COMPARE(idle[i]->state(), QAbstractSocket::UnconnectedState);
            for (int j = i + 1; j < 3; ++j) {
                QCOMPARE(idle[j]->state(), QAbstractSocket::ConnectedState);
            }
        }
        QCOMPARE(waiting->state(), QAbstractSocket::ConnectedState);
        waiting->write("Host: x\r\n\r\n");
        QCOMPARE(tarnwick::test::status_of(tarnwick::test::read_answer(*waiting)), 404);

        // With nobody idle, the one that has waited longest for its head goes; one whose
        // request is in stays.
        CloudProcess two({{"TARNWICK_CLOUD_ADDRESS_CONNECTIONS", "2"}});
        auto older = tarnwick::test::connect_from(two.url());
        older->write("GET /version.json HTTP/1.1\r\n");
        older->flush();
        QTest::qWait(100);
        auto newer = tarnwick::test::connect_from(two.url());
        newer->write("GET /version.json HTTP/1.1\r\n");
        newer->flush();
        QTest::qWait(100);
        QVERIFY(manifest_latency(two.url()) >= 0);
        QTRY_COMPARE(older->state(), QAbstractSocket::UnconnectedState);
        QCOMPARE(newer->state(), QAbstractSocket::ConnectedState);
    }

    // Thirty descriptors: fewer than the service's own and its smallest connection cap
    // need, so accepting itself runs up against the limit.
    void running_out_of_descriptors_neither_spins_nor_stops_the_service() {
        const auto service = service_with_descriptor_limit(30);
        const CloudProcess& cloud = *service;
        QVERIFY(!cloud.url().isEmpty());
        std::vector<std::unique_ptr<QTcpSocket>> crowd;
        for (int i = 0; i < 300; ++i) {
            auto socket = std::make_unique<QTcpSocket>();
            const QUrl address(cloud.url());
            socket->connectToHost(address.host(), quint16(address.port()));
            crowd.push_back(std::move(socket));
        }
        QTest::qWait(1000);
        const double cpu_before = cpu_seconds(cloud.pid());
        QTest::qWait(2000);
        const double cpu = cpu_seconds(cloud.pid()) - cpu_before;
        QVERIFY2(cpu < 1.0, qPrintable(QString::number(cpu)));
        QVERIFY2(manifest_latency(cloud.url()) >= 0, "the service stopped answering");
        crowd.clear();
        QTest::qWait(500);
        QVERIFY2(manifest_latency(cloud.url()) >= 0, "the service stopped answering");
    }
};

QTEST_GUILESS_MAIN(TestConnections)
#include "test_connections.moc"
