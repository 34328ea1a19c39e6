#pragma once
// The engine's log: plain text lines, in order, to any number of sinks.
//
// The system's own messages ("Render Aborted", "Panorama Captured", ...) are written
// exactly as given, with nothing added. Errors are marked as errors: the terminal sink
// prints them on stderr prefixed "error: ", and sinks receive the level alongside the
// text. Thread-safe: the audio thread may log too.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

enum class LogLevel { Info, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

class Log {
public:
    using Sink = std::function<void(LogLevel, std::string_view)>;

    void info(std::string_view text);
    void error(std::string_view text);
    void write(LogLevel level, std::string_view text);

    // Adds a sink; returns its id for removeSink().
    int addSink(Sink sink);
    void removeSink(int id);

    // Keeps every line in memory as well (off by default); tests read them back.
    void setCapture(bool on);
    std::vector<LogLine> lines() const;
    bool contains(std::string_view text) const;
    std::size_t count(std::string_view text) const;
    void clearCaptured();

    // Sink that prints info lines on stdout and error lines on stderr as "error: text".
    static Sink terminal();

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, Sink>> sinks_;
    int nextId_ = 1;
    bool capture_ = false;
    std::vector<LogLine> captured_;
};

}  // namespace halocast
