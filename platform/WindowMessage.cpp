#include "WindowMessage.h"

#if JUCE_LINUX || JUCE_BSD
 #include <X11/Xlib.h>
 #include <dlfcn.h>
 #include <cstdlib>
 #include <cstring>
#endif

namespace morvane::platform
{
void setWindowMessage (juce::Component& window, const juce::String& text)
{
   #if JUCE_LINUX || JUCE_BSD
    auto* peer = window.getPeer();

    if (peer == nullptr)
        return;

    // JUCE loads the X library itself when it opens a window, and nothing here loads it anew.
    auto* library = ::dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);

    if (library == nullptr)
        return;

    const auto symbol = [library] (auto* type, const char* name) { return reinterpret_cast<decltype (type)> (::dlsym (library, name)); };
    const auto openDisplay = symbol (decltype (&::XOpenDisplay) {}, "XOpenDisplay");
    const auto internAtom = symbol (decltype (&::XInternAtom) {}, "XInternAtom");
    const auto changeProperty = symbol (decltype (&::XChangeProperty) {}, "XChangeProperty");
    const auto closeDisplay = symbol (decltype (&::XCloseDisplay) {}, "XCloseDisplay");

    // The display JUCE opened: its name from DISPLAY, ":0.0" when that is empty.
    const char* name = std::getenv ("DISPLAY");

    if (openDisplay != nullptr && internAtom != nullptr && changeProperty != nullptr && closeDisplay != nullptr)
    {
        if (auto* display = openDisplay (name != nullptr && *name != 0 ? name : ":0.0"))
        {
            const auto* bytes = text.toRawUTF8();
            changeProperty (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(),
                            internAtom (display, windowMessageProperty, False), internAtom (display, "UTF8_STRING", False), 8,
                            PropModeReplace, reinterpret_cast<const unsigned char*> (bytes), (int) std::strlen (bytes));
            // Closing waits until the server has it, so the window never shows without it.
            closeDisplay (display);
        }
    }

    ::dlclose (library);
   #else
    juce::ignoreUnused (window, text);
   #endif
}
} // namespace morvane::platform
