#pragma once

// Measuring helpers shared by the benchmarks that watch memory, the UI thread and the sync.

#include "data/network/network_logging_client.h"

#include <QElapsedTimer>
#include <QTimer>

#include <algorithm>
#include <cstdint>
#include <fstream>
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
            longestMs_ = std::max(longestMs_, double(clock_.nsecsElapsed()) / 1e6 - 1.0);
            clock_.restart();
        });
        clock_.start();
        timer_.start();
    }
    double longestMs() const { return longestMs_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    double longestMs_ = 0;
};

class NullNetworkLog final : public NetworkLogSink {
public:
    void request(const QString&, const QString&, std::int64_t) override {}
    void response(const QString&, const QString&, int, std::int64_t, std::optional<std::int64_t>) override {}
    void info(const QString&, const Json&) override {}
    void exception(std::exception_ptr, const QString&, const Json&) override {}
};

} // namespace corvanta::bench
