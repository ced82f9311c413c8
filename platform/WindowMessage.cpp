// JUCE's own X connection, the one its windows live on: a second connection could reach another
// display than the window's, and the text would be lost without a word.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include "WindowMessage.h"

#include <cstring>

namespace morvane::platform
{
void setWindowMessage (juce::Component& window, const juce::String& text)
{
   #if JUCE_LINUX || JUCE_BSD
    auto* peer = window.getPeer();
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();

    if (peer == nullptr || windowSystem == nullptr || windowSystem->getDisplay() == nullptr)
        return;

    auto* display = windowSystem->getDisplay();
    auto* x11 = juce::X11Symbols::getInstance();
    const auto* bytes = text.toRawUTF8();

    const juce::XWindowSystemUtilities::ScopedXLock lock;
    x11->xChangeProperty (display, (::Window) (juce::pointer_sized_uint) peer->getNativeHandle(),
                          x11->xInternAtom (display, windowMessageProperty, False), x11->xInternAtom (display, "UTF8_STRING", False),
                          8, PropModeReplace, reinterpret_cast<const unsigned char*> (bytes), (int) std::strlen (bytes));
    // Sent before the window is shown, on the connection that shows it: the server has the text first.
    x11->xFlush (display);
   #else
    juce::ignoreUnused (window, text);
   #endif
}
} // namespace morvane::platform
