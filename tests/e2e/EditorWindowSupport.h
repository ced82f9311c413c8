// Support for end-to-end tests of the editor: pictures the snapshot command writes, the view
// sizes it reports, and the editor-size file in a host run's data folder.
//
//   const auto values = runOk ("snapshot", { "--out", path ("editor.png") });
//   const auto size = e2e::reportedSize (values);
//   EXPECT_TRUE (e2e::sizeWithin (size, { 533, 221 }, { 1600, 665 }));
//   const auto difference = e2e::compareImages (e2e::readPng (path ("a.png")), e2e::readPng (path ("b.png")));
#pragma once

#include "HostTestSupport.h"

#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <string>

namespace e2e
{
// Whether this test process was given an X display to give the host (DISPLAY set, and not to
// vtest::noDisplay).
bool displayPresent();

// A host test that shows the editor in a real window: skipped when there is no display.
class WindowHostTest : public HostTest
{
protected:
    void SetUp() override;
};

// A PNG file as an image; invalid when missing or unreadable.
juce::Image readPng (const std::string& file);

// How far two pictures lie apart, channel by channel (red, green, blue, alpha; 0 to 255).
struct ImageDifference
{
    bool sameSize = false;
    double mean = 0.0; // mean absolute difference over every channel of every pixel
    int max = 0;       // largest absolute difference of any channel of any pixel
    int differingPixels = 0;
};
ImageDifference compareImages (const juce::Image& a, const juce::Image& b);
std::string describe (const ImageDifference& difference);

// Distinct colours in a picture, counted up to limit: a blank picture has one.
int countColours (const juce::Image& image, int limit = 64);

// The view size the snapshot command printed: prefix "view." after --scale and --size,
// "view.open-" as the view opened, "image." for the picture.
juce::Rectangle<int> reportedSize (const Values& values, const std::string& prefix = "view.");

// Checks of a view size.
::testing::AssertionResult sizeIs (juce::Rectangle<int> size, int width, int height);
::testing::AssertionResult sizeWithin (juce::Rectangle<int> size, juce::Rectangle<int> minimum, juce::Rectangle<int> maximum);
// Height within pixelTolerance of width / ratio (integer sizes cannot hold a ratio exactly).
::testing::AssertionResult keepsAspectRatio (juce::Rectangle<int> size, double ratio, double pixelTolerance = 1.0);

// The editor-size file of a host run whose data folder is dataHome, and the scale it holds.
juce::File editorSizeFile (const juce::File& dataHome);
std::optional<double> editorSizeFileScale (const juce::File& dataHome);
} // namespace e2e
