// Pointer input for an X11 window, the windows of other clients inside it included (a plug-in
// view embedded in the host's window takes its own events).
#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <vector>

namespace vhost
{
class WindowPointer
{
public:
    // Runs the host's message loop between events, so that the receiving window handles each
    // one before the next arrives.
    explicit WindowPointer (std::function<void()> letEventsArrive);
    ~WindowPointer();

    bool isOpen() const noexcept { return display != nullptr; }

    // A left-button press at from (in the window's own pixels), a drag to to in a few steps, and
    // the release there; or two clicks at one point. The events go straight to the deepest
    // window under the point, as a user's pointer would deliver them, without moving the
    // display's one pointer (other tests may share the display). False when nothing lies there.
    bool drag (unsigned long window, juce::Point<int> from, juce::Point<int> to);
    bool doubleClick (unsigned long window, juce::Point<int> at);
    bool click (unsigned long window, juce::Point<int> at);

    // The top-level windows of this process that are shown now: the host's window and any dialog
    // a plug-in opened (a window of its own, found by the process id its toolkit records).
    std::vector<unsigned long> shownWindows() const;

    // A press and release of "return" or "escape", sent to the deepest window in the middle of
    // window. The toolkit that owns that window hands it to its focused or modal component (a
    // dialog takes Return as its default button). "close" asks the window to close instead, as
    // the close button of its frame does (WM_DELETE_WINDOW).
    bool pressKey (unsigned long window, const juce::String& key);

    // The window's title (_NET_WM_NAME, else WM_NAME); empty when it has none.
    juce::String titleOf (unsigned long window) const;

    // The text of the plug-in's message that the window shows (see platform/WindowMessage.h);
    // empty when it has none, as a file dialog.
    juce::String messageOf (unsigned long window) const;

    // Each character of text as its key on the display's keyboard, with Shift held where the
    // character needs it ("~" is Shift and the grave key on a US layout), sent as above. False
    // when a character has no key.
    bool typeText (unsigned long window, const juce::String& text);

private:
    enum class Kind { press, move, release };
    unsigned long windowAt (unsigned long window, juce::Point<int> at) const;
    bool send (unsigned long window, unsigned long target, juce::Point<int> at, Kind kind);
    bool sendKey (unsigned long target, unsigned long keysym);
    bool sendKeycode (unsigned long target, unsigned keycode, unsigned state);
    bool askToClose (unsigned long window);
    unsigned long keyTarget (unsigned long window) const;
    juce::String textOf (unsigned long window, const char* property) const;

    void* display = nullptr;
    std::function<void()> letEventsArrive;
    unsigned long eventTime = 1000;

    JUCE_DECLARE_NON_COPYABLE (WindowPointer)
};
} // namespace vhost
