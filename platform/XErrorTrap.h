// The plug-in's X errors stay inside the plug-in. Xlib has one error handler for the whole
// process, and in a plug-in it is the host's: JUCE installs none there, so an error on the
// plug-in's own display (a window gone between two requests, normal in X) would reach the host's
// handler, which may end the host. While the plug-in's display is open, a handler of ours is
// chained in front of it: errors on the plug-in's display are absorbed (counted, for a debug
// log), errors on any other display go to the handler that was installed before, unchanged.
//
// The handler makes no X request, takes no lock and runs on whichever thread Xlib calls it.
// It is set through the libX11 the process already has (opened by name, never linked), the one
// the host's and JUCE's displays belong to. It depends on nothing else.
#pragma once

namespace morvane::platform::xerrors
{
// Just before the calling thread opens the plug-in's display: installs the handler, unless it
// is installed already. Until opened() names the display, errors raised on this thread are
// taken as the plug-in's (the display being opened is the only one this thread serves then).
void opening();

// The display opening() announced (an Xlib Display*), or nullptr when none could be opened,
// which is as closed().
void opened (const void* display);

// Once the plug-in's display is closed: stops absorbing, and gives the process back the handler
// installed before, if ours is still the installed one. When another has been installed since,
// it stays, and ours stays behind it, passing on what is not the plug-in's. Also done when the
// module is unloaded with the handler still installed.
void closed();

// What was absorbed since the module was loaded.
struct Absorbed
{
    unsigned long count = 0;
    int lastErrorCode = 0;
    int lastRequestCode = 0;
    int lastMinorCode = 0;
};

Absorbed absorbed();
} // namespace morvane::platform::xerrors
