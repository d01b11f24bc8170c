/*
 * Keeps a metrics file current from a text callback: start() writes and arms a timer whose handler
 * writes and arms it again, until finish() cancels the wait. Writing is synchronous, so the last
 * write works even after the io_context has stopped.
 */
#include "metrics_file.h"

#include <cstdio>
#include <utility>

#include "agent_config.h"
#include "request_log.h"

namespace norvik::agent {

namespace fs = std::filesystem;

MetricsFileWriter::MetricsFileWriter(boost::asio::io_context& io, fs::path path, Text text,
                                     std::chrono::milliseconds interval)
    : path_(std::move(path)), text_(std::move(text)), interval_(interval), timer_(io) {
    if (path_.extension() != ".prom")
        logNote("note: node_exporter's textfile collector reads only files ending in .prom, not " + path_.string());
}

void MetricsFileWriter::start() {
    write();
    scheduleNext();
}

void MetricsFileWriter::finish() {
    timer_.cancel();
    write();
}

void MetricsFileWriter::scheduleNext() {
    timer_.expires_after(interval_);
    timer_.async_wait([this](const boost::system::error_code& error) {
        // A cancelled wait arrives here as an error; returning without a new wait ends the chain.
        if (error) return;
        write();
        // Armed only after the write, so the interval runs from its end: a write of 1 s spaces 5 s
        // intervals 6 s apart.
        scheduleNext();
    });
}

// A failure is logged once, not every few seconds; the agent serves on.
void MetricsFileWriter::write() {
    std::string error;
    if (replaceFile(path_, text_(), error)) {
        if (failing_) logNote("the metrics file " + path_.string() + " is written again");
        failing_ = false;
        return;
    }
    if (!failing_) {
        char every[32];
        std::snprintf(every, sizeof every, "%g s", std::chrono::duration<double>(interval_).count());
        logNote("cannot write the metrics file: " + error + "; the agent serves on and tries again every " + every +
                " (the folder must exist and be writable for the agent's user)");
    }
    failing_ = true;
}

}  // namespace norvik::agent
