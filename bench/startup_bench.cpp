// Start-up as the user meets it: the time from starting the process to the first painted
// frame of the sign-in screen, and the process's peak memory, for the built Corvanta next to
// a bare Qt Widgets window built the same way. Each iteration starts the program afresh with
// CORVANTA_FIRST_FRAME_PROBE set (it prints a marker after its first frame and quits), in a
// private HOME, offscreen unless a display is there. Prints both and their ratios at the end.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kTimeoutMs = 30'000;

struct Sample {
    double firstFrameMs = 0;
    double peakRssMiB = 0;
};

std::map<std::string, std::vector<Sample>>& samples()
{
    static std::map<std::string, std::vector<Sample>> all;
    return all;
}

const std::string& scratchHome()
{
    static const std::string home = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "startup-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot create a temporary HOME");
        std::filesystem::create_directories(pattern + "/runtime");
        std::filesystem::permissions(pattern + "/runtime", std::filesystem::perms::owner_all);
        return pattern;
    }();
    return home;
}

[[noreturn]] void execChild(const char* program, int outFd, const std::string& home, const std::string& runtime)
{
    dup2(outFd, STDOUT_FILENO);
    const int devNull = open("/dev/null", O_WRONLY);
    if (devNull >= 0)
        dup2(devNull, STDERR_FILENO);
    setenv("CORVANTA_FIRST_FRAME_PROBE", "1", 1);
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
    if (!getenv("DISPLAY") && !getenv("WAYLAND_DISPLAY"))
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    execl(program, program, static_cast<char*>(nullptr));
    _exit(127);
}

// Starts the program, waits for its first-frame marker and its end.
Sample runOnce(const char* program)
{
    // Made here, before the fork: made in the child, each program would get a home of its own
    // that nobody removes.
    const std::string home = scratchHome();
    const std::string runtime = home + "/runtime";
    int fds[2];
    if (pipe(fds) != 0)
        throw std::runtime_error("pipe failed");
    const auto started = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(fds[0]);
        execChild(program, fds[1], home, runtime);
    }
    close(fds[1]);

    std::string output;
    std::chrono::steady_clock::time_point firstFrame{};
    bool seen = false;
    bool timedOut = false;
    char buffer[4096];
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        const int ready = poll(&p, 1, kTimeoutMs);
        if (ready <= 0) {
            if (ready < 0 && errno == EINTR)
                continue;
            timedOut = true;
            kill(pid, SIGKILL);
            break;
        }
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        output.append(buffer, std::size_t(n));
        if (!seen && output.find("first_frame\n") != std::string::npos) {
            firstFrame = std::chrono::steady_clock::now();
            seen = true;
        }
    }
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    if (timedOut || !seen)
        throw std::runtime_error(
            std::string(program) + (timedOut ? ": no first frame in time" : ": ended without a first frame"));
    Sample s;
    s.firstFrameMs = std::chrono::duration<double, std::milli>(firstFrame - started).count();
    s.peakRssMiB = double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
    return s;
}

// With `alongside`, each iteration also starts that program right before this one: on a
// busy machine load swings then hit both of a pair alike.
void BM_FirstFrame(benchmark::State& state, const char* name, const char* program, const char* alongside = nullptr)
{
    double rss = 0;
    for (auto _ : state) {
        try {
            if (alongside) {
                state.PauseTiming();
                samples()[std::string(name) + "/paired_bare"].push_back(runOnce(alongside));
                state.ResumeTiming();
            }
            const Sample s = runOnce(program);
            state.SetIterationTime(s.firstFrameMs / 1000.0);
            rss += s.peakRssMiB;
            samples()[name].push_back(s);
        } catch (const std::exception& e) {
            state.SkipWithError(e.what());
            return;
        }
    }
    state.counters["peak_rss_MiB"] = benchmark::Counter(rss, benchmark::Counter::kAvgIterations);
}

BENCHMARK_CAPTURE(BM_FirstFrame, bare_qt_window, "bare_qt_window", BARE_WINDOW_PROGRAM)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);
BENCHMARK_CAPTURE(BM_FirstFrame, corvanta, "corvanta", CORVANTA_PROGRAM, BARE_WINDOW_PROGRAM)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(10);

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void printSideBySide()
{
    auto& all = samples();
    if (!all.count("corvanta") || !all.count("bare_qt_window"))
        return;
    auto medians = [](const std::vector<Sample>& list) {
        std::vector<double> t, m;
        for (const auto& s : list) {
            t.push_back(s.firstFrameMs);
            m.push_back(s.peakRssMiB);
        }
        return std::pair(median(t), median(m));
    };
    const auto [appMs, appMiB] = medians(all["corvanta"]);
    const auto [bareMs, bareMiB] = medians(all["bare_qt_window"]);
    std::printf("\nMedians over %zu runs each     first frame (ms)   peak RSS (MiB)\n", all["corvanta"].size());
    std::printf("  Corvanta (sign-in screen)     %14.1f   %14.1f\n", appMs, appMiB);
    std::printf("  bare Qt Widgets window        %14.1f   %14.1f\n", bareMs, bareMiB);
    std::printf("  ratio Corvanta / bare         %14.2f   %14.2f\n", appMs / bareMs, appMiB / bareMiB);
    // The median of the ratios of runs started one right after the other.
    const auto& paired = all["corvanta/paired_bare"];
    const auto& app = all["corvanta"];
    if (!paired.empty() && paired.size() == app.size()) {
        std::vector<double> time, memory;
        for (std::size_t i = 0; i < app.size(); ++i) {
            time.push_back(app[i].firstFrameMs / paired[i].firstFrameMs);
            memory.push_back(app[i].peakRssMiB / paired[i].peakRssMiB);
        }
        std::printf("  ratio of paired runs (median) %14.2f   %14.2f\n", median(time), median(memory));
    }
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSideBySide();
    std::error_code ignored;
    std::filesystem::remove_all(scratchHome(), ignored);
    return 0;
}
