/*
 * Passes each line to the error tally, the optional in-memory capture and then the sinks in the
 * order they were added. One mutex guards all of that state and stays locked while the sinks run,
 * so lines from different threads never interleave. A sink must therefore not call back into the
 * same log: the mutex is not recursive and the call would deadlock.
 */
#include "platform/os/Log.h"

#include <cstdio>

namespace halocast {

void Log::info(std::string_view text) { write(LogLevel::Info, text); }
void Log::warning(std::string_view text) { write(LogLevel::Warning, text); }
void Log::error(std::string_view text) { write(LogLevel::Error, text); }

void Log::write(LogLevel level, std::string_view text) {
    std::lock_guard lock(mutex_);
    // The count rises only for errors, and its old value of 0 marks the first one.
    if (level == LogLevel::Error && errors_++ == 0) firstError_ = text;
    if (capture_) captured_.push_back({level, std::string(text)});
    for (auto& [id, sink] : sinks_) sink(level, text);
}

int Log::addSink(Sink sink) {
    std::lock_guard lock(mutex_);
    sinks_.emplace_back(nextId_, std::move(sink));
    return nextId_++;
}

void Log::removeSink(int id) {
    // An unknown id removes nothing.
    std::lock_guard lock(mutex_);
    std::erase_if(sinks_, [id](auto& s) { return s.first == id; });
}

std::size_t Log::errorCount() const {
    std::lock_guard lock(mutex_);
    return errors_;
}

std::string Log::firstError() const {
    std::lock_guard lock(mutex_);
    return firstError_;
}

void Log::setCapture(bool on) {
    std::lock_guard lock(mutex_);
    // Switching off keeps the lines captured so far.
    capture_ = on;
}

std::vector<LogLine> Log::lines() const {
    std::lock_guard lock(mutex_);
    return captured_;
}

// Takes no lock here because count() takes it.
bool Log::contains(std::string_view text) const { return count(text) > 0; }

std::size_t Log::count(std::string_view text) const {
    std::lock_guard lock(mutex_);
    std::size_t n = 0;
    // Matches whole lines, not parts of them.
    for (auto& l : captured_)
        if (l.text == text) ++n;
    return n;
}

void Log::clearCaptured() {
    std::lock_guard lock(mutex_);
    captured_.clear();
}

Log::Sink Log::terminal() {
    return [](LogLevel level, std::string_view text) {
        if (level != LogLevel::Info) {
            // A string_view need not end in NUL, so the length is passed as the precision.
            std::fprintf(stderr, "%s: %.*s\n", level == LogLevel::Error ? "error" : "warning", int(text.size()),
                         text.data());
            std::fflush(stderr);
        } else {
            std::fprintf(stdout, "%.*s\n", int(text.size()), text.data());
            std::fflush(stdout);
        }
    };
}

}  // namespace halocast
