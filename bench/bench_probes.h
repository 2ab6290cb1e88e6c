#pragma once

// Measuring helpers shared by the benchmarks that watch memory, the UI thread and the sync.

#include "data/network/network_logging_client.h"

#include <QElapsedTimer>
#include <QTimer>

#include <httplib.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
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

// Counts the syncs SQLite asks of the files it opens (each one an fdatasync or fsync): made the
// default file system of SQLite before anything opens a database, it wraps the one it replaces.
class SyncCounter {
public:
    static void install()
    {
        static bool done = [] {
            sqlite3_initialize();
            sqlite3_vfs* real = sqlite3_vfs_find(nullptr);
            static sqlite3_vfs counting = *real;
            counting.zName = "counting-syncs";
            counting.szOsFile = int(sizeof(File)) + real->szOsFile;
            counting.pAppData = real;
            counting.xOpen = &open;
            sqlite3_vfs_register(&counting, 1);
            return true;
        }();
        (void)done;
    }
    static std::int64_t count() { return syncs().load(); }

private:
    // The wrapping file, followed in the same block by the real one.
    struct File {
        sqlite3_file base;
        sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
    };
    static std::atomic<std::int64_t>& syncs()
    {
        static std::atomic<std::int64_t> n{0};
        return n;
    }
    static File* self(sqlite3_file* f) { return reinterpret_cast<File*>(f); }
    static int open(sqlite3_vfs* vfs, const char* name, sqlite3_file* file, int flags, int* outFlags)
    {
        auto* real = static_cast<sqlite3_vfs*>(vfs->pAppData);
        File* f = self(file);
        const int rc = real->xOpen(real, name, f->real(), flags, outFlags);
        if (f->real()->pMethods == nullptr) {
            f->base.pMethods = nullptr;
            return rc;
        }
        static sqlite3_io_methods methods = [&] {
            sqlite3_io_methods m = *f->real()->pMethods;
            m.xClose = [](sqlite3_file* x) { return self(x)->real()->pMethods->xClose(self(x)->real()); };
            m.xRead = [](sqlite3_file* x, void* b, int n, sqlite3_int64 o) {
                return self(x)->real()->pMethods->xRead(self(x)->real(), b, n, o);
            };
            m.xWrite = [](sqlite3_file* x, const void* b, int n, sqlite3_int64 o) {
                return self(x)->real()->pMethods->xWrite(self(x)->real(), b, n, o);
            };
            m.xTruncate = [](sqlite3_file* x, sqlite3_int64 n) {
                return self(x)->real()->pMethods->xTruncate(self(x)->real(), n);
            };
            m.xSync = [](sqlite3_file* x, int flags) {
                ++syncs();
                return self(x)->real()->pMethods->xSync(self(x)->real(), flags);
            };
            m.xFileSize = [](sqlite3_file* x, sqlite3_int64* n) {
                return self(x)->real()->pMethods->xFileSize(self(x)->real(), n);
            };
            m.xLock = [](sqlite3_file* x, int l) { return self(x)->real()->pMethods->xLock(self(x)->real(), l); };
            m.xUnlock = [](sqlite3_file* x, int l) { return self(x)->real()->pMethods->xUnlock(self(x)->real(), l); };
            m.xCheckReservedLock = [](sqlite3_file* x, int* r) {
                return self(x)->real()->pMethods->xCheckReservedLock(self(x)->real(), r);
            };
            m.xFileControl = [](sqlite3_file* x, int op, void* a) {
                return self(x)->real()->pMethods->xFileControl(self(x)->real(), op, a);
            };
            m.xSectorSize = [](sqlite3_file* x) { return self(x)->real()->pMethods->xSectorSize(self(x)->real()); };
            m.xDeviceCharacteristics = [](sqlite3_file* x) {
                return self(x)->real()->pMethods->xDeviceCharacteristics(self(x)->real());
            };
            m.xShmMap = [](sqlite3_file* x, int pg, int sz, int extend, void volatile** p) {
                return self(x)->real()->pMethods->xShmMap(self(x)->real(), pg, sz, extend, p);
            };
            m.xShmLock = [](sqlite3_file* x, int o, int n, int fl) {
                return self(x)->real()->pMethods->xShmLock(self(x)->real(), o, n, fl);
            };
            m.xShmBarrier = [](sqlite3_file* x) { self(x)->real()->pMethods->xShmBarrier(self(x)->real()); };
            m.xShmUnmap = [](sqlite3_file* x, int d) {
                return self(x)->real()->pMethods->xShmUnmap(self(x)->real(), d);
            };
            m.xFetch = [](sqlite3_file* x, sqlite3_int64 o, int n, void** p) {
                return self(x)->real()->pMethods->xFetch(self(x)->real(), o, n, p);
            };
            m.xUnfetch = [](sqlite3_file* x, sqlite3_int64 o, void* p) {
                return self(x)->real()->pMethods->xUnfetch(self(x)->real(), o, p);
            };
            return m;
        }();
        f->base.pMethods = &methods;
        return rc;
    }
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
