// Reads what an X11 window shows, the windows of other clients inside it included (a plug-in
// view embedded in the host's window draws through its own connection to the display).
#pragma once

#include <juce_graphics/juce_graphics.h>

namespace vhost
{
class WindowCapture
{
public:
    WindowCapture();
    ~WindowCapture();

    // Whether a display was opened (DISPLAY set and reachable).
    bool isOpen() const noexcept { return display != nullptr; }

    // Keeps the window's contents, its children's included, in storage of their own, so that
    // other windows on the same display (tests running side by side) cannot cover them.
    // Without the compositing extension the window is read from the screen.
    void keepContents (unsigned long window);

    // The pixels of area (in the window's own pixels) as opaque RGB; invalid when unreadable.
    juce::Image capture (unsigned long window, juce::Rectangle<int> area);

    // Whether DISPLAY names a display this run may use.
    static bool displayNamed();

    // For a run that opens no window: JUCE connects to ":0.0" when DISPLAY is empty, which would
    // tie the run to whatever server happens to be there (and end it when that server goes).
    // DISPLAY is set to a name no display can have instead.
    static void stayOffDisplays();

    // What a standalone JUCE application sets up for Xlib, which a command-line tool must do
    // itself before the first Xlib call: thread support (the plug-in's own message thread may
    // talk to the display), and error handlers that let a refused request pass instead of
    // ending the process (JUCE's windows ask for window-manager atoms a bare X server lacks).
    static void prepareProcess();

private:
    void* display = nullptr;
    bool composite = false;

    JUCE_DECLARE_NON_COPYABLE (WindowCapture)
};
} // namespace vhost
