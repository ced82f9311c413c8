/*
 * Synthesizes X11 input and reads window state for a test host: pointer, key and close events are
 * built by hand and sent with XSendEvent straight to a chosen window, never through the display's
 * real pointer or keyboard. Clicks and drags first find the deepest window under the point with
 * windowAt, then send each event through send, which fills it in, syncs it to the server and runs
 * letEventsArrive so the receiver handles it before the next one. All methods share one display
 * connection and eventTime, which rises 30 ms per event so timestamps always increase. Property
 * reads (titles, the plug-in's message) and shownWindows use the same connection.
 */
#include "WindowPointer.h"

#include "WindowMessage.h"

// After JUCE's headers: X11 defines macros that clash with JUCE names.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/XKBlib.h>
#include <X11/keysym.h>

#include <unistd.h>

namespace vhost
{
namespace
{
// Motion events between press and release; from (0,0) to (80,40) moves by (10,5) each step, and
// step 8 lands exactly on to.
constexpr int dragSteps = 8;
// Between the events of one gesture; two clicks this close make a double-click.
constexpr unsigned long eventSpacingMs = 30;
} // namespace

// The connection is this object's own; when DISPLAY names no reachable server it stays null and
// isOpen reports false.
WindowPointer::WindowPointer (std::function<void()> letEventsArriveIn)
    : letEventsArrive (std::move (letEventsArriveIn))
{
    display = XOpenDisplay (nullptr);
}

WindowPointer::~WindowPointer()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

// Each pass asks which child of target holds the point, always translating from top so at stays in
// top's pixels; the loop ends when no child is there. Returns 0 without a display, otherwise at
// least window itself.
unsigned long WindowPointer::windowAt (unsigned long window, juce::Point<int> at) const
{
    auto* dpy = static_cast<Display*> (display);
    if (dpy == nullptr)
        return 0;

    const auto top = (Window) window;
    Window target = top, child = None;
    int x = 0, y = 0;

    while (XTranslateCoordinates (dpy, top, target, at.x, at.y, &x, &y, &child) && child != None)
        target = child;

    return target;
}

bool WindowPointer::send (unsigned long window, unsigned long targetWindow, juce::Point<int> at, Kind kind)
{
    auto* dpy = static_cast<Display*> (display);
    const auto target = (Window) targetWindow;

    // The point in the target's own pixels, also when it lies outside it (as during a drag).
    int x = 0, y = 0;
    Window unused = None;
    if (dpy == nullptr || ! XTranslateCoordinates (dpy, (Window) window, target, at.x, at.y, &x, &y, &unused))
        return false;

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (dpy, target, &attributes) == 0)
        return false;

    int rootX = 0, rootY = 0;
    // Root coordinates fill x_root and y_root, which toolkits may read instead of x and y.
    XTranslateCoordinates (dpy, target, attributes.root, x, y, &rootX, &rootY, &unused);

    XEvent event {};
    long mask = 0;
    // Spacing each event 30 ms after the last keeps two clicks within double-click distance of
    // each other.
    eventTime += eventSpacingMs;

    // Motion and button events share their leading fields.
    const auto fill = [&] (auto& e, int type, unsigned state)
    {
        e.type = type;
        e.window = target;
        e.root = attributes.root;
        e.time = eventTime;
        e.x = x;
        e.y = y;
        e.x_root = rootX;
        e.y_root = rootY;
        e.state = state;
        e.same_screen = True;
    };

    if (kind == Kind::move)
    {
        // Moves only occur inside a drag, so they report button 1 as held.
        fill (event.xmotion, MotionNotify, Button1Mask);
        event.xmotion.is_hint = NotifyNormal;
        // Reaches clients listening for any motion or only for motion with button 1 down.
        mask = PointerMotionMask | ButtonMotionMask | Button1MotionMask;
    }
    else
    {
        const bool press = kind == Kind::press;
        // State describes the buttons before the event: none down on press, button 1 down on
        // release.
        fill (event.xbutton, press ? ButtonPress : ButtonRelease, press ? 0u : (unsigned) Button1Mask);
        event.xbutton.button = Button1;
        mask = press ? ButtonPressMask : ButtonReleaseMask;
    }

    event.xany.display = dpy;
    // Propagate is False, so only clients selecting mask on target get it; XSync pushes it to the
    // server before the host's loop runs.
    const bool sent = XSendEvent (dpy, target, False, mask, &event) != 0;
    XSync (dpy, False);

    if (letEventsArrive != nullptr)
        letEventsArrive();

    return sent;
}

bool WindowPointer::drag (unsigned long window, juce::Point<int> from, juce::Point<int> to)
{
    // The window pressed on takes the whole gesture, as the server's implicit grab gives it.
    const auto target = windowAt (window, from);

    // A failed press sends nothing more; move results are ignored and the release's result is
    // returned.
    if (target == 0 || ! send (window, target, from, Kind::press))
        return false;

    for (int i = 1; i <= dragSteps; ++i)
        send (window, target, from + (to - from) * i / dragSteps, Kind::move);

    return send (window, target, to, Kind::release);
}

bool WindowPointer::doubleClick (unsigned long window, juce::Point<int> at)
{
    // The second click is sent only when the first succeeded; the two presses are 60 ms apart.
    return click (window, at) && click (window, at);
}

bool WindowPointer::click (unsigned long window, juce::Point<int> at)
{
    const auto target = windowAt (window, at);
    return target != 0 && send (window, target, at, Kind::press) && send (window, target, at, Kind::release);
}

bool WindowPointer::sendKey (unsigned long targetWindow, unsigned long keysym)
{
    const auto keycode = XKeysymToKeycode (static_cast<Display*> (display), (KeySym) keysym);
    // Keycode 0 means no key on this keyboard produces the keysym; no modifiers are held.
    return keycode != 0 && sendKeycode (targetWindow, keycode, 0);
}

// One event serves both press and release, only its type and time changing; the first failed send
// stops before the release.
bool WindowPointer::sendKeycode (unsigned long targetWindow, unsigned keycode, unsigned state)
{
    auto* dpy = static_cast<Display*> (display);
    const auto target = (Window) targetWindow;

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (dpy, target, &attributes) == 0)
        return false;

    XEvent event {};
    auto& key = event.xkey;
    key.display = dpy;
    key.window = target;
    key.root = attributes.root;
    key.keycode = keycode;
    key.state = state;
    key.same_screen = True;

    for (const auto type : { KeyPress, KeyRelease })
    {
        key.type = type;
        eventTime += eventSpacingMs;
        key.time = eventTime;

        if (XSendEvent (dpy, target, False, type == KeyPress ? KeyPressMask : KeyReleaseMask, &event) == 0)
            return false;

        XSync (dpy, False);

        if (letEventsArrive != nullptr)
            letEventsArrive();
    }

    return true;
}

unsigned long WindowPointer::keyTarget (unsigned long window) const
{
    auto* dpy = static_cast<Display*> (display);
    XWindowAttributes attributes {};
    if (dpy == nullptr || XGetWindowAttributes (dpy, (Window) window, &attributes) == 0)
        return 0;

    // The deepest window at the centre, e.g. (200,150) in a 400x300 window, is where the toolkit's
    // focused content is expected.
    return windowAt (window, { attributes.width / 2, attributes.height / 2 });
}

bool WindowPointer::askToClose (unsigned long window)
{
    auto* dpy = static_cast<Display*> (display);
    if (dpy == nullptr)
        return false;

    XEvent event {};
    auto& message = event.xclient;
    message.type = ClientMessage;
    message.window = (Window) window;
    // Both atoms are created if absent, so the message can always be formed.
    message.message_type = XInternAtom (dpy, "WM_PROTOCOLS", False);
    message.format = 32;
    message.data.l[0] = (long) XInternAtom (dpy, "WM_DELETE_WINDOW", False);
    eventTime += eventSpacingMs;
    // The protocol carries a timestamp in the second data word.
    message.data.l[1] = (long) eventTime;

    // With an empty mask the event goes to the client that created the window.
    if (XSendEvent (dpy, (Window) window, False, NoEventMask, &event) == 0)
        return false;

    XSync (dpy, False);

    if (letEventsArrive != nullptr)
        letEventsArrive();

    return true;
}

juce::String WindowPointer::textOf (unsigned long window, const char* propertyName) const
{
    auto* dpy = static_cast<Display*> (display);
    // With only_if_exists True an atom nobody interned yields None, since then no window can carry
    // that property; nothing is created.
    const auto property = dpy != nullptr ? XInternAtom (dpy, propertyName, True) : None;
    if (property == None)
        return {};

    Atom actual = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    juce::String value;

    // Length is in 32-bit units, so up to 256 KiB is read; only 8-bit data is taken as text, count
    // being its bytes.
    if (XGetWindowProperty (dpy, (Window) window, property, 0, 1 << 16, False, AnyPropertyType, &actual, &format, &count, &after, &data)
            == Success
        && data != nullptr && format == 8)
        value = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int) count);

    if (data != nullptr)
        XFree (data);
    return value;
}

juce::String WindowPointer::titleOf (unsigned long window) const
{
    // JUCE stores its titles as UTF-8 in WM_NAME.
    const auto title = textOf (window, "_NET_WM_NAME");
    // An empty _NET_WM_NAME falls back to WM_NAME.
    return title.isNotEmpty() ? title : textOf (window, "WM_NAME");
}

juce::String WindowPointer::messageOf (unsigned long window) const
{
    return textOf (window, morvane::platform::windowMessageProperty);
}

bool WindowPointer::pressKey (unsigned long window, const juce::String& key)
{
    // "close" is handled before any key lookup and needs no key target.
    if (key == "close")
        return askToClose (window);

    const auto target = keyTarget (window);
    // Any other name gives NoSymbol and so false.
    const auto keysym = key == "return" ? XK_Return : key == "escape" ? XK_Escape : NoSymbol;
    return target != 0 && keysym != NoSymbol && sendKey (target, (unsigned long) keysym);
}

bool WindowPointer::typeText (unsigned long window, const juce::String& text)
{
    auto* dpy = static_cast<Display*> (display);
    const auto target = keyTarget (window);

    if (dpy == nullptr || target == 0)
        return false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        // Latin-1 characters are their own keysyms; others are 0x01000000 + their code point.
        const auto c = (juce::uint32) p.getAndAdvance();
        // "é" (U+00E9) becomes keysym 0xE9; "€" (U+20AC) becomes 0x010020AC.
        const auto keysym = (KeySym) (c < 0x100 ? c : 0x01000000 + c);
        const auto keycode = XKeysymToKeycode (dpy, keysym);

        if (keycode == 0)
            return false;

        // The keysym's column in the keycode's row: the second column needs Shift.
        unsigned state = 0;
        // Group 0, level 0 is the unshifted symbol; level 1 is the shifted one. A keysym at
        // neither level fails the whole text.
        if (XkbKeycodeToKeysym (dpy, keycode, 0, 0) != keysym)
        {
            if (XkbKeycodeToKeysym (dpy, keycode, 0, 1) != keysym)
                return false;
            state = ShiftMask;
        }

        // Characters before a failing one have already been sent.
        if (! sendKeycode (target, keycode, state))
            return false;
    }

    return true;
}

std::vector<unsigned long> WindowPointer::shownWindows() const
{
    std::vector<unsigned long> shown;
    auto* dpy = static_cast<Display*> (display);
    // When no client has interned the atom, no window records a process, so the list is empty.
    const auto pidAtom = dpy != nullptr ? XInternAtom (dpy, "_NET_WM_PID", True) : None;
    if (pidAtom == None)
        return shown;

    // The process that made a window, as its toolkit recorded it; -1 when none is recorded.
    const auto processOf = [dpy, pidAtom] (Window w)
    {
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        long pid = -1;

        // Xlib returns format-32 data as longs, hence the read as unsigned long.
        if (XGetWindowProperty (dpy, w, pidAtom, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success
            && data != nullptr && format == 32 && count == 1)
            pid = (long) *reinterpret_cast<unsigned long*> (data);

        if (data != nullptr)
            XFree (data);
        return pid;
    };

    // Windows that record no process (a window manager's frames) are searched for their clients.
    const std::function<void (Window)> visit = [&] (Window parent)
    {
        Window root = None, up = None;
        Window* children = nullptr;
        unsigned int count = 0;
        if (XQueryTree (dpy, parent, &root, &up, &children, &count) == 0)
            return;

        for (unsigned int i = 0; i < count; ++i)
        {
            const auto pid = processOf (children[i]);

            // Windows of this process are collected when viewable and are not searched further.
            if (pid == (long) getpid())
            {
                XWindowAttributes attributes {};
                if (XGetWindowAttributes (dpy, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                    shown.push_back (children[i]);
            }
            else if (pid < 0)
            {
                // Windows recording another process are neither collected nor searched.
                visit (children[i]);
            }
        }

        if (children != nullptr)
            XFree (children);
    };

    // The search starts from the default screen's root.
    visit (DefaultRootWindow (dpy));
    return shown;
}
} // namespace vhost
