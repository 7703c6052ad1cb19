// Figures for holder detection and the volume scan on real loop volumes (needs root for those).
//   build/bench/tovrin_bench [--benchmark_repetitions=N ...]
#include "platform/CommandRunner.h"
#include "platform/linux/LinuxPlatform.h"
#include "processes/ProcessDetector.h"
#include "volumes/VolumeScan.h"

#include "LoopVolume.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <map>
#include <memory>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace tovrin;

namespace {

// Members are destroyed in reverse order, so the process sitting in a volume goes before the
// volume objects, and the temporary directory goes last. Keep that order when adding a member.
struct Setup {
    QTemporaryDir dir;
    std::vector<std::unique_ptr<test::LoopVolume>> volumes;
    std::unique_ptr<QProcess> holder;
    // Stays "/" when no loop volume can be made, so both lsof benchmarks still have a path to ask
    // about.
    QString heldPath = QStringLiteral("/");
    std::unique_ptr<LinuxPlatform> platform;
};
// Benchmark functions receive only a State, so they reach the fixture through this pointer. It
// refers to a local of main, which sets it before any benchmark runs.
Setup* g_setup = nullptr;

// The detector is built outside the loop. QCoro::waitFor blocks until the coroutine has finished,
// so each iteration times one whole detection.
void BM_FindBlockingProcesses(benchmark::State& state) {
    const CommandRunner runner;
    ProcessDetector detector(*g_setup->platform, runner, ToolPaths::defaults());
    for (auto _ : state) {
        auto holders = QCoro::waitFor(detector.findBlockingProcesses(g_setup->heldPath));
        benchmark::DoNotOptimize(holders);
    }
}

// The same command line, spawned and waited for directly, output discarded, inheriting this
// process's open-files limit as a shell would.
void BM_BareLsof(benchmark::State& state) {
    // argv keeps a pointer into these bytes, so the array has to live as long as the loop that
    // spawns with it.
    const QByteArray path = QFile::encodeName(g_setup->heldPath);
    char* argv[] = {const_cast<char*>("/usr/bin/lsof"),
                    const_cast<char*>("+c0"),
                    const_cast<char*>("-F"),
                    const_cast<char*>("pcn"),
                    const_cast<char*>(path.constData()),
                    nullptr};
    // Prepared once and reused by each spawn; the redirections are carried out in the child, so
    // this process keeps its own output.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    for (auto _ : state) {
        pid_t pid = 0;
        // posix_spawn returns the error number itself, so anything but 0 is a failure. After
        // SkipWithError the loop has to be left explicitly.
        if (posix_spawn(&pid, argv[0], &actions, nullptr, argv, environ) != 0) {
            state.SkipWithError("cannot start lsof");
            break;
        }
        // Puts the child's whole run inside the measured time, and reaps it so that no zombies
        // pile up over the iterations.
        waitpid(pid, nullptr, 0);
    }
    posix_spawn_file_actions_destroy(&actions);
}

void BM_ScanMountedVolumes(benchmark::State& state) {
    for (auto _ : state) {
        auto volumes = scanMountedVolumes(*g_setup->platform);
        benchmark::DoNotOptimize(volumes);
    }
    // One more scan after the timed loop, so counting the volumes adds nothing to the figure.
    state.counters["volumes"] = double(scanMountedVolumes(*g_setup->platform).size());
}

// A fixed iteration count becomes part of the reported name, as in "BM_BareLsof/iterations:40".
// main looks the times up by that name, so a new count here needs new keys there.
BENCHMARK(BM_FindBlockingProcesses)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_BareLsof)->Unit(benchmark::kMillisecond)->Iterations(40);
BENCHMARK(BM_ScanMountedVolumes)->Unit(benchmark::kMicrosecond);

// Keeps the mean real time of each benchmark for the ratio printed at the end.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    // Values are in each benchmark's own unit: milliseconds for the two lsof benchmarks,
    // microseconds for the scan.
    std::map<std::string, double> times;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& run : runs) {
            // With repetitions the library also reports aggregates such as the median; those are
            // passed over. A later run of the same name replaces the earlier one.
            if (run.run_type == Run::RT_Iteration)
                times[run.benchmark_name()] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);

    Setup setup;
    LinuxPlatform::Options options;
    options.watchMounts = false;
    setup.platform = std::make_unique<LinuxPlatform>(options);
    const QString why = test::LoopVolume::unavailableReason();
    if (why.isEmpty()) {
        for (int i = 0; i < 8; ++i) {
            // The space in the mount path appears as \040 in the kernel's mount table, so the scan
            // meets escaped paths as well.
            auto volume = std::make_unique<test::LoopVolume>(setup.dir.path(),
                                                             QFile::encodeName(setup.dir.path()) +
                                                                 "/bench volume " + QByteArray::number(i),
                                                             QStringLiteral("Bench %1").arg(i));
            if (!volume->isValid())
                qFatal("cannot mount a loop volume: %s", qPrintable(volume->error()));
            setup.volumes.push_back(std::move(volume));
        }
        setup.heldPath = QFile::decodeName(setup.volumes.front()->mountPath());
        setup.holder = std::make_unique<QProcess>();
        // Its working directory is what makes sleep a holder of the first volume; it opens no file
        // there.
        setup.holder->setWorkingDirectory(setup.heldPath);
        setup.holder->start(QStringLiteral("/bin/sleep"), {QStringLiteral("600")});
        // Without this wait the first iterations could run before the holder exists.
        setup.holder->waitForStarted();
    } else {
        std::fprintf(stderr, "No loop volumes (%s): timing lsof on / and scanning what is mounted.\n",
                     qPrintable(why));
    }
    g_setup = &setup;

    RecordingReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // operator[] gives 0 for a benchmark that a command-line filter left out, and then no ratio is
    // printed. With 30 ms against 24 ms the ratio reads 1.25.
    const double detect = reporter.times["BM_FindBlockingProcesses/iterations:40"];
    const double bare = reporter.times["BM_BareLsof/iterations:40"];
    if (detect > 0 && bare > 0) {
        std::printf("\nfindBlockingProcesses %.2f ms, bare lsof %.2f ms, ratio %.2f\n", detect, bare,
                    detect / bare);
    }
    std::printf("processes on this machine: %lld\n",
                static_cast<long long>(
                    QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs).size()));
    if (setup.holder) {
        // Ends the holder and waits for it before setup is destroyed, so the volume is no longer
        // its working directory by then.
        setup.holder->kill();
        setup.holder->waitForFinished();
    }
    return 0;
}
