// Runs the built tarnwick-cloud (beside this benchmark in the build folder) as a child
// process and measures what its clients feel: the latency of sign-ins that arrive
// together, the service's peak memory while it refuses a 200 MB upload, and a normal
// request's latency beside 2,000 slow clients.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <memory>
#include <numeric>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace {

// Each benchmark function builds its own Service, so the database, port and memory peak belong to
// that run alone. The constructor blocks until the child prints its port; post() then builds the
// request bytes, and exchange() sends them on a new connection and reduces the answer to its
// status number. The upload and slow-client runs also drive sockets of their own, because they
// need requests that stay unfinished. Times are taken on the client side, while memory is read
// from the running child.
class Service {
public:
    Service() {
        // Only stderr is passed through to the console; stdout stays captured, because the port is
        // parsed from it below.
        process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process_.start(QDir(QCoreApplication::applicationDirPath()).filePath("tarnwick-cloud"),
                       {"--port", "0", "--database", dir_.filePath("cloud.sqlite")});
        process_.waitForStarted(10000);
        static const QRegularExpression listening("listening on http://[0-9.]+:([0-9]+)");
        QByteArray output;
        // Ends once a port is found, or when the child exits or prints nothing for 20 s; port_
        // then stays 0. Output is accumulated because the text before the port may arrive in an
        // earlier chunk.
        while (port_ == 0 && process_.waitForReadyRead(20000)) {
            output += process_.readAllStandardOutput();
            const auto match = listening.match(QString::fromLatin1(output));
            if (match.hasMatch())
                port_ = quint16(match.captured(1).toUInt());
        }
    }
    ~Service() {
        // The child must be gone before the members are destroyed, since dir_ deletes the folder
        // that holds its database.
        process_.kill();
        process_.waitForFinished(5000);
    }

    quint16 port() const { return port_; }

    // Peak resident memory of the service so far, in MB.
    double peak_mb() const {
        // Linux only, and only while the child runs: without a readable status entry the result is
        // 0. The kernel gives the figure in kB, so "VmHWM: 51200 kB" becomes 51200 / 1024 = 50.0.
        QFile status(QString("/proc/%1/status").arg(process_.processId()));
        status.open(QIODevice::ReadOnly);
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith("VmHWM:"))
                return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
        }
        return 0.0;
    }

private:
    QTemporaryDir dir_;
    QProcess process_;
    quint16 port_ = 0;
};

// A negative `declared` means the real body size. Any other value goes into Content-Length as it
// is, so a head can announce far more than the body that follows.
QByteArray post(const char* path, const QByteArray& body, qint64 declared = -1) {
    return QByteArray("POST ") + path +
           " HTTP/1.1\r\nHost: x\r\nContent-Type: " + "application/json\r\nContent-Length: " +
           QByteArray::number(declared < 0 ? body.size() : declared) + "\r\n\r\n" + body;
}

// Sends one request on a fresh connection and returns the status of the answer (0 when
// none came).
int exchange(quint16 port, const QByteArray& request) {
    // The socket is local and uses blocking waits, so this works from a plain std::thread that has
    // no Qt event loop.
    QTcpSocket socket;
    socket.connectToHost("127.0.0.1", port);
    if (!socket.waitForConnected(10000))
        return 0;
    socket.write(request);
    QByteArray reply;
    // An answer counts as complete when the head has ended and the last byte is '}', which suits
    // JSON bodies. Otherwise reading goes on until the peer closes or 30 s pass in silence.
    while (!(reply.contains("\r\n\r\n") && reply.endsWith('}')) && socket.waitForReadyRead(30000))
        reply += socket.readAll();
    // The prefix is 9 characters long, so "HTTP/1.1 200 OK" yields 200.
    return reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
}

const QByteArray CREDENTIALS = R"({"username":"bench","password":"password1"})";

void BM_EightParallelSignIns(benchmark::State& state) {
    Service service;
    exchange(service.port(), post("/v1/accounts/register", CREDENTIALS));
    std::vector<double> latencies;
    for (auto _ : state) {
        // Sized before the threads start, so each one writes only its own slot and no lock is
        // needed; the joins below must come before the slots are read.
        std::vector<double> batch(8, 0.0);
        std::vector<std::thread> threads;
        QElapsedTimer wall;
        wall.start();
        for (int i = 0; i < 8; ++i) {
            threads.emplace_back([&, i] {
                QElapsedTimer timer;
                timer.start();
                const int status =
                    exchange(service.port(), post("/v1/accounts/login", CREDENTIALS));
                // -1 marks a failed sign-in, a value no measured time can take.
                batch[i] = status == 200 ? double(timer.nsecsElapsed()) / 1e9 : -1.0;
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        state.SetIterationTime(double(wall.nsecsElapsed()) / 1e9);
        if (std::find(batch.begin(), batch.end(), -1.0) != batch.end()) {
            state.SkipWithError("a sign-in failed");
            break;
        }
        latencies.insert(latencies.end(), batch.begin(), batch.end());
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["latency_min_s"] = latencies.front();
        // With 8 samples this is index 4, the fifth smallest, so the upper of the two middle
        // values.
        state.counters["latency_median_s"] = latencies[latencies.size() / 2];
        state.counters["latency_max_s"] = latencies.back();
    }
    state.counters["server_peak_MB"] = service.peak_mb();
}
// Few iterations: the service counts sign-ins per address and per account.
BENCHMARK(BM_EightParallelSignIns)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same sign-in alone, for scale: what one password hash costs on this machine.
void BM_OneSignIn(benchmark::State& state) {
    Service service;
    exchange(service.port(), post("/v1/accounts/register", CREDENTIALS));
    for (auto _ : state) {
        if (exchange(service.port(), post("/v1/accounts/login", CREDENTIALS)) != 200) {
            state.SkipWithError("the sign-in failed");
            break;
        }
    }
}
BENCHMARK(BM_OneSignIn)->Iterations(5)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Refuse200MBPost(benchmark::State& state) {
    Service service;
    const double before = service.peak_mb();
    int status = 0;
    for (auto _ : state) {
        // Declares 200 MB and keeps sending until the service answers or hangs up.
        QTcpSocket socket;
        socket.connectToHost("127.0.0.1", service.port());
        socket.waitForConnected(10000);
        socket.write(post("/v1/analyze", {}, 200 * 1000 * 1000));
        const QByteArray piece(1 << 20, 'x');
        QByteArray reply;
        // At 1,048,576 bytes a piece, at most 191 pieces are sent. The 1 ms read poll in each
        // round notices an early answer without slowing the upload much.
        for (qint64 sent = 0; sent < 200 * 1000 * 1000 && !reply.contains("\r\n\r\n") &&
                              socket.state() == QAbstractSocket::ConnectedState;
             sent += piece.size()) {
            socket.write(piece);
            socket.waitForBytesWritten(1000);
            if (socket.waitForReadyRead(1))
                reply += socket.readAll();
        }
        while (!reply.contains("\r\n\r\n") && socket.waitForReadyRead(30000))
            reply += socket.readAll();
        status = reply.startsWith("HTTP/1.1 ") ? reply.mid(9, 3).toInt() : 0;
    }
    state.counters["status"] = status;
    state.counters["server_peak_MB_before"] = before;
    state.counters["server_peak_MB_after"] = service.peak_mb();
}
BENCHMARK(BM_Refuse200MBPost)->Iterations(1)->Unit(benchmark::kMillisecond);

// A normal request's latency while 2,000 clients hold connections open with half a head
// each; the goal is an answer in under 200 ms.
void BM_RequestBeside2000SlowClients(benchmark::State& state) {
    rlimit limit{};
    getrlimit(RLIMIT_NOFILE, &limit);
    // Every client socket takes a descriptor in this process. The limit is raised before Service
    // starts because a child inherits it. A hard limit of 1024 stays 1024 and skips the run.
    limit.rlim_cur = std::min<rlim_t>(limit.rlim_max, 4096);
    setrlimit(RLIMIT_NOFILE, &limit);
    if (limit.rlim_cur < 2200) {
        state.SkipWithError("the hard descriptor limit leaves no room for 2000 connections");
        return;
    }
    Service service;
    std::vector<std::unique_ptr<QTcpSocket>> slow;
    for (int i = 0; i < 2000; ++i) {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost("127.0.0.1", service.port());
        if (socket->waitForConnected(10000)) {
            // No blank line ends this head, so the request stays incomplete. The flush is needed
            // because no event loop runs here to send the buffered bytes.
            socket->write("GET /version.json HTTP/1.1\r\nX-Slow: ");
            socket->flush();
        }
        slow.push_back(std::move(socket));
    }
    std::vector<double> latencies;
    for (auto _ : state) {
        QElapsedTimer timer;
        timer.start();
        const int status =
            exchange(service.port(), "GET /version.json HTTP/1.1\r\nHost: x\r\n\r\n");
        latencies.push_back(double(timer.nsecsElapsed()) / 1e6);
        state.SetIterationTime(double(timer.nsecsElapsed()) / 1e9);
        // 404 is the expected answer for this path; 0 would mean that none came.
        if (status != 404) {
            state.SkipWithError("the normal request got no answer");
            break;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        state.counters["latency_median_ms"] = latencies[latencies.size() / 2];
        state.counters["latency_max_ms"] = latencies.back();
    }
    state.counters["server_peak_MB"] = service.peak_mb();
}
BENCHMARK(BM_RequestBeside2000SlowClients)
    ->Iterations(20)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    // Must exist before any Service, which finds the program through applicationDirPath().
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
