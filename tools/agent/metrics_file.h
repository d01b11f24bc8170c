// --metrics-file PATH: the metrics text for node_exporter's textfile
// collector, which reads every *.prom file of its folder at each scrape.
// The file is written now, every few seconds and once more at the end,
// each time whole: into a temporary file beside it, renamed over it, so
// that a scrape never reads half a file.
#pragma once

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

namespace norvik::agent {

class MetricsFileWriter {
public:
    using Text = std::function<std::string()>;
    static constexpr std::chrono::seconds kInterval{5};

    MetricsFileWriter(boost::asio::io_context& io, std::filesystem::path path, Text text,
                      std::chrono::milliseconds interval = kInterval);

    // Writes now and then every interval, on the io_context's thread.
    void start();
    // Writes a last time; no more after it.
    void finish();

private:
    void write();
    void scheduleNext();

    std::filesystem::path path_;
    Text text_;
    std::chrono::milliseconds interval_;
    boost::asio::steady_timer timer_;
    bool failing_ = false;  // a failure was logged; the next success is logged too
};

}  // namespace norvik::agent
