/*
 * Helpers for editor end-to-end tests. A display check gates the window tests, and there is PNG
 * loading, a channel-by-channel comparison of two images and a bounded count of distinct colours.
 * Other helpers are gtest assertion results that check a view size against an exact size, an
 * inclusive range or an aspect ratio. Sizes are read from the snapshot command's printed values
 * through numberOf. The editor-size file sits under a fixed folder path inside a run's data folder
 * and is parsed as XML for its scale attribute.
 */
#include "EditorWindowSupport.h"

#include <cstdlib>
#include <set>
#include <sstream>

namespace e2e
{
bool displayPresent()
{
    return vtest::displayGiven();
}

void WindowHostTest::SetUp()
{
    // The base SetUp runs before the display check. GTEST_SKIP here skips only the test body and
    // TearDown still runs, so the base state has to exist first.
    HostTest::SetUp();
    if (! displayPresent())
        GTEST_SKIP() << "no X display: the test command starts one (Xvfb) and sets DISPLAY";
}

juce::Image readPng (const std::string& file)
{
    const juce::File png (file);
    // A missing file gives a default, invalid Image, which compareImages then reports as not the
    // same size.
    if (! png.existsAsFile())
        return {};
    return juce::PNGImageFormat::loadFrom (png);
}

ImageDifference compareImages (const juce::Image& a, const juce::Image& b)
{
    ImageDifference difference;
    // Both images must be valid with equal bounds. Otherwise the loop is never entered, and mean,
    // max and differingPixels keep their zero defaults, so there is no division by a zero area.
    difference.sameSize = a.isValid() && b.isValid() && a.getBounds() == b.getBounds();
    if (! difference.sameSize)
        return difference;

    double total = 0.0;
    for (int y = 0; y < a.getHeight(); ++y)
    {
        for (int x = 0; x < a.getWidth(); ++x)
        {
            const auto pa = a.getPixelAt (x, y), pb = b.getPixelAt (x, y);
            // Signed differences, each in -255..255; their absolute values feed both the running
            // total and the maximum.
            const int channels[] = { pa.getRed() - pb.getRed(), pa.getGreen() - pb.getGreen(),
                                     pa.getBlue() - pb.getBlue(), pa.getAlpha() - pb.getAlpha() };
            bool differs = false;
            for (const auto d : channels)
            {
                total += std::abs (d);
                difference.max = std::max (difference.max, std::abs (d));
                differs = differs || d != 0;
            }
            // A pixel counts once, however many of its four channels differ.
            difference.differingPixels += differs ? 1 : 0;
        }
    }

    // The mean runs over every channel of every pixel. For example, a 2 x 2 pair where one pixel's
    // red differs by 40 gives 40 / 16 = 2.5, max 40 and one differing pixel.
    difference.mean = total / (4.0 * a.getWidth() * a.getHeight());
    return difference;
}

std::string describe (const ImageDifference& difference)
{
    std::ostringstream text;
    if (! difference.sameSize)
        text << "pictures of different sizes (or unreadable)";
    else
        text << "mean " << difference.mean << ", max " << difference.max << ", " << difference.differingPixels
             << " pixels differ";
    return text.str();
}

int countColours (const juce::Image& image, int limit)
{
    std::set<juce::uint32> colours;
    // The limit is checked only between rows, so the set can grow past limit inside a row, and the
    // jmin below caps the result. A limit of zero returns 0 without reading any pixel.
    for (int y = 0; y < image.getHeight() && (int) colours.size() < limit; ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            colours.insert (image.getPixelAt (x, y).getARGB());
    return juce::jmin ((int) colours.size(), limit);
}

juce::Rectangle<int> reportedSize (const Values& values, const std::string& prefix)
{
    // The prefix is joined to "width" and "height" and the values are truncated to int; e.g.
    // prefix "image." reads image.width and image.height. The rectangle's position stays at 0, 0.
    return { (int) numberOf (values, prefix + "width"), (int) numberOf (values, prefix + "height") };
}

static std::string textOf (juce::Rectangle<int> size)
{
    return std::to_string (size.getWidth()) + " x " + std::to_string (size.getHeight());
}

::testing::AssertionResult sizeIs (juce::Rectangle<int> size, int width, int height)
{
    // Only width and height are compared; the rectangle's position plays no part.
    if (size.getWidth() == width && size.getHeight() == height)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "size " << textOf (size) << ", expected " << width << " x " << height;
}

::testing::AssertionResult sizeWithin (juce::Rectangle<int> size, juce::Rectangle<int> minimum, juce::Rectangle<int> maximum)
{
    // Both bounds are inclusive, and width and height are checked separately, so a size inside the
    // range need not keep the ratio of either bound.
    if (size.getWidth() >= minimum.getWidth() && size.getHeight() >= minimum.getHeight()
        && size.getWidth() <= maximum.getWidth() && size.getHeight() <= maximum.getHeight())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "size " << textOf (size) << " outside " << textOf (minimum) << " .. "
                                         << textOf (maximum);
}

::testing::AssertionResult keepsAspectRatio (juce::Rectangle<int> size, double ratio, double pixelTolerance)
{
    // Floating-point division. For example, width 800 at ratio 2.4 expects 333.33, so height 333
    // passes with the default tolerance of 1.0 and height 335 fails.
    const auto expectedHeight = size.getWidth() / ratio;
    // A height of zero or less always fails, so an empty size never passes even though width 0
    // would expect height 0.
    if (size.getHeight() > 0 && std::abs (size.getHeight() - expectedHeight) <= pixelTolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "size " << textOf (size) << " is not " << ratio << " : 1 (height "
                                         << expectedHeight << " expected)";
}

juce::File editorSizeFile (const juce::File& dataHome)
{
    // The path is built only, from two fixed folder names and the file name, and nothing is
    // created or checked here.
    return dataHome.getChildFile ("Morvane Audio").getChildFile ("Vantrel").getChildFile ("GUISize.txt");
}

std::optional<double> editorSizeFileScale (const juce::File& dataHome)
{
    // A missing file loads as an empty string and parseXML gives null, so the result is nullopt,
    // the same as for XML that has no scale attribute.
    const auto xml = juce::parseXML (editorSizeFile (dataHome).loadFileAsString());
    if (xml == nullptr || ! xml->hasAttribute ("scale"))
        return std::nullopt;
    return xml->getDoubleAttribute ("scale");
}
} // namespace e2e
