/*
 * Writes log lines and a progress bar to the same screen without mixing them. The bar's text and
 * the phase are shared under one mutex: write takes the bar off, prints, and redraws it from the
 * stored text, while progress rebuilds that text and draws only when it differs.
 */
#include "Terminal.h"

#include "platform/os/TextFormat.h"

#include <algorithm>

namespace halocast {

namespace {
constexpr int kBarWidth = 30;
}

Terminal::Terminal(bool interactive) : interactive_(interactive) {}

Terminal::~Terminal() { endProgress(); }

Log::Sink Terminal::sink() {
    // The sink holds a bare `this`, so the Terminal must outlive every call of it.
    return [this](LogLevel level, std::string_view text) { write(level, text); };
}

// The caller holds mutex_, which can't be locked twice. bar_ is kept, so drawBarLocked can bring
// the bar back.
void Terminal::clearBarLocked() {
    if (!interactive_ || bar_.empty()) return;
    std::fputs("\r\x1b[K", stdout);
    std::fflush(stdout);
}

void Terminal::drawBarLocked() {
    if (!interactive_ || bar_.empty()) return;
    // The erase after the text removes what a longer earlier bar left behind.
    std::fputs(("\r" + bar_ + "\x1b[K").c_str(), stdout);
    std::fflush(stdout);
}

namespace {

// `text` with every control character but the line break escaped ("\u001b"), so that
// nothing a setting or a file name holds acts on the terminal.
std::string shown(std::string_view text) {
    std::string out;
    for (std::size_t a = 0; a <= text.size();) {
        std::size_t b = text.find('\n', a);
        if (b == std::string_view::npos) b = text.size();
        out += clipForMessage(text.substr(a, b - a), text.size());
        if (b < text.size()) out += '\n';
        a = b + 1;
    }
    return out;
}

}  // namespace

void Terminal::write(LogLevel level, std::string_view raw) {
    const std::string text = shown(raw);
    std::lock_guard lock(mutex_);
    clearBarLocked();
    if (level == LogLevel::Info) {
        std::fprintf(stdout, "%s\n", text.c_str());
        std::fflush(stdout);
    } else {
        std::fprintf(stderr, "%s: %s\n", level == LogLevel::Error ? "error" : "warning", text.c_str());
        std::fflush(stderr);
    }
    drawBarLocked();
}

void Terminal::progress(const std::string& phase, long done, long total, const std::string& extra) {
    std::lock_guard lock(mutex_);
    if (phase != phase_) {
        if (interactive_ && !bar_.empty()) std::fputs("\n", stdout);
        // With bar_ empty, a later log line doesn't try to erase a bar that is already finished.
        bar_.clear();
        phase_ = phase;
        lastTenth_ = 0;
    }
    if (total <= 0) return;
    const long clamped = std::clamp(done, 0L, total);
    const int percent = int(clamped * 100 / total);
    if (!interactive_) {
        const int tenth = percent / 10;
        // A jump from 9 % to 35 % prints one line, not three; below 10 % nothing is printed.
        if (tenth <= lastTenth_) return;
        lastTenth_ = tenth;
        std::fprintf(stdout, "%s %d%% (%ld of %ld frames)\n", phase.c_str(), percent, clamped, total);
        std::fflush(stdout);
        return;
    }
    const int filled = int(clamped * kBarWidth / total);
    // Names are padded to 9 columns and percentages to 3, so the bars of successive phases line
    // up. 49 of 98 gives 15 of 30 marks and 50 %.
    std::string bar = phase + std::string(phase.size() < 9 ? 9 - phase.size() : 0, ' ') + " [" +
                      std::string(std::size_t(filled), '#') + std::string(std::size_t(kBarWidth - filled), '.') + "] " +
                      std::string(percent < 10    ? 2
                                  : percent < 100 ? 1
                                                  : 0,
                                  ' ') +
                      std::to_string(percent) + "%  " + std::to_string(clamped) + " of " + std::to_string(total) +
                      " frames";
    if (!extra.empty()) bar += "  " + extra;
    if (bar == bar_) return;
    bar_ = std::move(bar);
    drawBarLocked();
}

void Terminal::dropProgress() {
    std::lock_guard lock(mutex_);
    // Erase first: clearBarLocked does nothing once bar_ is empty.
    clearBarLocked();
    bar_.clear();
    phase_.clear();
    lastTenth_ = 0;
}

void Terminal::endProgress() {
    std::lock_guard lock(mutex_);
    if (interactive_ && !bar_.empty()) {
        std::fputs("\n", stdout);
        std::fflush(stdout);
    }
    bar_.clear();
    phase_.clear();
    lastTenth_ = 0;
}

}  // namespace halocast
