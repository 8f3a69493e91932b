// SPDX-License-Identifier: MIT
// SPDX-FileCopyrightText: 2026 Brackenlow
// Termination signals (SIGINT, SIGTERM, SIGHUP: a host, xss-lock, a closed terminal) taken on a
// thread of their own, so that one is seen at once whatever the saver is doing: building a scene
// on a large screen takes a good part of a second, and the handler of a signal could do nothing
// but note it. On X11 and Wayland the display server takes the windows away with the
// connection, so the process can end there and then, once the focus is given back; a console
// keeps SDL's teardown, which gives the screen back to the text console, so there the loop is
// asked to end and woken.
#pragma once

#include <functional>

namespace dw {

class StopSignals {
public:
    // Blocks the signals in this thread, and so in every thread made after it, and starts
    // watching for them. Until told otherwise a signal ends the process at once with status 0.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // A signal ends the process at once, after running before (on the watching thread, never at
    // the same time as anything else given here).
    void end_at_once(std::function<void()> before = nullptr);
    // A signal only asks: asked() turns true and wake_fd() becomes readable.
    void ask_only();
    bool asked() const;
    // Readable once a signal has asked the run to end; for the loop's waits.
    int wake_fd() const;
    // Runs f while no signal is being acted on, so what before() uses is never used at once by
    // both threads.
    void exclusive(const std::function<void()>& f);
};

}  // namespace dw
