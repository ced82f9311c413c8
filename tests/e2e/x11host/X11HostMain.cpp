// vantrel-x11-host: a VST 3 host with no JUCE of its own that shows a plug-in's editor in its own
// X11 windows, as Ardour does: the view is embedded in a window of the host's, the plug-in's file
// descriptors and timers are served by the host's loop on its own thread (Linux::IRunLoop), and
// the host's X error handler ends the process on any error it did not provoke itself, as a
// toolkit's does. It opens and closes the editor again and again, and provokes the errors a
// plug-in meets when a window it asks about is gone by the time its request is served. A test
// tool: it prints what it did as "key: value" lines and exits 0 when the run went as planned.
//
//   vantrel-x11-host BUNDLE [--cycles N] [--provocations N] [--wait-for-window-manager SECONDS]
//                    [--over-the-plugin]
//
// --over-the-plugin installs a second handler of the host's over whatever the plug-in installed,
// once the first editor is open, and keeps it: that handler counts the errors of every display
// but the host's own (the plug-in's) instead of ending the process, and prints their requests.

#include <pluginterfaces/gui/iplugview.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>

#include "Vst3ModuleHost.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <dlfcn.h>
#include <limits.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace Steinberg
{
DEF_CLASS_IID (IPlugView)
DEF_CLASS_IID (IPlugFrame)
namespace Linux
{
DEF_CLASS_IID (IRunLoop)
DEF_CLASS_IID (IEventHandler)
DEF_CLASS_IID (ITimerHandler)
} // namespace Linux
} // namespace Steinberg

using namespace Steinberg;
using vhost::check;
using vhost::modulePath;

namespace
{
using Clock = std::chrono::steady_clock;

//==============================================================================
// The host's X error handlers. Xlib calls them on whichever thread meets the error: the plug-in
// may serve its display on a thread of its own until the host's loop takes over.
Display* hostDisplay = nullptr;
std::atomic<bool> expectingOwnError { false };
std::atomic<int> ownErrorsSeen { 0 }, ownErrorRequest { 0 };
std::atomic<int> otherDisplayErrors { 0 };
std::atomic<int> otherDisplayRequests[256] {};

void reportAndExit (const char* handler, Display* display, XErrorEvent* event)
{
    std::fprintf (stderr,
                  "vantrel-x11-host: %s handler: X error %d (request %d.%d, resource 0x%lx) on %s display: exiting, as a toolkit does\n",
                  handler, (int) event->error_code, (int) event->request_code, (int) event->minor_code, event->resourceid,
                  display == hostDisplay ? "the host's own" : "another");
    std::fflush (stderr);
    std::fflush (stdout);
    std::_Exit (3);
}

// As GTK's: ends the process on an error the host did not provoke on purpose.
int hostHandler (Display* display, XErrorEvent* event)
{
    if (display == hostDisplay && expectingOwnError)
    {
        ownErrorRequest = event->request_code;
        ++ownErrorsSeen;
        return 0;
    }
    reportAndExit ("the host's", display, event);
    return 0;
}

// Installed over the plug-in's with --over-the-plugin: what reaches it from another display is
// what the plug-in's requests would make a host without a plug-in handler see.
int lateHostHandler (Display* display, XErrorEvent* event)
{
    if (display != hostDisplay)
    {
        ++otherDisplayRequests[event->request_code];
        ++otherDisplayErrors;
        return 0;
    }
    return hostHandler (display, event);
}

// Which handler is installed: Xlib can only swap, so it is swapped and put back at once.
XErrorHandler installedHandler()
{
    const auto current = XSetErrorHandler (hostHandler);
    XSetErrorHandler (current);
    return current;
}

//==============================================================================
// Takes every edit, as a host's automation would.
class ComponentHandler : public vhost::HostObject<Vst::IComponentHandler>
{
public:
    tresult PLUGIN_API beginEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit (Vst::ParamID, Vst::ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit (Vst::ParamID) override { return kResultOk; }
    tresult PLUGIN_API restartComponent (int32) override { return kResultOk; }
};

//==============================================================================
// The host's window for one editor: a top-level window, and inside it the window the view is
// embedded in.
struct HostWindow
{
    Window top = 0, socket = 0;
    bool mapped = false, framed = false, destroyed = false;
};

// The view's frame, and the host's loop that serves the plug-in's file descriptors and timers on
// the host's thread, with the host's own X events.
class HostLoop : public IPlugFrame, public Linux::IRunLoop
{
public:
    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        if (FUnknownPrivate::iidEqual (asked, FUnknown::iid) || FUnknownPrivate::iidEqual (asked, IPlugFrame::iid))
        {
            *obj = static_cast<IPlugFrame*> (this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual (asked, Linux::IRunLoop::iid))
        {
            *obj = static_cast<Linux::IRunLoop*> (this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView (IPlugView* view, ViewRect* size) override
    {
        if (view == nullptr || size == nullptr || current == nullptr)
            return kInvalidArgument;
        resizeWindow (*current, size->getWidth(), size->getHeight());
        return view->onSize (size);
    }

    tresult PLUGIN_API registerEventHandler (Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (handler == nullptr || fd < 0)
            return kInvalidArgument;
        handlers.push_back ({ handler, fd });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterEventHandler (Linux::IEventHandler* handler) override
    {
        handlers.erase (std::remove_if (handlers.begin(), handlers.end(), [handler] (const auto& h) { return h.handler == handler; }),
                        handlers.end());
        return kResultOk;
    }

    tresult PLUGIN_API registerTimer (Linux::ITimerHandler* handler, Linux::TimerInterval milliseconds) override
    {
        if (handler == nullptr)
            return kInvalidArgument;
        const auto interval = std::chrono::milliseconds (std::max<Linux::TimerInterval> (1, milliseconds));
        timers.push_back ({ handler, interval, Clock::now() + interval });
        return kResultOk;
    }

    tresult PLUGIN_API unregisterTimer (Linux::ITimerHandler* handler) override
    {
        timers.erase (std::remove_if (timers.begin(), timers.end(), [handler] (const auto& t) { return t.handler == handler; }),
                      timers.end());
        return kResultOk;
    }

    static void resizeWindow (const HostWindow& window, int width, int height)
    {
        XResizeWindow (hostDisplay, window.top, (unsigned) std::max (1, width), (unsigned) std::max (1, height));
        XResizeWindow (hostDisplay, window.socket, (unsigned) std::max (1, width), (unsigned) std::max (1, height));
    }

    // One turn of the loop: waits up to timeoutMs for the host's display, a plug-in's file
    // descriptor or a timer, and serves what is ready. Returns whether anything was.
    bool turn (int timeoutMs)
    {
        bool served = drainHostEvents();

        std::vector<pollfd> fds { { ConnectionNumber (hostDisplay), POLLIN, 0 } };
        for (const auto& h : handlers)
            if (std::none_of (fds.begin(), fds.end(), [&h] (const pollfd& p) { return p.fd == h.fd; }))
                fds.push_back ({ h.fd, POLLIN, 0 });

        auto wait = served ? 0 : timeoutMs;
        const auto now = Clock::now();
        for (const auto& t : timers)
            wait = std::min (wait, (int) std::max<long long> (0, std::chrono::duration_cast<std::chrono::milliseconds> (t.due - now).count()));

        if (::poll (fds.data(), (nfds_t) fds.size(), wait) > 0)
        {
            for (size_t i = 1; i < fds.size(); ++i)
            {
                if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                    continue;
                // A handler may unregister others, or itself, while it runs.
                const auto ready = handlers;
                for (const auto& h : ready)
                    if (h.fd == fds[i].fd && isRegistered (h))
                    {
                        h.handler->onFDIsSet (h.fd);
                        served = true;
                    }
            }
        }

        const auto due = Clock::now();
        const auto ticking = timers;
        for (const auto& t : ticking)
            if (t.due <= due && isRegistered (t.handler))
            {
                for (auto& kept : timers)
                    if (kept.handler == t.handler)
                        kept.due = due + kept.interval;
                t.handler->onTimer();
                served = true;
            }

        return drainHostEvents() || served;
    }

    // Lets the editor run for a while, as a musician leaves it open.
    void runFor (int milliseconds)
    {
        const auto deadline = Clock::now() + std::chrono::milliseconds (milliseconds);
        for (auto now = Clock::now(); now < deadline; now = Clock::now())
            turn ((int) std::min<long long> (10, std::chrono::duration_cast<std::chrono::milliseconds> (deadline - now).count()));
    }

    // Has the plug-in handle every event the server has sent it for what the host did so far.
    // Once a second round trip is answered, the server has written out what the first one's
    // requests sent the plug-in (it writes every client's output before it reads on), and no code
    // of the plug-in's has run since to read it: its display's descriptor is ready, and its
    // handler reads and handles all that is there. Returns the descriptors served.
    int serveWhatWasSent()
    {
        XSync (hostDisplay, False);
        XSync (hostDisplay, False);

        std::vector<pollfd> fds;
        for (const auto& h : handlers)
            if (std::none_of (fds.begin(), fds.end(), [&h] (const pollfd& p) { return p.fd == h.fd; }))
                fds.push_back ({ h.fd, POLLIN, 0 });
        int served = 0;
        if (::poll (fds.data(), (nfds_t) fds.size(), 0) > 0)
            for (const auto& fd : fds)
                if ((fd.revents & POLLIN) != 0)
                {
                    const auto ready = handlers;
                    for (const auto& h : ready)
                        if (h.fd == fd.fd && isRegistered (h))
                            h.handler->onFDIsSet (h.fd);
                    ++served;
                }
        return served;
    }

    void waitFor (const std::function<bool()>& done, const std::string& what, double seconds = 20.0)
    {
        const auto deadline = Clock::now() + std::chrono::duration<double> (seconds);
        while (! done())
        {
            check (Clock::now() < deadline, "timed out waiting for " + what);
            turn (10);
        }
    }

    HostWindow makeWindow (int width, int height)
    {
        const auto screen = DefaultScreen (hostDisplay);
        HostWindow window;
        XSetWindowAttributes attributes {};
        attributes.event_mask = StructureNotifyMask;
        attributes.background_pixel = BlackPixel (hostDisplay, screen);
        window.top = XCreateWindow (hostDisplay, RootWindow (hostDisplay, screen), 40, 40, (unsigned) width, (unsigned) height, 0,
                                    CopyFromParent, InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
        XStoreName (hostDisplay, window.top, "vantrel-x11-host");
        window.socket = XCreateWindow (hostDisplay, window.top, 0, 0, (unsigned) width, (unsigned) height, 0,
                                       CopyFromParent, InputOutput, CopyFromParent, CWEventMask | CWBackPixel, &attributes);
        XMapWindow (hostDisplay, window.socket);
        windows[window.top] = window;
        return window;
    }

    HostWindow& state (Window top) { return windows[top]; }

    void forget (Window top) { windows.erase (top); }

    // The window the editor shows in.
    HostWindow* current = nullptr;

private:
    struct Handler
    {
        Linux::IEventHandler* handler;
        int fd;
    };
    struct Timer
    {
        Linux::ITimerHandler* handler;
        std::chrono::milliseconds interval;
        Clock::time_point due;
    };

    bool isRegistered (const Handler& h) const
    {
        return std::any_of (handlers.begin(), handlers.end(), [&h] (const Handler& o) { return o.handler == h.handler && o.fd == h.fd; });
    }

    bool isRegistered (Linux::ITimerHandler* handler) const
    {
        return std::any_of (timers.begin(), timers.end(), [handler] (const Timer& t) { return t.handler == handler; });
    }

    bool drainHostEvents()
    {
        bool any = false;
        while (XPending (hostDisplay) > 0)
        {
            XEvent event;
            XNextEvent (hostDisplay, &event);
            any = true;
            const auto found = windows.find (event.xany.window);
            if (found == windows.end())
                continue;
            auto& window = found->second;
            switch (event.type)
            {
                case MapNotify:      window.mapped = true; break;
                case UnmapNotify:    window.mapped = false; break;
                case ReparentNotify: window.framed = window.framed || event.xreparent.parent != RootWindow (hostDisplay, DefaultScreen (hostDisplay)); break;
                case DestroyNotify:  window.destroyed = true; break;
                default: break;
            }
        }
        return any;
    }

    std::vector<Handler> handlers;
    std::vector<Timer> timers;
    std::map<Window, HostWindow> windows;
};

//==============================================================================
struct Options
{
    std::string bundle;
    long cycles = 10, provocations = 3;
    double waitForWindowManager = 0.0;
    bool overThePlugin = false;
};

bool wholeNumber (const char* text, long& value)
{
    char* end = nullptr;
    const auto number = std::strtod (text, &end);
    if (end == text || *end != 0 || ! std::isfinite (number) || number < 0 || number > 1e6 || number != std::floor (number))
        return false;
    value = (long) number;
    return true;
}

Options parse (int argc, char** argv)
{
    Options options;
    const auto usage = "vantrel-x11-host BUNDLE [--cycles N] [--provocations N] [--wait-for-window-manager SECONDS] [--over-the-plugin]";
    options.bundle = vhost::readArguments (argc, argv, usage, [&] (const std::string& arg, const auto& value)
    {
        long number = 0;
        if (arg == "--cycles")
        {
            check (wholeNumber (value(), number), "--cycles takes a whole number");
            options.cycles = number;
        }
        else if (arg == "--provocations")
        {
            check (wholeNumber (value(), number), "--provocations takes a whole number");
            options.provocations = number;
        }
        else if (arg == "--wait-for-window-manager")
        {
            check (wholeNumber (value(), number) && number <= 600, "--wait-for-window-manager takes whole seconds, up to 600");
            options.waitForWindowManager = (double) number;
        }
        else if (arg == "--over-the-plugin")
            options.overThePlugin = true;
        else
            return false;
        return true;
    });
    return options;
}

// The window manager's name, once one has announced itself on the root window.
std::string windowManagerName()
{
    const auto root = DefaultRootWindow (hostDisplay);
    const auto property = [] (Window window, const char* name, Atom type) -> std::string
    {
        Atom actualType = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        std::string value;
        if (XGetWindowProperty (hostDisplay, window, XInternAtom (hostDisplay, name, False), 0, 64, False, type,
                                &actualType, &format, &count, &after, &data) == Success
            && data != nullptr && actualType == type)
            value = format == 32 && count == 1 ? std::to_string (*reinterpret_cast<unsigned long*> (data))
                                                : std::string (reinterpret_cast<char*> (data), count);
        if (data != nullptr)
            XFree (data);
        return value;
    };

    const auto checkWindow = property (root, "_NET_SUPPORTING_WM_CHECK", XA_WINDOW);
    if (checkWindow.empty())
        return {};
    // The check window may be going away with a manager that is ending: that error is no fault.
    expectingOwnError = true;
    const auto name = property ((Window) std::stoul (checkWindow), "_NET_WM_NAME", XInternAtom (hostDisplay, "UTF8_STRING", False));
    XSync (hostDisplay, False);
    expectingOwnError = false;
    ownErrorsSeen = 0;
    return name;
}

// Everything loaded, released in the reverse order however the run ends.
using Session = vhost::Vst3ModuleHost;

// The component and its edit controller, which takes the host's edits, connected both ways.
void load (Session& session, const std::string& bundle, vhost::HostApplication& host, ComponentHandler& handler)
{
    session.load (bundle, host);
    session.makeController (host);
    session.controller->setComponentHandler (&handler);
    session.connect (vhost::Refusal::ignored);
}

// The plug-in's window inside the host's, once it is shown there.
Window shownChildOf (Window parent)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    Window shown = 0;
    if (XQueryTree (hostDisplay, parent, &root, &up, &children, &count) != 0)
    {
        for (unsigned i = 0; i < count && shown == 0; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (hostDisplay, children[i], &attributes) != 0 && attributes.map_state == IsViewable)
                shown = children[i];
        }
    }
    if (children != nullptr)
        XFree (children);
    return shown;
}

unsigned childrenOf (Window parent)
{
    Window root = 0, up = 0, *children = nullptr;
    unsigned count = 0;
    XQueryTree (hostDisplay, parent, &root, &up, &children, &count);
    if (children != nullptr)
        XFree (children);
    return count;
}

// XEMBED messages, as a toolkit's socket sends them to the window embedded in it.
enum XEmbed : long { focusIn = 4, focusOut = 5 };

void sendXEmbed (Window to, XEmbed message, Atom xembed = None)
{
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = to;
    event.xclient.message_type = xembed != None ? xembed : XInternAtom (hostDisplay, "_XEMBED", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = message;
    XSendEvent (hostDisplay, to, False, NoEventMask, &event);
}

struct Editor
{
    IPlugView* view = nullptr;
    Window window = 0;
};

Editor openEditor (Session& session, HostLoop& loop, HostWindow& window)
{
    Editor editor;
    editor.view = session.controller->createView (Vst::ViewType::kEditor);
    check (editor.view != nullptr, "the controller made no editor view");
    check (editor.view->isPlatformTypeSupported (kPlatformTypeX11EmbedWindowID) == kResultTrue, "the view does not embed in an X11 window");

    loop.current = &window;
    editor.view->setFrame (&loop);
    ViewRect size {};
    if (editor.view->getSize (&size) == kResultOk)
        HostLoop::resizeWindow (window, size.getWidth(), size.getHeight());
    check (editor.view->attached (reinterpret_cast<void*> (window.socket), kPlatformTypeX11EmbedWindowID) == kResultOk,
           "IPlugView::attached failed");
    loop.waitFor ([&] { return (editor.window = shownChildOf (window.socket)) != 0; }, "the editor's window to show");
    return editor;
}

void closeEditor (HostLoop& loop, Editor& editor)
{
    editor.view->removed();
    editor.view->setFrame (nullptr);
    editor.view->release();
    editor = {};
    loop.current = nullptr;
}

struct Run
{
    long cycles = 0, framed = 0, provocations = 0;
    std::string editorSize, handlerWhileOpen;
};

// What the installed handler is: the host's, the host's late one, one in the plug-in's module
// (the module file given), one in another, or code no module holds any more.
std::string describeHandler (XErrorHandler handler, const std::string& pluginModule)
{
    if (handler == hostHandler)
        return "host";
    if (handler == lateHostHandler)
        return "host-late";
    Dl_info where {};
    if (dladdr (reinterpret_cast<void*> (handler), &where) == 0 || where.dli_fname == nullptr)
        return "unmapped";
    char found[PATH_MAX], plugin[PATH_MAX];
    if (realpath (where.dli_fname, found) != nullptr && realpath (pluginModule.c_str(), plugin) != nullptr && std::strcmp (found, plugin) == 0)
        return "plug-in";
    return "other";
}

// An error the host causes on its own display: a request on a window it has destroyed.
void provokeOwnError()
{
    const auto gone = XCreateSimpleWindow (hostDisplay, DefaultRootWindow (hostDisplay), 0, 0, 1, 1, 0, 0, 0);
    XDestroyWindow (hostDisplay, gone);
    XSync (hostDisplay, False);
    expectingOwnError = true;
    XMapWindow (hostDisplay, gone);
    XSync (hostDisplay, False);
    expectingOwnError = false;
}

// Opens and closes the editor as a musician does in Ardour: the window is shown (the window
// manager frames it and gives it the focus), the view is attached and gets the focus; then it
// loses the focus, the window is hidden (the manager destroys its frame) and the view is closed.
void openAndClose (Session& session, HostLoop& loop, const Options& options, Run& run)
{
    auto made = loop.makeWindow (400, 200);
    auto& window = loop.state (made.top);

    for (long i = 0; i < options.cycles; ++i)
    {
        XMapWindow (hostDisplay, window.top);
        loop.waitFor ([&] { return window.mapped; }, "the host's window to be mapped");
        run.framed += window.framed ? 1 : 0;

        auto editor = openEditor (session, loop, window);
        sendXEmbed (editor.window, XEmbed::focusIn);
        loop.runFor (50);

        if (i == 0)
        {
            XWindowAttributes attributes {};
            XGetWindowAttributes (hostDisplay, editor.window, &attributes);
            run.editorSize = std::to_string (attributes.width) + "x" + std::to_string (attributes.height);
            run.handlerWhileOpen = describeHandler (installedHandler(), modulePath (options.bundle));
            provokeOwnError();
            if (options.overThePlugin)
                XSetErrorHandler (lateHostHandler);
        }

        sendXEmbed (editor.window, XEmbed::focusOut);
        XUnmapWindow (hostDisplay, window.top);
        window.framed = false;
        loop.waitFor ([&] { return ! window.mapped; }, "the host's window to be unmapped");
        loop.runFor (10);

        closeEditor (loop, editor);
        loop.waitFor ([&] { return childrenOf (window.socket) == 0; }, "the editor's window to go");
        ++run.cycles;
    }

    XDestroyWindow (hostDisplay, window.top);
    loop.forget (window.top);
    loop.runFor (10);
}

// The plug-in is sent events that make it ask about its window (a configure event naming a
// window that is not its own, so that it asks whether that window is an ancestor of its own,
// a change of its window manager state, a loss of focus), and the host's window is destroyed,
// with the plug-in's, before the plug-in's requests are served: the server is held meanwhile,
// so that the order holds whichever thread the plug-in serves its display on.
void provoke (Session& session, HostLoop& loop, Run& run)
{
    auto made = loop.makeWindow (400, 200);
    auto& window = loop.state (made.top);
    XMapWindow (hostDisplay, window.top);
    loop.waitFor ([&] { return window.mapped; }, "the host's window to be mapped");
    auto editor = openEditor (session, loop, window);
    loop.runFor (50);
    const auto netWmState = XInternAtom (hostDisplay, "_NET_WM_STATE", False);
    const auto xembed = XInternAtom (hostDisplay, "_XEMBED", False);

    XGrabServer (hostDisplay);

    XEvent configure {};
    configure.xconfigure.type = ConfigureNotify;
    configure.xconfigure.event = window.top;
    configure.xconfigure.window = window.top;
    configure.xconfigure.width = 400;
    configure.xconfigure.height = 200;
    XSendEvent (hostDisplay, editor.window, False, NoEventMask, &configure);

    XEvent property {};
    property.xproperty.type = PropertyNotify;
    property.xproperty.window = editor.window;
    property.xproperty.atom = netWmState;
    property.xproperty.time = CurrentTime;
    property.xproperty.state = PropertyNewValue;
    XSendEvent (hostDisplay, editor.window, False, NoEventMask, &property);

    sendXEmbed (editor.window, XEmbed::focusOut, xembed);

    XDestroyWindow (hostDisplay, window.top);
    XUngrabServer (hostDisplay);

    check (loop.serveWhatWasSent() > 0, "the plug-in's display had nothing to read after the events sent to it");
    loop.waitFor ([&] { return window.destroyed; }, "the host's window to be destroyed");
    closeEditor (loop, editor);
    loop.runFor (10);
    loop.forget (made.top);
    ++run.provocations;
}

// The errors the plug-in's display met, by request: "plugin-display-errors.request.15: 5".
void printRequestsSeen()
{
    std::string list;
    for (int code = 0; code < 256; ++code)
        if (const auto count = otherDisplayRequests[code].load(); count > 0)
        {
            std::printf ("plugin-display-errors.request.%d: %d\n", code, count);
            list += (list.empty() ? "" : ",") + std::to_string (code);
        }
    std::printf ("plugin-display-errors.requests: %s\n", list.c_str());
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        const auto options = parse (argc, argv);

        // As Ardour does: its threads and the plug-in's share Xlib.
        check (XInitThreads() != 0, "XInitThreads failed");
        hostDisplay = XOpenDisplay (nullptr);
        check (hostDisplay != nullptr, "cannot open the display DISPLAY names");
        XSetErrorHandler (hostHandler);

        HostLoop loop;
        if (options.waitForWindowManager > 0)
        {
            std::string manager;
            loop.waitFor ([&] { return ! (manager = windowManagerName()).empty(); }, "a window manager", options.waitForWindowManager);
            std::printf ("window-manager: %s\n", manager.c_str());

            // A manager that has just announced itself may still be starting, and a request to
            // map a window made then can go unanswered: it is ready once it frames one. The
            // request is made again each second until it does.
            const auto probe = loop.makeWindow (100, 100);
            const auto& probed = loop.state (probe.top);
            auto asked = Clock::now() - std::chrono::seconds (1);
            int requests = 0;
            loop.waitFor ([&]
                          {
                              if (probed.mapped && probed.framed)
                                  return true;
                              if (Clock::now() - asked >= std::chrono::seconds (1))
                              {
                                  XMapWindow (hostDisplay, probe.top);
                                  asked = Clock::now();
                                  ++requests;
                              }
                              return false;
                          },
                          "the window manager to frame a window", options.waitForWindowManager);
            XDestroyWindow (hostDisplay, probe.top);
            loop.forget (probe.top);
            std::printf ("window-manager.map-requests: %d\n", requests);
        }

        vhost::HostApplication host ("vantrel-x11-host");
        ComponentHandler handler;
        Run run;
        {
            Session session;
            load (session, options.bundle, host, handler);
            openAndClose (session, loop, options, run);
            for (long i = 0; i < options.provocations; ++i)
                provoke (session, loop, run);

            session.unload();
            loop.runFor (10);
            std::printf ("error-handler.after-unload: %s\n", describeHandler (installedHandler(), modulePath (options.bundle)).c_str());
        }
        std::printf ("error-handler.after-dlclose: %s\n", describeHandler (installedHandler(), modulePath (options.bundle)).c_str());
        // A module whose code stays mapped (one with unique symbols, as JUCE's) is not unloaded.
        std::printf ("module.after-dlclose: %s\n", vhost::stillMapped (modulePath (options.bundle)) ? "loaded" : "unloaded");

        std::printf ("cycles: %ld\ncycles.framed: %ld\neditor.size: %s\nerror-handler.while-open: %s\n", run.cycles, run.framed,
                     run.editorSize.c_str(), run.handlerWhileOpen.c_str());
        std::printf ("own-errors.seen: %d\nown-errors.request: %d\nprovocations: %ld\n", ownErrorsSeen.load(), ownErrorRequest.load(),
                     run.provocations);
        if (options.overThePlugin)
        {
            std::printf ("plugin-display-errors: %d\n", otherDisplayErrors.load());
            printRequestsSeen();
        }

        XCloseDisplay (hostDisplay);
        std::printf ("unloaded: yes\n");
        return 0;
    }
    catch (const vhost::Failure& failure)
    {
        std::fflush (stdout);
        std::fprintf (stderr, "vantrel-x11-host: %s\n", failure.message.c_str());
        return 1;
    }
}
