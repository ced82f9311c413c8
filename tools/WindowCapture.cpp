#include "WindowCapture.h"

#include <cstdlib>
#include <cstring>

// After JUCE's headers: X11 defines macros that clash with JUCE names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

namespace vhost
{
namespace
{
Display* asDisplay (void* display) { return static_cast<Display*> (display); }

int shiftOf (unsigned long mask)
{
    int shift = 0;
    while (mask != 0 && (mask & 1) == 0)
    {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

juce::uint8 channel (unsigned long pixel, unsigned long mask)
{
    // Masks of 8 bits (24- and 32-bit visuals); wider ones keep their top 8 bits.
    auto value = (pixel & mask) >> shiftOf (mask);
    for (auto width = mask >> shiftOf (mask); width > 0xff; width >>= 1)
        value >>= 1;
    return (juce::uint8) value;
}

// Xlib's default handler ends the process.
int ignoreError (Display*, XErrorEvent*) { return 0; }

// Without a colon Xlib cannot parse it as a display, so opening it fails at once.
constexpr const char* unreachableDisplay = "none";
} // namespace

bool WindowCapture::displayNamed()
{
    const char* name = std::getenv ("DISPLAY");
    return name != nullptr && *name != 0 && std::strcmp (name, unreachableDisplay) != 0;
}

void WindowCapture::stayOffDisplays()
{
    setenv ("DISPLAY", unreachableDisplay, 1);
}

void WindowCapture::prepareProcess()
{
    XInitThreads();
    XSetErrorHandler (ignoreError);

    // A desktop's window manager has made these long before any program starts; on a bare X
    // server the plug-in's JUCE would find none as it connects, and would then ignore a request
    // to close one of its windows. The connection stays open so that the server keeps them.
    if (auto* dpy = XOpenDisplay (nullptr))
        for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS" })
            XInternAtom (dpy, name, False);
}

WindowCapture::WindowCapture()
{
    if (! displayNamed())
        return;

    display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return;

    int eventBase = 0, errorBase = 0, major = 0, minor = 2;
    composite = XCompositeQueryExtension (asDisplay (display), &eventBase, &errorBase)
             && XCompositeQueryVersion (asDisplay (display), &major, &minor)
             && (major > 0 || minor >= 2);
}

WindowCapture::~WindowCapture()
{
    if (display != nullptr)
        XCloseDisplay (asDisplay (display));
}

void WindowCapture::keepContents (unsigned long window)
{
    if (display == nullptr || ! composite)
        return;

    XCompositeRedirectWindow (asDisplay (display), (Window) window, CompositeRedirectAutomatic);
    XSync (asDisplay (display), False);
}

juce::Image WindowCapture::capture (unsigned long window, juce::Rectangle<int> area)
{
    if (display == nullptr || area.isEmpty())
        return {};

    auto* dpy = asDisplay (display);
    XSync (dpy, False);

    XWindowAttributes attributes {};
    if (XGetWindowAttributes (dpy, (Window) window, &attributes) == 0 || attributes.map_state != IsViewable)
        return {};

    area = area.getIntersection ({ 0, 0, attributes.width, attributes.height });
    if (area.isEmpty())
        return {};

    XImage* pixels = XGetImage (dpy, (Window) window, area.getX(), area.getY(), (unsigned) area.getWidth(),
                                (unsigned) area.getHeight(), AllPlanes, ZPixmap);

    if (pixels == nullptr)
        return {};

    juce::Image image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
    {
        juce::Image::BitmapData out (image, juce::Image::BitmapData::writeOnly);

        for (int y = 0; y < area.getHeight(); ++y)
        {
            for (int x = 0; x < area.getWidth(); ++x)
            {
                const auto pixel = XGetPixel (pixels, x, y);
                out.setPixelColour (x, y, juce::Colour (channel (pixel, pixels->red_mask),
                                                        channel (pixel, pixels->green_mask),
                                                        channel (pixel, pixels->blue_mask)));
            }
        }
    }

    XDestroyImage (pixels);
    return image;
}
} // namespace vhost
