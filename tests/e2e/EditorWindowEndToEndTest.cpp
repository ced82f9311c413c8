// The plug-in's editor as a host shows it: the bundle's VST 3 view attached to a real X11
// window (the test command runs these tests on a private X server), and the same editor
// rendered offscreen by the snapshot command.
#include "EditorWindowSupport.h"

#include <algorithm>

namespace
{
class EditorWindow : public e2e::WindowHostTest
{
protected:
    // "snapshot <bundle> <options>" with the display (a real window unless --offscreen is given),
    // or without it (offscreen).
    e2e::Values snapshot (const std::vector<std::string>& options, bool withDisplay = true)
    {
        std::vector<std::string> args { "snapshot", bundle() };
        args.insert (args.end(), options.begin(), options.end());

        const auto result = e2e::runHost (args, work, 120.0, withDisplay);
        EXPECT_TRUE (result.exitedNormally() && result.exitCode == 0 && result.err.empty()) << e2e::describe (result);

        const bool inWindow = withDisplay && std::find (options.begin(), options.end(), "--offscreen") == options.end();
        const auto values = result.values();
        EXPECT_EQ (e2e::valueOf (values, "snapshot.mode"), inWindow ? "window" : "offscreen");
        return values;
    }
};

// Not blank: an editor shows more than a handful of colours.
constexpr int fewColours = 8;

// The panel's proportions, and the window's limits: a third of the panel up to the panel.
constexpr double panelRatio = 1600.0 / 665.0;
const juce::Rectangle<int> smallest { 533, 221 }, largest { 1600, 665 };

TEST_F (EditorWindow, ViewOpensInARealWindowAtHalfSizeAndShowsTheEditor)
{
    const auto values = snapshot ({ "--out", path ("window.png") });

    const auto size = e2e::reportedSize (values);
    EXPECT_TRUE (e2e::sizeIs (size, 800, 332));
    EXPECT_TRUE (e2e::sizeIs (e2e::reportedSize (values, "view.open-"), 800, 332));

    const auto picture = e2e::readPng (path ("window.png"));
    ASSERT_TRUE (picture.isValid());
    EXPECT_EQ (picture.getBounds(), size);
    EXPECT_GE (e2e::countColours (picture), fewColours);
}

TEST_F (EditorWindow, ClosesAndReopensTwentyTimesAndThenShowsTheSame)
{
    snapshot ({ "--out", path ("first.png") });
    const auto values = snapshot ({ "--reopen", "20", "--out", path ("reopened.png") });
    EXPECT_EQ (e2e::valueOf (values, "snapshot.reopened"), "20");

    // An editor left behind at every closing would hold about half a megabyte each.
    EXPECT_LT (e2e::numberOf (values, "snapshot.memory-growth-kb"), 1024.0);

    const auto difference = e2e::compareImages (e2e::readPng (path ("first.png")), e2e::readPng (path ("reopened.png")));
    EXPECT_TRUE (difference.sameSize);
    EXPECT_EQ (difference.max, 0) << e2e::describe (difference);
}

TEST_F (EditorWindow, WindowShowsWhatTheOffscreenRenderingShows)
{
    // A setting and a content scale reach both: the offscreen editor gets the bundle's state.
    const std::vector<std::string> options { "--set-text", "Rate=1/8", "--set-text", "Level=-12", "--scale", "1.5" };

    auto windowOptions = options;
    windowOptions.insert (windowOptions.end(), { "--out", path ("window.png") });
    auto offscreenOptions = options;
    offscreenOptions.insert (offscreenOptions.end(), { "--out", path ("offscreen.png") });

    const auto window = snapshot (windowOptions);
    const auto offscreen = snapshot (offscreenOptions, false); // no display: offscreen by itself

    EXPECT_EQ (e2e::reportedSize (window), e2e::reportedSize (offscreen));
    const auto picture = e2e::readPng (path ("window.png"));
    const auto difference = e2e::compareImages (picture, e2e::readPng (path ("offscreen.png")));
    EXPECT_TRUE (difference.sameSize);
    EXPECT_LT (difference.mean, 0.5) << e2e::describe (difference);
    EXPECT_LE (difference.max, 16) << e2e::describe (difference);

    // and the settings show: the same editor without them looks different.
    snapshot ({ "--scale", "1.5", "--offscreen", "--out", path ("defaults.png") });
    EXPECT_GT (e2e::compareImages (picture, e2e::readPng (path ("defaults.png"))).differingPixels, 100);
}

TEST_F (EditorWindow, HostResizeRequestsKeepTheViewsOwnSize)
{
    // The view tells the host it cannot be resized (only its own corner resizes it), so a host
    // window resize leaves the view as it is; offscreen the editor refuses the same way.
    const auto window = snapshot ({ "--size", "1200x600", "--out", path ("window.png") });
    const auto offscreen = snapshot ({ "--size", "1200x600", "--offscreen", "--out", path ("offscreen.png") });

    for (const auto* values : { &window, &offscreen })
    {
        EXPECT_TRUE (e2e::sizeIs (e2e::reportedSize (*values), 800, 332));
        EXPECT_TRUE (e2e::sizeIs (e2e::reportedSize (*values, "image."), 800, 332));
    }
    EXPECT_FALSE (e2e::editorSizeFile (work.getChildFile ("data-home")).exists());
}

TEST_F (EditorWindow, TheCornerResizesTheHostWindowWithinTheLimitsAndRemembersTheScale)
{
    const auto dataHome = work.getChildFile ("data-home");

    struct Step
    {
        std::vector<std::string> options;
        juce::Rectangle<int> opensAt, endsAt;
        double fileScale;
    };

    // Each opening takes the scale the last one left in the size file.
    const Step steps[] = {
        { { "--drag-corner", "400,166" }, { 800, 332 }, { 1200, 499 }, 0.75 },
        { { "--drag-corner", "3000,3000" }, { 1200, 498 }, { 1600, 665 }, 1.0 },
        { { "--drag-corner", "-3000,-3000" }, { 1600, 665 }, { 533, 222 }, 533.0f / 1600.0f },
        { { "--double-click-corner" }, { 533, 221 }, { 800, 332 }, 0.5 },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.options.front());
        auto options = step.options;
        options.insert (options.end(), { "--out", path ("window.png") });
        const auto values = snapshot (options);

        const auto opened = e2e::reportedSize (values, "view.open-");
        const auto size = e2e::reportedSize (values);
        EXPECT_TRUE (e2e::sizeIs (opened, step.opensAt.getWidth(), step.opensAt.getHeight()));
        EXPECT_TRUE (e2e::sizeIs (size, step.endsAt.getWidth(), step.endsAt.getHeight()));
        EXPECT_TRUE (e2e::sizeWithin (size, smallest, largest));
        EXPECT_TRUE (e2e::keepsAspectRatio (size, panelRatio));

        // The host's window followed: the picture of it has the view's new size.
        EXPECT_EQ (e2e::readPng (path ("window.png")).getBounds(), size);
        EXPECT_EQ (e2e::editorSizeFileScale (dataHome), std::optional<double> (step.fileScale));
    }
}

TEST (EditorSnapshotArguments, AreRefusedWithOneErrorLine)
{
    const auto work = e2e::freshWorkFolder ("EditorSnapshotArguments");
    const auto bundle = e2e::bundlePath().toStdString();
    const auto inWork = [&work] (const char* name) { return work.getFullPathName().toStdString() + "/" + name; };

    const std::vector<std::vector<std::string>> cases {
        { "snapshot", bundle },
        { "snapshot", bundle, "--out", inWork ("picture.jpg") },
        { "snapshot", bundle, "--out", inWork ("a.png"), "--size", "600" },
        { "snapshot", bundle, "--out", inWork ("a.png"), "--size", "0x300" },
        { "snapshot", bundle, "--out", inWork ("a.png"), "--scale", "10" },
        { "snapshot", bundle, "--out", inWork ("a.png"), "--reopen", "-1" },
        { "snapshot", bundle, "--out", inWork ("a.png"), "--drag-corner", "10" },
        { "snapshot", bundle, "--out", inWork ("a.png"), "--drag-corner", "10,x" },
        { "snapshot", bundle, "--out", inWork ("a.png"), "--offscreen", "--double-click-corner" },
        { "snapshot", bundle, "--out", inWork ("a.png"), "--drag-corner", "10,10" }, // no display
        { "info", bundle, "--offscreen" },
        { "snapshot", bundle, "--offscreen", "--out", inWork ("no/such/folder/a.png") },
    };

    for (const auto& args : cases)
    {
        const auto result = e2e::runHost (args, work);
        std::string what = args.front();
        for (size_t i = 2; i < args.size(); ++i)
            what += " " + args[i];
        ASSERT_TRUE (result.exitedNormally()) << what << "\n" << e2e::describe (result);
        EXPECT_NE (result.exitCode, 0) << what;
        EXPECT_TRUE (result.out.empty()) << what << "\n" << e2e::describe (result);
        EXPECT_EQ (result.err.rfind ("error: ", 0), 0u) << what << "\n" << e2e::describe (result);
    }
}
} // namespace
