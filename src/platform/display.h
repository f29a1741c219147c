// The display as the game sees it: fullscreen on or off, the size of the window (or of the
// fullscreen mode) among the sizes the display offers, and vertical sync.
#pragma once

#include <string>
#include <vector>

namespace rb {

struct DisplayMode {
    int width = 0, height = 0;
    bool operator==(const DisplayMode&) const = default;
};

class Display {
public:
    virtual ~Display() = default;
    // Set when the command line chose the window (size, fullscreen) or a benchmark runs: the
    // stored display options are then not applied at start-up (the options screen still changes them).
    bool pinned = false;
    // Set once the stored display options have been applied in this run.
    bool settingsApplied = false;
    // The sizes the game may ask for, largest first, each once: the display's own modes and the
    // common window sizes that fit on it.
    virtual std::vector<DisplayMode> modes() const = 0;
    // The size now: the window's, or the fullscreen mode's.
    virtual DisplayMode size() const = 0;
    // Each returns false when the display refuses; the old state then stays.
    virtual bool setSize(DisplayMode mode) = 0;
    virtual bool fullscreen() const = 0;
    virtual bool setFullscreen(bool on) = 0;
    // The stored wish (what the options show), and what the driver presents with: -1 adaptive
    // sync, 1 every refresh, 0 unsynced (a driver may refuse the wish).
    virtual bool vsync() const = 0;
    virtual bool setVsync(bool on) = 0;
    virtual int swapInterval() const { return vsync() ? 1 : 0; }

    bool offers(DisplayMode m) const {
        for (const DisplayMode& o : modes())
            if (o == m) return true;
        return false;
    }
};

// A display without a screen (headless runs and tests): a fixed list of modes, every request granted
// unless it is not on the list.
class HeadlessDisplay : public Display {
public:
    std::vector<DisplayMode> offered{{1920, 1080}, {1600, 900}, {1366, 768}, {1280, 720}, {1024, 768}, {800, 600}};
    DisplayMode current{1280, 720};
    bool isFullscreen = false, isVsync = true;

    std::vector<DisplayMode> modes() const override { return offered; }
    DisplayMode size() const override { return current; }
    bool setSize(DisplayMode m) override {
        if (!offers(m)) return false;
        current = m;
        return true;
    }
    bool fullscreen() const override { return isFullscreen; }
    bool setFullscreen(bool on) override {
        isFullscreen = on;
        return true;
    }
    bool vsync() const override { return isVsync; }
    bool setVsync(bool on) override {
        isVsync = on;
        return true;
    }
};

} // namespace rb
