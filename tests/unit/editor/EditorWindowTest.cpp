/*
 * Opens and closes the product editor the way a plug-in client does, through the processor, and
 * checks its window size and scale, the size file, the corner resizer and how restored state
 * reaches the panel. EditorFixture owns one test processor instance and at most one editor: each
 * open closes the previous editor first, and each close tells the processor before deleting it.
 * The size comes from the instance's remembered UIWidth and UIHeight when they are usable,
 * otherwise from the scale in GUISize.txt in the plug-in's data folder, and a corner release
 * writes both back. Work started on a host thread reaches the panel only after the message loop
 * runs what it posted, so tests wait for both.
 */
#include <gtest/gtest.h>

#include "../framework/ControlsTestSupport.h"
#include "PanelTestSupport.h"

#include "DualChannelDelayAudioProcessorEditor.h"
#include "SpecialFiles.h"

#include <atomic>
#include <optional>
#include <thread>

namespace
{
using Editor = DualChannelDelayAudioProcessorEditor;

struct EditorFixture
{
    // Going through close means the processor is told of the deletion even when a test ends with
    // the editor still open.
    ~EditorFixture() { close(); }

    // The editor as the plug-in client makes it (closing the one before).
    Editor& open()
    {
        close();
        // The processor keeps a pointer to the editor it hands out until editorBeingDeleted, while
        // the fixture owns the object itself.
        editor.reset (instance->createEditorIfNeeded());
        // The cast checks that the processor builds the product editor rather than some other
        // AudioProcessorEditor.
        auto* product = dynamic_cast<Editor*> (editor.get());
        EXPECT_NE (product, nullptr);
        return *product;
    }

    // As the plug-in client closes it.
    void close()
    {
        // The processor must be told while the editor still exists, so it clears its active-editor
        // pointer before the reset deletes the object; with no editor open only the reset runs.
        if (editor != nullptr)
            instance->editorBeingDeleted (editor.get());
        editor.reset();
    }

    // The editor reads its scale from this file when it opens and rewrites it on a corner release
    // or a double-click; it lives in the instance's data folder.
    juce::File sizeFile() const { return instance.processor->pluginState.dataFolder.getChildFile ("GUISize.txt"); }

    // The marker height the input meter should show for a threshold in decibels, computed by the
    // shared helper from the editor's panel.
    float markerFor (Editor& e, float decibels) const { return etest::markerFor (*e.mainUI, decibels); }

    // Runs the message loop until the thread has done its work (a host thread that restores
    // holds the message thread for a while), then until the work it posted has run.
    static void runOnHostThread (std::function<void()> work)
    {
        std::atomic<bool> done { false };
        // The lambda captures work and done by reference, so the thread must be joined before this
        // function returns; waitFor keeps the message loop running meanwhile, which a host thread
        // that waits on the message thread needs in order to finish.
        std::thread host ([&] { work(); done = true; });
        EXPECT_TRUE (vtest::waitFor ("the host thread's work", [&done] { return done.load(); }));
        host.join();
        // Whatever the host thread queued for the message thread runs only here, so callers may
        // check the panel once this returns.
        EXPECT_TRUE (vtest::waitForPostedMessages());
    }

    ptest::Instance instance;
    // Held as the base type so close can pass it to editorBeingDeleted; null whenever no editor is
    // open.
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// Every size file the editor writes starts with this XML declaration and a blank line, with CRLF
// endings; the expected file text is this plus one GUISize element and a CRLF.
const juce::String sizeFileHeader = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n";

// down is where the press began, in corner coordinates; a drag's position is measured against it.
juce::MouseEvent cornerEvent (Editor& e, juce::Point<float> position, int clicks = 1, juce::Point<float> down = { 10, 10 })
{
    return vtest::mouseEvent (*e.cornerResizer, position, juce::ModifierKeys::leftButtonModifier, clicks, down);
}

// A press on the corner, a drag by (dx, dy) and the release.
void dragCorner (Editor& e, int dx, int dy)
{
    // Calling the handlers directly needs no window on screen and no desktop mouse source.
    juce::Component& corner = *e.cornerResizer; // its mouse handlers, as the toolkit calls them
    const juce::Point<float> down { 10, 10 };
    corner.mouseDown (cornerEvent (e, down));
    // With no movement no drag event is sent, so "a press without a move" checks that a bare press
    // and release keep the size yet still write it.
    if (dx != 0 || dy != 0)
        corner.mouseDrag (cornerEvent (e, down + juce::Point<float> ((float) dx, (float) dy)));
    corner.mouseUp (cornerEvent (e, down + juce::Point<float> ((float) dx, (float) dy)));
}
} // namespace

TEST (EditorWindow, OpensAtTheRememberedSizeOrTheSizeFilesScaleWithinTheLimits)
{
    struct Case
    {
        const char* what;
        std::optional<const char*> sizeFile;
        int rememberedWidth, rememberedHeight;
        int width, height;
        double scale;
    };

    // A file scale s gives 1600 s by 665 s truncated, so 0.75 gives 1200 by 498 (498.75). A
    // missing, unreadable, zero, negative, non-numeric or overflowing scale falls back to 0.5 (800
    // by 332), and any other scale is clamped between 533/1600 and 1.0. A remembered size with a
    // positive width beats the file and is clamped to the limits, with a zero height taken from
    // the aspect ratio (1000 / 2.406 = 415.6, so 415), and its scale is width / 1600, so 1000
    // gives 0.625.
    const Case cases[] = {
        { "no size file", std::nullopt, 0, 0, 800, 332, 0.5 },
        { "scale 0.75", R"(<GUISize scale="0.75"/>)", 0, 0, 1200, 498, 0.75 },
        { "any root name", R"(<Size scale="0.75" width="3"/>)", 0, 0, 1200, 498, 0.75 },
        { "attribute with a capital", R"(<GUISize Scale="0.75"/>)", 0, 0, 800, 332, 0.5 },
        { "no scale", R"(<GUISize/>)", 0, 0, 800, 332, 0.5 },
        { "not XML", "scale=0.75", 0, 0, 800, 332, 0.5 },
        { "empty", "", 0, 0, 800, 332, 0.5 },
        { "scale 0", R"(<GUISize scale="0"/>)", 0, 0, 800, 332, 0.5 },
        { "negative scale", R"(<GUISize scale="-1"/>)", 0, 0, 800, 332, 0.5 },
        { "scale not a number", R"(<GUISize scale="large"/>)", 0, 0, 800, 332, 0.5 },
        { "giant scale", R"(<GUISize scale="1e9"/>)", 0, 0, 1600, 665, 1.0 },
        { "exponent beyond any int", R"(<GUISize scale="1e99999999999"/>)", 0, 0, 800, 332, 0.5 },
        { "negative exponent beyond any int", R"(<GUISize scale="1e-99999999999"/>)", 0, 0, 800, 332, 0.5 },
        { "tiny scale", R"(<GUISize scale="0.01"/>)", 0, 0, 533, 221, 533.0 / 1600.0 },
        { "remembered size beats the file", R"(<GUISize scale="0.75"/>)", 1000, 416, 1000, 416, 0.625 },
        { "remembered out of proportion", std::nullopt, 1600, 221, 1600, 221, 1.0 },
        { "remembered beyond the limits", std::nullopt, 100000, 5, 1600, 665, 1.0 },
        { "remembered below the limits", std::nullopt, 100, 40, 533, 221, 533.0 / 1600.0 },
        { "remembered without a height", std::nullopt, 1000, 0, 1000, 415, 0.625 },
        { "remembered width negative", R"(<GUISize scale="0.75"/>)", -5, 300, 1200, 498, 0.75 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorFixture f;
        if (c.sizeFile)
        {
            ASSERT_TRUE (vtest::replaceWithText (f.sizeFile(), *c.sizeFile));
        }
        // Zero for both stands for "no remembered size", as the cases that take the file's scale
        // show.
        f.instance->UIWidth = c.rememberedWidth;
        f.instance->UIHeight = c.rememberedHeight;

        auto& e = f.open();
        auto& state = f.instance->pluginState;

        EXPECT_EQ (e.getBounds().getWidth(), c.width);
        EXPECT_EQ (e.getBounds().getHeight(), c.height);
        EXPECT_NEAR (e.scale, c.scale, 1.0e-6);
        // The scale is published twice, in the state's property set and as uiScale, and both must
        // match the editor's own value.
        EXPECT_EQ ((double) state.properties[morvane::UI_SCALE_RATIO], e.scale);
        EXPECT_EQ (state.uiScale, (float) e.scale);

        // The panel keeps its design size and fills the window through its transform.
        EXPECT_EQ (e.mainUI->getBounds(), juce::Rectangle<int> (0, 0, 1600, 665));
        EXPECT_EQ (e.mainUI->getTransform(), juce::AffineTransform::scale ((float) e.scale));
        // The resizer is a 20-pixel square in the window's bottom-right corner, in window
        // coordinates rather than panel ones.
        EXPECT_EQ (e.cornerResizer->getBounds(), juce::Rectangle<int> (c.width - 20, c.height - 20, 20, 20));
    }
}

TEST (EditorWindow, ASizeFileThatIsNotRegularOrTooLargeOpensAtHalfSize)
{
    const std::string fullSize = R"(<GUISize scale="1.0"/>)";
    // Both files at the end pad the same full-size XML to exactly the limit and one byte past it.
    constexpr auto limit = Editor::sizeFileMaxBytes;
    using vtest::FileKind;

    struct Case
    {
        const char* what;
        std::function<bool (const juce::File&)> make;
        int width;
    };

    // A FIFO or a link to a device is not a regular file, and reading one could block or never
    // end; such a file, like one over the limit, is ignored and the editor opens at half size
    // (800), while a file at the limit is read and gives 1600.
    const Case cases[] = {
        { "FIFO", [] (const juce::File& f) { return vtest::makeFile (f, FileKind::fifo); }, 800 },
        { "link to /dev/zero", [] (const juce::File& f) { return vtest::makeFile (f, FileKind::zeroDevice); }, 800 },
        { "link to /dev/urandom", [] (const juce::File& f) { return vtest::makeFile (f, FileKind::randomDevice); }, 800 },
        { "one byte over the limit", [&] (const juce::File& f) { return vtest::makeFileOfSize (f, fullSize, limit + 1); }, 800 },
        { "at the limit", [&] (const juce::File& f) { return vtest::makeFileOfSize (f, fullSize, limit); }, 1600 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorFixture f;
        ASSERT_TRUE (c.make (f.sizeFile()));
        EXPECT_EQ (f.open().getWidth(), c.width);
    }
}

TEST (EditorWindow, IsTheProductEditorResizedOnlyByItsCorner)
{
    EditorFixture f;
    auto& e = f.open();

    // The main panel is also the editor's content component: both names refer to one object.
    EXPECT_EQ (e.mainUI, e.contentComponent.get());
    EXPECT_EQ (e.processor, f.instance.processor.get());
    // The editor uses the look-and-feel owned by the processor's state and registers itself as a
    // listener of that state, which closing must undo.
    EXPECT_EQ (&e.getLookAndFeel(), (juce::LookAndFeel*) f.instance->pluginState.lookAndFeel.get());
    EXPECT_TRUE (f.instance->pluginState.listeners.contains (&e));

    // The host is offered no resizing; the corner, above the panel, resizes through the editor.
    EXPECT_FALSE (e.isResizable());
    EXPECT_EQ (e.getIndexOfChildComponent (e.mainUI), 0);
    EXPECT_EQ (e.getIndexOfChildComponent (e.cornerResizer.get()), 1);
    // 1600 / 665 as a float, the panel's design proportion; the limits are the design size and a
    // third of it rounded down, 533 by 221.
    EXPECT_EQ (e.getFixedAspectRatio(), 2.406014919281006);
    EXPECT_EQ (juce::Point<int> (e.getMinimumWidth(), e.getMinimumHeight()), juce::Point<int> (533, 221));
    EXPECT_EQ (juce::Point<int> (e.getMaximumWidth(), e.getMaximumHeight()), juce::Point<int> (1600, 665));

    // Opaque black under the panel.
    e.mainUI->setVisible (false);
    // With the panel hidden, the snapshot shows only what the editor paints itself.
    const auto picture = e.createComponentSnapshot ({ 0, 0, 100, 100 });
    EXPECT_EQ (picture.getPixelAt (50, 50), juce::Colours::black);
    e.mainUI->setVisible (true);

    f.close();
    EXPECT_FALSE (f.instance->pluginState.listeners.contains (&e));
}

TEST (EditorWindow, CornerDragsStayWithinTheLimitsAndTheReleaseRemembersTheSize)
{
    struct Case
    {
        const char* what;
        int dx, dy;
        int width, height;
        const char* fileScale;
    };

    // 0.3331249952316284 is 533 / 1600 computed in float and then widened to double, the same
    // arithmetic the scale check below uses.
    const Case cases[] = {
        // The toolkit's constrainer rounds the height that the aspect ratio gives.
        { "to three quarters", 400, 166, 1200, 499, "0.75" },
        { "beyond the largest", 3000, 3000, 1600, 665, "1.0" },
        { "below the smallest", -700, -300, 533, 222, "0.3331249952316284" },
        { "a press without a move", 0, 0, 800, 332, "0.5" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        EditorFixture f;
        auto& e = f.open();

        dragCorner (e, c.dx, c.dy);

        EXPECT_EQ (e.getWidth(), c.width);
        EXPECT_EQ (e.getHeight(), c.height);
        // Whatever the constrainer rounds, the height stays within a pixel of width over the
        // aspect ratio.
        EXPECT_NEAR (e.getHeight(), e.getWidth() / e.getFixedAspectRatio(), 1.0);
        EXPECT_EQ (e.scale, (double) ((float) c.width / 1600.0f));
        EXPECT_EQ (e.mainUI->getTransform(), juce::AffineTransform::scale ((float) e.scale));
        EXPECT_EQ ((double) f.instance->pluginState.properties[morvane::UI_SCALE_RATIO], e.scale);
        EXPECT_EQ (e.cornerResizer->getBounds(), juce::Rectangle<int> (c.width - 20, c.height - 20, 20, 20));

        // The release stores the size in the instance's atomics as well as writing the file.
        EXPECT_EQ (f.instance->UIWidth.load(), c.width);
        EXPECT_EQ (f.instance->UIHeight.load(), c.height);
        EXPECT_EQ (f.sizeFile().loadFileAsString(), sizeFileHeader + "<GUISize scale=\"" + c.fileScale + "\"/>\r\n");

        // This instance reopens at its own size; a new one takes the file's scale.
        f.close();
        // Reopening on the same instance uses its remembered width, so the dragged size comes
        // back.
        EXPECT_EQ (f.open().getBounds().getWidth(), c.width);

        // A separate processor's editor is expected to open at the dragged width, read from the
        // size file this drag wrote.
        auto other = std::make_unique<DualChannelDelayAudioProcessor>();
        std::unique_ptr<juce::AudioProcessorEditor> otherEditor (other->createEditorIfNeeded());
        EXPECT_EQ (otherEditor->getWidth(), c.width);
        other->editorBeingDeleted (otherEditor.get());
        otherEditor.reset();
    }
}

TEST (EditorWindow, DoubleClickOnTheCornerGoesBackToHalfSize)
{
    EditorFixture f;
    auto& e = f.open();
    dragCorner (e, 400, 166);
    ASSERT_EQ (e.getWidth(), 1200);

    // Anywhere else: nothing.
    e.mouseDoubleClick (vtest::mouseEvent (*e.mainUI, { 500, 300 }, juce::ModifierKeys::leftButtonModifier, 2));
    // Both events reach the editor's handler, yet only one whose component is the corner resizer
    // resets the size.
    e.mouseDoubleClick (vtest::mouseEvent (e, { 500, 300 }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (e.getWidth(), 1200);
    EXPECT_EQ (f.instance->UIWidth.load(), 1200);

    // On the corner.
    e.mouseDoubleClick (cornerEvent (e, { 10, 10 }, 2));

    // Half size again, 800 by 332 at scale 0.5, remembered and written just as after a drag
    // release.
    EXPECT_EQ (e.getBounds(), juce::Rectangle<int> (0, 0, 800, 332));
    EXPECT_EQ (e.scale, 0.5);
    EXPECT_EQ (e.mainUI->getTransform(), juce::AffineTransform::scale (0.5f));
    EXPECT_EQ (f.instance->UIWidth.load(), 800);
    EXPECT_EQ (f.instance->UIHeight.load(), 332);
    EXPECT_EQ (f.sizeFile().loadFileAsString(), sizeFileHeader + "<GUISize scale=\"0.5\"/>\r\n");
}

TEST (EditorWindow, AFailedSizeFileWriteStillRemembersTheSize)
{
    EditorFixture f;
    auto& e = f.open();
    // With the data folder gone the size file cannot be written, as the check for its absence
    // below expects.
    ASSERT_TRUE (vtest::remove (f.instance->pluginState.dataFolder));

    dragCorner (e, 400, 166);

    // The atomics still take the new size: 1200 by 499, as a drag of 400 by 166 from half size
    // gives.
    EXPECT_EQ (f.instance->UIWidth.load(), 1200);
    EXPECT_EQ (f.instance->UIHeight.load(), 499);
    EXPECT_FALSE (f.sizeFile().exists());
}

TEST (EditorWindow, RestoresShowTheThresholdAndThePresetName)
{
    EditorFixture f;
    auto& state = f.instance->pluginState;
    auto& threshold = f.instance.param (SIDECHAIN_THRESHOLD);

    // A saved state with the threshold at -48 dB and a preset name of its own.
    threshold.setValue (threshold.normalise (-48.0f));
    state.presetName = "Rainman";
    juce::MemoryBlock blob;
    // The blob and the XML copy both hold -48 dB and "Rainman"; the values are reset right after
    // so each restore visibly changes the panel.
    f.instance->getStateInformation (blob);
    std::unique_ptr<juce::XmlElement> xml (state.convertStateToXml());
    threshold.setValue (threshold.getDefaultValue());
    state.presetName = "Init";

    // The parameter may not store -48 exactly, so the marker is compared against the value -48
    // maps to after normalising and mapping back.
    const auto restoredDecibels = threshold.getRangedValueFor (threshold.normalise (-48.0f));

    // From the editor (message thread): at once.
    {
        auto& e = f.open();
        // On the message thread the panel is updated before updateStateFromXML returns, with no
        // message loop run.
        state.updateStateFromXML (xml.get());
        EXPECT_FLOAT_EQ (e.mainUI->inputMeter->markerY, f.markerFor (e, restoredDecibels));
        EXPECT_EQ (e.mainUI->presetNameButton->getButtonText(), "Rainman");
        f.close();
    }

    threshold.setValue (threshold.getDefaultValue());
    state.presetName = "Init";

    // From the host's thread with the editor open: once the message thread has shown it.
    {
        auto& e = f.open();
        // Before the restore the marker stands where the default threshold, -24 dB, puts it.
        ASSERT_FLOAT_EQ (e.mainUI->inputMeter->markerY, f.markerFor (e, -24.0f));
        EditorFixture::runOnHostThread ([&] { f.instance->setStateInformation (blob.getData(), (int) blob.getSize()); });
        EXPECT_FLOAT_EQ (e.mainUI->inputMeter->markerY, f.markerFor (e, restoredDecibels));
        EXPECT_EQ (e.mainUI->presetNameButton->getButtonText(), "Rainman");
    }

    // The editor closes before the posted work arrives: that work does nothing.
    {
        auto& e = f.open();
        // The work presetLoaded queues runs only after the editor is deleted, and running it then
        // must not touch the editor.
        std::thread host ([&e] { e.presetLoaded(); });
        host.join();
        f.close();
        ASSERT_TRUE (vtest::waitForPostedMessages());
    }

    // With no editor open the restore still reaches the next one.
    threshold.setValue (threshold.getDefaultValue());
    state.presetName = "Init";
    // With no editor open, the restore lands in the state, and the next editor reads it when it is
    // built.
    EditorFixture::runOnHostThread ([&] { f.instance->setStateInformation (blob.getData(), (int) blob.getSize()); });
    auto& e = f.open();
    EXPECT_FLOAT_EQ (e.mainUI->inputMeter->markerY, f.markerFor (e, restoredDecibels));
    EXPECT_EQ (e.mainUI->presetNameButton->getButtonText(), "Rainman");
}

TEST (EditorWindow, ARestoreToldOnAHostThreadIsShownByTheMessageThread)
{
    EditorFixture f;
    auto& e = f.open();
    f.instance->pluginState.presetName = "Rainman";

    // Told on a thread of the host's own, which may not touch the panel: nothing changes there
    // until the message thread runs the work.
    std::thread host ([&e] { e.presetLoaded(); });
    // The host thread's call returns at once; the panel still shows the default "Init" until the
    // posted work runs.
    host.join();
    EXPECT_EQ (e.mainUI->presetNameButton->getButtonText(), "Init");

    ASSERT_TRUE (vtest::waitForPostedMessages());
    EXPECT_EQ (e.mainUI->presetNameButton->getButtonText(), "Rainman");
}

TEST (EditorWindow, ClosingLeavesNoParameterPointingAtAControl)
{
    EditorFixture f;
    auto& state = f.instance->pluginState;
    f.open();
    f.close();

    for (auto* p : state.parameters)
    {
        // Each slider, button and combo-box binding of every parameter is empty after close, so no
        // parameter keeps a pointer to a deleted control.
        EXPECT_EQ (p->boundSlider.getComponent(), nullptr) << p->identifier;
        EXPECT_EQ (p->boundButton.getComponent(), nullptr) << p->identifier;
        EXPECT_EQ (p->boundComboBox.getComponent(), nullptr) << p->identifier;
    }

    // The host changing every parameter afterwards touches no control, and the refresh timer
    // stops once it finds nothing bound.
    EditorFixture::runOnHostThread ([&state]
    {
        // Flipping each value as the host would sends change notifications with nothing bound;
        // waitFor keeps the message loop running so the refresh timer can fire and stop.
        for (auto* p : state.parameters)
            p->setValueNotifyingHost (1.0f - p->getValue());
    });
    EXPECT_TRUE (vtest::waitFor ("the refresh timer to stop", [&state] { return ! state.isRefreshingControls(); }));
}
