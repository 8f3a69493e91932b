// Idle inhibitors held over the session bus: video players, presentations and browsers ask
// org.freedesktop.ScreenSaver.Inhibit not to start a screen saver while they play. Where the
// desktop serves that name itself and GNOME's session manager keeps the count, it is asked;
// where nobody serves it, this watcher does.
#pragma once

#include <cstdint>
#include <map>
#include <string>

struct sd_bus;
struct sd_bus_slot;

namespace dw {

class Inhibitors {
public:
    // Never fails: without a session bus there is no inhibitor to honour.
    Inhibitors();
    ~Inhibitors();
    Inhibitors(const Inhibitors&) = delete;
    Inhibitors& operator=(const Inhibitors&) = delete;

    // True while a program holds an inhibitor.
    bool held();
    // Where inhibitors are read from, for the watcher's line: ", honouring …" or "".
    std::string summary() const;

    // For the watcher's poll: the bus descriptor (-1 without a bus), its events, and how long
    // to wait at most; waiting: the watcher waits for an inhibitor to go.
    int fd() const;
    short events() const;
    int timeout_ms(bool waiting) const;
    void process();

private:
    friend struct ScreenSaverService;  // the bus handlers

    sd_bus* bus_ = nullptr;
    bool serving_ = false;        // this process owns org.freedesktop.ScreenSaver
    bool gnome_session_ = false;  // GNOME's session manager keeps the inhibitors
    sd_bus_slot* slots_[3] = {};
    uint32_t next_cookie_ = 1;
    std::map<uint32_t, std::string> cookies_;  // cookie -> the unique bus name that holds it
};

}  // namespace dw
