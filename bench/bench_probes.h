#pragma once

// Measuring helpers shared by the benchmarks that watch memory, the UI thread and the sync.

#include "data/network/network_logging_client.h"

#include <QElapsedTimer>
#include <QTimer>

#include <httplib.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <string>

namespace corvanta::bench {

// A line of /proc/self/status in megabytes ("VmRSS", "VmHWM").
inline double statusMegabytes(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stod(line.substr(prefix.size())) / 1024.0;
    }
    return 0;
}

// Base64 text of `bytes` characters that does not compress much, as image data does not
// (Qt refuses to inflate an answer that compresses too well).
inline std::string incompressibleBase64(int seed, std::size_t bytes)
{
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text(bytes, 'A');
    std::uint32_t state = 2463534242u + std::uint32_t(seed);
    for (char& c : text) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        c = alphabet[state & 63];
    }
    return text;
}

// The longest time the UI thread went without serving its event loop, from a timer that
// asks every millisecond.
class StallWatch {
public:
    StallWatch()
    {
        timer_.setTimerType(Qt::PreciseTimer);
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            const double gap = double(clock_.nsecsElapsed()) / 1e6 - 1.0;
            const double cpu = threadCpuMs();
            if (gap > longestMs_) {
                longestMs_ = gap;
                // The thread's own work in that stretch; the rest it waited (for a processor).
                longestCpuMs_ = cpu - cpuAtTick_;
            }
            cpuAtTick_ = cpu;
            clock_.restart();
        });
        cpuAtTick_ = threadCpuMs();
        clock_.start();
        timer_.start();
    }
    double longestMs() const { return longestMs_; }
    // The watching thread's CPU time within the longest stretch.
    double longestCpuMs() const { return longestCpuMs_; }

private:
    static double threadCpuMs()
    {
        timespec t{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
    }

    QTimer timer_;
    QElapsedTimer clock_;
    double longestMs_ = 0;
    double longestCpuMs_ = 0;
    double cpuAtTick_ = 0;
};

class NullNetworkLog final : public NetworkLogSink {
public:
    void request(const QString&, const QString&, std::int64_t) override {}
    void response(const QString&, const QString&, int, std::int64_t, std::optional<std::int64_t>) override {}
    void info(const QString&, const Json&) override {}
    void exception(std::exception_ptr, const QString&, const Json&) override {}
};

// Serves what `routes` sets up from a child process, so that neither the server's memory nor
// its work counts against the process measured. Returns the port, 0 on failure.
inline int forkHttpServer(const std::function<void(httplib::Server&)>& routes)
{
    int fds[2];
    if (pipe(fds) != 0)
        return 0;
    const pid_t child = fork();
    if (child == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        close(fds[0]);
        httplib::Server server;
        routes(server);
        const int port = server.bind_to_any_port("127.0.0.1");
        if (write(fds[1], &port, sizeof port) != sizeof port)
            _exit(1);
        close(fds[1]);
        server.listen_after_bind();
        _exit(0);
    }
    close(fds[1]);
    int port = 0;
    if (child <= 0 || read(fds[0], &port, sizeof port) != sizeof port)
        port = 0;
    close(fds[0]);
    return port;
}

} // namespace corvanta::bench
