// Time from starting a Qt program to the end of its first paint, for the
// tools and a bare Qt window, started in turn a number of times each.
//
//     norvik_first_paint [--runs N] BARE_WINDOW PROGRAM...
//
// Each program runs unchanged, with the flush probe beside this launcher
// (libnorvik_flush_probe.so) preloaded: it prints the time of the first
// flush of a window to the screen (the monotonic clock, as the launcher's),
// which is compared with the moment the program was started. At that line
// the CPU time the program has used so far is read too (the sum over its
// threads from /proc/PID/task/*/schedstat): on a loaded machine it varies
// less than the wall time. The display is whatever QT_QPA_PLATFORM names
// (offscreen unless set; xcb under xvfb-run, for instance). Prints the
// medians of both and their ratios to the bare window's.
#include <time.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>

#include <algorithm>
#include <cstdio>
#include <optional>
#include <vector>

namespace {

constexpr int kDefaultRuns = 15;
constexpr int kPaintWaitMs = 20000;

double monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

constexpr char kFirstFlush[] = "first-flush ";

QString flushProbe() { return QCoreApplication::applicationDirPath() + QStringLiteral("/libnorvik_flush_probe.so"); }

QProcessEnvironment probed() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    if (!environment.contains(QStringLiteral("QT_QPA_PLATFORM")))
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    environment.insert(QStringLiteral("LD_PRELOAD"), flushProbe());
    return environment;
}

// CPU milliseconds used by all threads of a process so far.
double cpuMs(qint64 pid) {
    const QString tasks = QStringLiteral("/proc/%1/task").arg(pid);
    double total = 0;
    for (const QString& task : QDir(tasks).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile stat(tasks + QLatin1Char('/') + task + QStringLiteral("/schedstat"));
        if (stat.open(QIODevice::ReadOnly)) total += stat.readAll().split(' ').value(0).toDouble() / 1e6;
    }
    return total;
}

struct FirstPaint {
    double wallMs;
    double cpuMs;
};

// Wall and CPU milliseconds to the first flush of a window, or nothing.
std::optional<FirstPaint> firstPaint(const QString& program) {
    QProcess process;
    process.setProcessEnvironment(probed());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setReadChannel(QProcess::StandardError);
    const double started = monotonicSeconds();
    process.start(program, {});
    std::optional<FirstPaint> result;
    QByteArray pending;
    while (!result && process.waitForReadyRead(kPaintWaitMs)) {
        pending += process.readAllStandardError();
        for (qsizetype end = pending.indexOf('\n'); end >= 0; end = pending.indexOf('\n')) {
            const QByteArray line = pending.left(end).trimmed();
            pending.remove(0, end + 1);
            if (!line.startsWith(kFirstFlush)) continue;
            bool ok = false;
            const double stamp = line.mid(sizeof kFirstFlush - 1).toDouble(&ok);
            if (ok) result = FirstPaint{(stamp - started) * 1000.0, cpuMs(process.processId())};
            break;
        }
    }
    process.kill();
    process.waitForFinished();
    return result;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 != 0 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    QStringList programs = QCoreApplication::arguments().mid(1);
    int runs = kDefaultRuns;
    if (programs.size() >= 2 && programs[0] == QStringLiteral("--runs")) {
        runs = std::max(1, programs[1].toInt());
        programs = programs.mid(2);
    }
    if (!QFile::exists(flushProbe())) {
        std::fprintf(stderr, "norvik_first_paint: %s is missing\n", qPrintable(flushProbe()));
        return 2;
    }
    if (programs.size() < 2) {
        std::fprintf(stderr, "usage: norvik_first_paint [--runs N] BARE_WINDOW PROGRAM...\n");
        return 2;
    }
    const auto count = static_cast<std::size_t>(programs.size());
    std::vector<std::vector<double>> wall(count);
    std::vector<std::vector<double>> cpu(count);
    for (int run = 0; run < runs; ++run) {
        for (std::size_t i = 0; i < count; ++i) {  // in turn, so that load spreads evenly
            const QString& program = programs[static_cast<qsizetype>(i)];
            const std::optional<FirstPaint> paint = firstPaint(program);
            if (!paint) {
                std::fprintf(stderr, "%s: no first paint within %d ms\n", qPrintable(program), kPaintWaitMs);
                return 1;
            }
            wall[i].push_back(paint->wallMs);
            cpu[i].push_back(paint->cpuMs);
        }
    }
    const double bareWall = median(wall.front());
    const double bareCpu = median(cpu.front());
    std::printf("first paint, median of %d runs   %10s %8s %10s %8s\n", runs, "wall ms", "ratio", "CPU ms", "ratio");
    for (std::size_t i = 0; i < count; ++i) {
        const double middleWall = median(wall[i]);
        const double middleCpu = median(cpu[i]);
        std::printf("%-32s %10.1f %8.2f %10.1f %8.2f\n",
                    qPrintable(programs[static_cast<qsizetype>(i)].section(QLatin1Char('/'), -1)), middleWall,
                    middleWall / bareWall, middleCpu, middleCpu / bareCpu);
    }
    return 0;
}
