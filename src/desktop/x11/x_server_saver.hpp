// The X server's own screen saver and DPMS, put off while the idle watcher runs. Left as they
// are, the server blanks the screen or powers the monitors down at its own timeout (Xorg's is ten
// minutes, as is the watcher's usual idle time), so a saver started at or after it would never
// be seen. Each of the server's timeouts is moved back by the watcher's idle time: the server
// blanks and powers down as long after the saver starts as it would have after the last input.
// The user's settings come back when the watcher ends.
#pragma once

#include <memory>
#include <string>

namespace dw {

class XServerSaverDelay {
public:
    // Null without an X server, or when the server would neither blank nor power down.
    static std::unique_ptr<XServerSaverDelay> open(double seconds);
    // Puts back each setting the watcher changed, unless someone changed it again meanwhile.
    ~XServerSaverDelay();
    XServerSaverDelay(const XServerSaverDelay&) = delete;
    XServerSaverDelay& operator=(const XServerSaverDelay&) = delete;

    // What was put off, for the watcher's line: "the X server's screen saver and DPMS".
    std::string what() const;

private:
    XServerSaverDelay() = default;
    struct Conn;
    std::unique_ptr<Conn> conn_;
};

// A timeout in seconds moved back by delay, within what the server can hold; 0 (never) stays.
int put_off(int timeout, double delay, int most);

}  // namespace dw
