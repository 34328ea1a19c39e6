#pragma once
// The command line's own output: the engine's log lines, one progress bar, and the lines
// at the end of a run.
//
// On a terminal (stdout a tty) the bar is redrawn in place on the last line: a log line
// that arrives meanwhile clears it, is printed, and the bar is drawn again under it, so
// nothing is ever printed into the bar. Without a terminal nothing uses cursor control:
// progress is a plain line each time a phase passes another 10 %.
//
// Info lines go to stdout, warnings and errors to stderr ("warning: ", "error: "). Every
// control character of a line but its line breaks is shown escaped ("\u001b"), so that
// what a setting or a file name holds never acts on the terminal.
// Thread-safe: the log may write from the audio thread.

#include "platform/os/Log.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>

namespace halocast {

class Terminal {
public:
    // `interactive`: draw a bar in place (stdout is a terminal).
    explicit Terminal(bool interactive);
    ~Terminal();

    // The sink for the engine's log.
    Log::Sink sink();
    void write(LogLevel level, std::string_view text);

    // Progress of a phase ("rendering", "encoding"): `done` of `total` units; `extra` is
    // shown after the bar on a terminal. A new phase ends the bar of the one before.
    void progress(const std::string& phase, long done, long total, const std::string& extra = {});
    // Ends the bar's line (the bar stays on screen as it was last drawn).
    void endProgress();
    // Takes the bar off the screen and forgets the phase (a phase that failed: its error
    // lines stay last).
    void dropProgress();

    bool interactive() const { return interactive_; }

private:
    void clearBarLocked();
    void drawBarLocked();

    std::mutex mutex_;
    bool interactive_;
    std::string phase_;
    std::string bar_;     // what is drawn on the last line, "" when nothing
    int lastTenth_ = -1;  // plain mode: the last 10 % step printed
};

}  // namespace halocast
