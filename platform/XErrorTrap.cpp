#include "XErrorTrap.h"

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <pthread.h>

#include <atomic>
#include <mutex>

namespace morvane::platform::xerrors
{
namespace
{
using Handler = int (*) (Display*, XErrorEvent*);
using SetHandler = Handler (*) (Handler);

// Read by the handler, on any thread.
std::atomic<Display*> ownDisplay { nullptr };
std::atomic<bool> openingNow { false };
std::atomic<pthread_t> openingThread {};
std::atomic<Handler> previous { nullptr };

std::atomic<unsigned long> absorbedCount { 0 };
std::atomic<int> lastError { 0 }, lastRequest { 0 }, lastMinor { 0 };

int absorbOwnErrors (Display* display, XErrorEvent* event)
{
    const bool own = (display != nullptr && display == ownDisplay.load())
                  || (openingNow.load() && pthread_equal (openingThread.load(), pthread_self()) != 0);

    if (own)
    {
        lastError = event->error_code;
        lastRequest = event->request_code;
        lastMinor = event->minor_code;
        ++absorbedCount;
        return 0;
    }

    // Never null once installed: Xlib hands back its default handler when none was set.
    if (const auto next = previous.load())
        return next (display, event);

    return 0;
}

// Installing and taking back, one at a time; never taken by the handler.
std::mutex changing;
void* libX11 = nullptr;
SetHandler setHandler = nullptr;
bool installed = false;

void takeBack()
{
    const std::lock_guard<std::mutex> lock (changing);
    ownDisplay = nullptr;
    openingNow = false;

    if (! installed)
        return;

    // Xlib can only swap: a handler installed after ours is put straight back.
    const auto current = setHandler (previous.load());

    if (current != absorbOwnErrors)
    {
        setHandler (current);
        return;
    }

    installed = false;
    setHandler = nullptr;
    dlclose (libX11);
    libX11 = nullptr;
}

// A module unloaded with the handler installed would leave Xlib calling into unmapped code.
struct TakenBackAtUnload
{
    ~TakenBackAtUnload() { takeBack(); }
} takenBackAtUnload;
} // namespace

void opening()
{
    const std::lock_guard<std::mutex> lock (changing);

    if (! installed)
    {
        // The libX11 already in the process (the host's, and JUCE's, which opens it by this
        // name), held open while the handler is installed.
        libX11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        setHandler = libX11 != nullptr ? reinterpret_cast<SetHandler> (dlsym (libX11, "XSetErrorHandler")) : nullptr;

        if (setHandler == nullptr)
        {
            if (libX11 != nullptr)
                dlclose (libX11);
            libX11 = nullptr;
            return;
        }

        previous = setHandler (absorbOwnErrors);
        installed = true;
    }

    openingThread = pthread_self();
    openingNow = true;
}

void opened (const void* display)
{
    if (display == nullptr)
    {
        takeBack();
        return;
    }

    ownDisplay = static_cast<Display*> (const_cast<void*> (display));
    openingNow = false;
}

void closed()
{
    takeBack();
}

Absorbed absorbed()
{
    return { absorbedCount.load(), lastError.load(), lastRequest.load(), lastMinor.load() };
}
} // namespace morvane::platform::xerrors
