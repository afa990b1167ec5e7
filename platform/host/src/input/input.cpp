// The user's input lines: one source, read in order by every prompt.
#include "korsim/input.h"

#include <unistd.h>

#include <cstdio>
#include <deque>
#include <mutex>

#include "korsim/host.h"

namespace korsim {

namespace {

struct InputState {
    std::deque<std::string> lines;  // read ahead, or handed over by a test
    FILE* file = nullptr;           // the source still to read (null: none)
    // True only for a file opened by bind_input, so close_source leaves stdin open.
    bool own_file = false;
    std::vector<std::string> prompts;
};

// Not recursive: the helpers below, from close_source to show_locked, expect it to be held
// already.
std::mutex g_mu;
InputState g_in;

void close_source() {
    if (g_in.own_file && g_in.file) std::fclose(g_in.file);
    g_in.file = nullptr;
    g_in.own_file = false;
}

// Reads one more line from the source into the queue; false at its end.
bool read_ahead() {
    if (!g_in.file) return false;
    std::string line;
    int c;
    // Tells an empty line from the end of the source: "\n" queues an empty line, and a last line
    // without a line feed is still queued.
    bool any = false;
    while ((c = std::fgetc(g_in.file)) != EOF) {
        any = true;
        if (c == '\n') break;
        line += (char)c;
    }
    if (!any) {
        close_source();
        return false;
    }
    g_in.lines.push_back(std::move(line));
    return true;
}

// Queued lines come first; the source is read only when the queue is empty.
bool have_line() { return !g_in.lines.empty() || read_ahead(); }

void show_locked(const std::string& prompt) {
    // Recorded even when nothing is printed, so prompts_shown lists it either way.
    g_in.prompts.push_back(prompt);
    if (host_running() && host().options().show_prompts) {
        std::printf("%s\n", prompt.c_str());
        // Flushed so that the prompt appears before the program waits for input.
        std::fflush(stdout);
    }
}

}  // namespace

void set_input_lines(std::vector<std::string> lines) {
    std::lock_guard<std::mutex> l(g_mu);
    // Closing the source makes the given lines the only input: once they are used up, reads report
    // the end.
    close_source();
    g_in.lines.assign(lines.begin(), lines.end());
}

void show_prompt(const std::string& prompt) {
    std::lock_guard<std::mutex> l(g_mu);
    show_locked(prompt);
}

std::optional<std::string> prompt_line(const std::string& prompt) {
    std::lock_guard<std::mutex> l(g_mu);
    show_locked(prompt);
    if (!have_line()) return std::nullopt;
    std::string s = std::move(g_in.lines.front());
    g_in.lines.pop_front();
    return s;
}

std::optional<std::string> read_line() {
    std::lock_guard<std::mutex> l(g_mu);
    if (!have_line()) return std::nullopt;
    std::string s = std::move(g_in.lines.front());
    g_in.lines.pop_front();
    return s;
}

bool input_from_terminal() {
    std::lock_guard<std::mutex> l(g_mu);
    return g_in.file == stdin && ::isatty(0);
}

// Leaves the line in the queue for take_line, but may wait on the source to get it.
std::optional<std::string> peek_line() {
    std::lock_guard<std::mutex> l(g_mu);
    if (!have_line()) return std::nullopt;
    return g_in.lines.front();
}

// Drops a queued line only and never reads the source, so call it after a successful peek_line.
void take_line() {
    std::lock_guard<std::mutex> l(g_mu);
    if (!g_in.lines.empty()) g_in.lines.pop_front();
}

std::vector<std::string> prompts_shown() {
    std::lock_guard<std::mutex> l(g_mu);
    return g_in.prompts;
}

size_t input_lines_left() {
    std::lock_guard<std::mutex> l(g_mu);
    // An open source counts as one, whatever it still holds: 3 queued lines and an open file give
    // 4.
    return g_in.lines.size() + (g_in.file ? 1 : 0);
}

// A new host reads from the source its options name.
void bind_input(Host& h) {
    std::lock_guard<std::mutex> l(g_mu);
    close_source();
    g_in.lines.clear();
    g_in.prompts.clear();
    const HostOptions& o = h.options();
    if (o.input == InputSource::Stdin) {
        g_in.file = stdin;
    } else if (o.input == InputSource::File) {
        g_in.file = std::fopen(o.events.c_str(), "rb");
        // If the file cannot be opened, file stays null and the host runs as if its input had
        // ended.
        g_in.own_file = g_in.file != nullptr;
    }
}

}  // namespace korsim
