#pragma once
// The engine's log: plain text lines, in order, to any number of sinks.
//
// The system's own messages ("Render Aborted", "Panorama Captured", ...) are written
// exactly as given, with nothing added. Errors and warnings are marked as such: the
// terminal sink prints them on stderr prefixed "error: " or "warning: ", and sinks
// receive the level alongside the text. Thread-safe: the audio thread may log too.

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace halocast {

enum class LogLevel { Info, Warning, Error };

struct LogLine {
    LogLevel level;
    std::string text;
};

class Log {
public:
    using Sink = std::function<void(LogLevel, std::string_view)>;

    void info(std::string_view text);
    // Something the user should change, although the run goes on (a password kept in the
    // clear, a key press the run never reached).
    void warning(std::string_view text);
    void error(std::string_view text);
    void write(LogLevel level, std::string_view text);

    // Adds a sink; returns its id for removeSink().
    int addSink(Sink sink);
    void removeSink(int id);

    // The error lines written so far, and the first of them ("" before one came): a run
    // that logged an error has failed, whatever else it did (the command line's exit
    // status and summary say so).
    std::size_t errorCount() const;
    std::string firstError() const;

    // Keeps every line in memory as well (off by default); tests read them back.
    void setCapture(bool on);
    std::vector<LogLine> lines() const;
    bool contains(std::string_view text) const;
    std::size_t count(std::string_view text) const;
    void clearCaptured();

    // Sink that prints info lines on stdout, and error and warning lines on stderr as
    // "error: text" and "warning: text".
    static Sink terminal();

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<int, Sink>> sinks_;
    int nextId_ = 1;
    bool capture_ = false;
    std::size_t errors_ = 0;
    std::string firstError_;
    std::vector<LogLine> captured_;
};

}  // namespace halocast
