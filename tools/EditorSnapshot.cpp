#include "EditorSnapshot.h"
#include "ArgumentPath.h"

#include "WindowCapture.h"
#include "WindowPointer.h"
#include "artwork/PanelArtwork.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <cmath>
#include <unistd.h>
#include <functional>
#include <optional>
#include <utility>

namespace juce { bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages); }

// The plug-in's own code, linked into this tool.
juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter();

namespace vhost
{
namespace
{
constexpr int defaultSettleMilliseconds = 250;
constexpr int stillnessTimeoutMilliseconds = 3000;
constexpr int stillnessStepMilliseconds = 50;
constexpr int reopenRunMilliseconds = 40;
constexpr int pointerEventMilliseconds = 15;
// How long a dialog may take to open, or to close once a key has answered it, and a file to appear.
constexpr int waitTimeoutMilliseconds = 20000;
// Openings before memory is first measured: caches and the window system's buffers fill first.
constexpr int reopenWarmUp = 5;
constexpr int windowLeft = 40, windowTop = 40;

// Runs this thread's message loop for about the given time: timers, repaints, and the events of
// an embedded view (JUCE's hosting registers the view's file descriptors with this loop).
void runMessages (int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounter() + (juce::uint32) milliseconds;
    do
    {
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    } while (juce::Time::getMillisecondCounter() < end);
}

// Runs the message loop until done() holds; false when the time ran out first.
bool runMessagesUntil (const std::function<bool()>& done, int timeoutMilliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutMilliseconds;
    while (! done())
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;
        if (! juce::dispatchNextMessageOnSystemQueue (true))
            juce::Thread::sleep (1);
    }
    return true;
}

bool isAmong (const std::vector<unsigned long>& windows, unsigned long w)
{
    return std::find (windows.begin(), windows.end(), w) != windows.end();
}

// The dialog opened since the windows in shownBefore were listed, once it shows; 0, with an
// error, when none shows in time.
unsigned long waitForDialog (WindowPointer& pointer, const std::vector<unsigned long>& shownBefore, juce::String& error)
{
    unsigned long dialog = 0;
    const auto opened = [&]
    {
        for (const auto w : pointer.shownWindows())
            if (! isAmong (shownBefore, w))
                dialog = w;
        return dialog != 0;
    };

    if (! runMessagesUntil (opened, waitTimeoutMilliseconds))
        error = "no dialog opened";
    return dialog;
}

// A dialog answered: its title and the text of its message (none for a file dialog).
struct DialogSeen
{
    juce::String title, text;
};

// A key answers the dialog that the last click or key opened (shownBefore lists the windows
// shown before it): it waits for that window to show, presses the key in it, and waits for it to
// close, by which time the answer has been acted on (a file written, the next question shown).
// beforeKey sees the dialog first; false stops there.
bool answerDialog (WindowPointer& pointer, std::vector<unsigned long>& shownBefore, const juce::String& key,
                   std::vector<DialogSeen>& seen, const std::function<bool (unsigned long)>& beforeKey, juce::String& error)
{
    const auto dialog = waitForDialog (pointer, shownBefore, error);
    if (dialog == 0)
    {
        error << " for --key " << key;
        return false;
    }

    seen.push_back ({ pointer.titleOf (dialog), pointer.messageOf (dialog) });

    if (! beforeKey (dialog))
        return false;

    shownBefore = pointer.shownWindows();

    if (! pointer.pressKey (dialog, key))
    {
        error = "cannot press a key in the dialog";
        return false;
    }

    if (! runMessagesUntil ([&] { return ! isAmong (pointer.shownWindows(), dialog); }, waitTimeoutMilliseconds))
    {
        error = "the dialog stayed open after --key " + key;
        return false;
    }

    return true;
}

// Text typed in the dialog that the last click or key opened, once it shows. The dialog stays
// open (and shownBefore as it was) for the key that answers it.
bool typeInDialog (WindowPointer& pointer, const std::vector<unsigned long>& shownBefore, const juce::String& text,
                   juce::String& error)
{
    const auto dialog = waitForDialog (pointer, shownBefore, error);
    if (dialog == 0)
    {
        error << " for --type " << text;
        return false;
    }

    if (! pointer.typeText (dialog, text))
    {
        error = "cannot type '" + text + "' in the dialog";
        return false;
    }

    return true;
}

// Runs the message loop until the file exists; false when it does not appear in time.
bool waitForFile (const juce::String& path)
{
    const juce::File file (path);
    return runMessagesUntil ([&file] { return file.exists(); }, waitTimeoutMilliseconds);
}

// Resident memory of this process, in kB (0 when unknown).
juce::int64 residentKilobytes()
{
    const auto fields = juce::StringArray::fromTokens (juce::File ("/proc/self/statm").loadFileAsString(), false);
    return fields.size() > 1 ? fields[1].getLargeIntValue() * (juce::int64) sysconf (_SC_PAGESIZE) / 1024 : 0;
}

// What a window would show of a picture that may be see-through: the picture over black.
juce::Image overBlack (const juce::Image& picture)
{
    juce::Image opaque (juce::Image::RGB, picture.getWidth(), picture.getHeight(), false);
    juce::Graphics g (opaque);
    g.fillAll (juce::Colours::black);
    g.drawImageAt (picture, 0, 0);
    return opaque;
}

bool writePng (const juce::Image& image, const juce::String& path, const char* option, juce::String& error)
{
    const auto file = vhost::fileFromArgument (path);
    error = vhost::whyNotWritable (file, option);
    if (error.isNotEmpty())
        return false;

    juce::MemoryOutputStream png;

    if (! juce::PNGImageFormat().writeImageToStream (image, png)
        || ! file.getParentDirectory().isDirectory()
        || ! file.replaceWithData (png.getData(), png.getDataSize()))
    {
        error = "cannot write " + file.getFullPathName();
        return false;
    }
    return true;
}

void reportSize (HostReport& report, const juce::String& prefix, juce::Rectangle<int> area)
{
    report.add (prefix + "width", area.getWidth());
    report.add (prefix + "height", area.getHeight());
}

//==============================================================================
// One opening of the bundle's view in a top-level window of this host, as JUCE's hosting
// shows a plug-in editor: JUCE's host-side editor attaches the IPlugView to an X11 window,
// forwards window resizes as checkSizeConstraint and onSize, and gives the view a content
// scale. Closing deletes that editor, which removes the view.
juce::Image stillPicture (const std::function<juce::Image()>& take);

class WindowedView
{
public:
    WindowedView (juce::AudioPluginInstance& instance, WindowCapture& captureIn, double scale)
        : capture (captureIn)
    {
        editor.reset (instance.createEditorIfNeeded());
        if (editor == nullptr)
            return;

        editor->setTopLeftPosition (windowLeft, windowTop);
        editor->addToDesktop (0);

        if (auto* peer = editor->getPeer())
            capture.keepContents ((unsigned long) peer->getNativeHandle());

        editor->setVisible (true);

        if (scale != 1.0)
            editor->setScaleFactor ((float) scale);
    }

    bool isOpen() const { return editor != nullptr && editor->getPeer() != nullptr; }

    // The view's area in the window: JUCE's host-side editor holds the embedded view as its
    // child, sized to what the view took (a view that refuses a resize keeps its own size).
    juce::Rectangle<int> viewArea() const
    {
        if (auto* view = editor->getChildComponent (0))
            return view->getBounds();
        return editor->getLocalBounds();
    }

    void requestSize (int width, int height) { editor->setSize (width, height); }

    // The view's area in the window's coordinates (before the platform's scale); none, with an
    // error, when the window holds no view to act on.
    std::optional<juce::Rectangle<int>> viewInWindow (juce::String& error) const
    {
        if (auto* view = editor->getChildComponent (0))
            return view->getScreenBounds() - editor->getPeer()->getBounds().getPosition();

        error = "the view has no area in the window to click on";
        return std::nullopt;
    }

    // A user's press, drag and release, or double-click, on the view's resize corner (5 pixels
    // in from its bottom right), through the window system.
    bool useCorner (const HostOptions& options, juce::String& error)
    {
        const auto inWindow = viewInWindow (error);
        if (! inWindow)
            return false;

        auto* peer = editor->getPeer();
        const auto scale = peer->getPlatformScaleFactor();
        const auto corner = ((inWindow->getBottomRight() - juce::Point<int> (5, 5)).toDouble() * scale).roundToInt();
        const auto window = (unsigned long) peer->getNativeHandle();

        WindowPointer pointer ([] { runMessages (pointerEventMilliseconds); });
        bool ok = pointer.isOpen();

        if (ok && options.cornerDrag)
        {
            const auto by = (juce::Point<int> (options.cornerDrag->first, options.cornerDrag->second).toDouble() * scale).roundToInt();
            ok = pointer.drag (window, corner, corner + by);
        }

        if (ok && options.cornerDoubleClick)
            ok = pointer.doubleClick (window, corner);

        if (! ok)
            error = "cannot send pointer events to the view's corner";
        return ok;
    }

    // Clicks at points of the panel and keys for the dialogs they open, in order, each given
    // settle ms to act.
    bool act (const std::vector<ViewAction>& actions, int settle, std::vector<DialogSeen>& dialogs, juce::String& error)
    {
        const auto area = viewInWindow (error);
        if (! area)
            return false;

        // The panel fills the view, scaled uniformly from its design size.
        auto* peer = editor->getPeer();
        const auto inWindow = area->toDouble();
        const auto panelScale = inWindow.getWidth() / artwork::panelWidth;
        const auto window = (unsigned long) peer->getNativeHandle();
        const auto toWindow = [&] (std::pair<int, int> at)
        {
            const juce::Point<double> design (at.first + 0.5, at.second + 0.5);
            return ((inWindow.getPosition() + design * panelScale) * peer->getPlatformScaleFactor()).toInt();
        };

        WindowPointer pointer ([] { runMessages (pointerEventMilliseconds); });
        auto shownBefore = pointer.shownWindows();
        juce::String dialogPicture;

        // A whole window: the capture keeps to the window's own size.
        const auto pictureOfDialog = [&] (unsigned long dialog)
        {
            if (dialogPicture.isEmpty())
                return true;

            const auto picture = stillPicture ([&] { return capture.capture (dialog, { 0, 0, 1 << 14, 1 << 14 }); });
            return writePng (picture, std::exchange (dialogPicture, {}), "--dialog-out", error);
        };

        for (const auto& action : actions)
        {
            switch (action.kind)
            {
                case ViewAction::Kind::click:
                    shownBefore = pointer.shownWindows();
                    if (! pointer.click (window, toWindow (action.at)))
                        error = "cannot click the view";
                    break;
                case ViewAction::Kind::key:
                    answerDialog (pointer, shownBefore, action.key, dialogs, pictureOfDialog, error);
                    break;
                case ViewAction::Kind::dialogPicture:
                    dialogPicture = action.key;
                    break;
                case ViewAction::Kind::text:
                    typeInDialog (pointer, shownBefore, action.key, error);
                    break;
                case ViewAction::Kind::waitForFile:
                    if (! waitForFile (action.key))
                        error = "no file " + action.key + " after " + juce::String (waitTimeoutMilliseconds / 1000) + " s";
                    break;
            }

            if (error.isNotEmpty())
                return false;

            runMessages (settle);
        }

        return true;
    }

    juce::Image takePicture() const
    {
        auto* peer = editor->getPeer();
        const auto scale = peer->getPlatformScaleFactor();
        const auto area = (viewArea().toDouble() * scale).getSmallestIntegerContainer();
        return capture.capture ((unsigned long) peer->getNativeHandle(), area);
    }

private:
    WindowCapture& capture;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
};

// The picture once the view has stopped changing (it paints through its own connection to the
// display, so there is no single moment at which it is done).
juce::Image stillPicture (const std::function<juce::Image()>& take)
{
    auto picture = take();
    for (int waited = 0; waited < stillnessTimeoutMilliseconds; waited += stillnessStepMilliseconds)
    {
        runMessages (stillnessStepMilliseconds);
        auto next = take();
        if (artwork::samePixels (picture, next))
            break;
        picture = next;
    }
    return picture;
}

bool snapshotInWindow (PluginSession& session, const HostOptions& options, int settle, HostReport& report,
                       juce::String& error)
{
    WindowCapture capture;
    if (! capture.isOpen())
    {
        error = "cannot open the display " + juce::SystemStats::getEnvironmentVariable ("DISPLAY", {});
        return false;
    }

    auto& instance = session.getInstance();
    juce::int64 memoryAfterWarmUp = 0;

    for (int i = 0; i < options.reopenCount; ++i)
    {
        if (i == reopenWarmUp)
            memoryAfterWarmUp = residentKilobytes();

        WindowedView view (instance, capture, options.viewScale);
        if (! view.isOpen())
        {
            error = "the plug-in's view did not open (opening " + juce::String (i + 1) + ")";
            return false;
        }
        runMessages (reopenRunMilliseconds);
    }

    if (options.reopenCount > reopenWarmUp)
        report.add ("snapshot.memory-growth-kb", residentKilobytes() - memoryAfterWarmUp);

    std::optional<WindowedView> view;
    view.emplace (instance, capture, options.viewScale);
    if (! view->isOpen())
    {
        error = "the plug-in has no view that opens in a window";
        return false;
    }

    runMessages (settle);
    reportSize (report, "view.open-", view->viewArea());

    if (options.viewSize)
    {
        view->requestSize (options.viewSize->first, options.viewSize->second);
        runMessages (settle);
    }

    if (options.cornerDrag || options.cornerDoubleClick)
    {
        if (! view->useCorner (options, error))
            return false;
        runMessages (settle);
    }

    std::vector<DialogSeen> dialogs;
    const auto acted = options.actions.empty() || view->act (options.actions, settle, dialogs, error);

    for (size_t i = 0; i < dialogs.size(); ++i)
    {
        const auto prefix = "dialog." + juce::String (i + 1);
        report.add (prefix + ".title", dialogs[i].title);
        report.add (prefix + ".text", dialogs[i].text);
    }

    if (! acted)
        return false;

    const auto picture = stillPicture ([&view] { return view->takePicture(); });
    reportSize (report, "view.", view->viewArea());

    if (! picture.isValid())
    {
        error = "cannot read the window's pixels";
        return false;
    }

    reportSize (report, "image.", picture.getBounds());
    if (! writePng (picture, options.outputFile, "--out", error))
        return false;

    // A dialog of the plug-in's that outlives its editor stays on the screen.
    view.reset();
    WindowPointer pointer ([] { runMessages (pointerEventMilliseconds); });
    runMessagesUntil ([&pointer] { return pointer.shownWindows().empty(); }, waitTimeoutMilliseconds);
    report.add ("snapshot.windows-left", (int) pointer.shownWindows().size());
    return true;
}

//==============================================================================
// The size the plug-in client gives an editor when the host asks for (width, height): a
// resizable editor gets it within its constrainer's limits and aspect ratio, any other keeps
// its own size.
juce::Rectangle<int> sizeAllowedBy (juce::AudioProcessorEditor& editor, float width, float height)
{
    if (! editor.isResizable())
        return editor.getLocalBounds();

    if (auto* constrainer = editor.getConstrainer())
    {
        const auto minW = (float) constrainer->getMinimumWidth(), maxW = (float) constrainer->getMaximumWidth();
        const auto minH = (float) constrainer->getMinimumHeight(), maxH = (float) constrainer->getMaximumHeight();
        width = juce::jlimit (minW, maxW, width);
        height = juce::jlimit (minH, maxH, height);

        if (const auto aspect = (float) constrainer->getFixedAspectRatio(); aspect != 0.0f)
        {
            if (width / height > aspect)
            {
                width = height * aspect;
                if (width > maxW || width < minW)
                {
                    width = juce::jlimit (minW, maxW, width);
                    height = width / aspect;
                }
            }
            else
            {
                height = width / aspect;
                if (height > maxH || height < minH)
                {
                    height = juce::jlimit (minH, maxH, height);
                    width = height * aspect;
                }
            }
        }
    }

    return { juce::roundToInt (std::ceil (width)), juce::roundToInt (std::ceil (height)) };
}

bool snapshotOffscreen (PluginSession& session, const HostOptions& options, int settle, HostReport& report,
                        juce::String& error)
{
    juce::MemoryBlock state;
    if (! session.getPluginData (state, error))
        return false;

    std::unique_ptr<juce::AudioProcessor> processor (createPluginFilter());
    if (processor == nullptr)
    {
        error = "the plug-in code built into this tool made no processor";
        return false;
    }

    const auto& hosted = session.getInstance();
    processor->setBusesLayout (hosted.getBusesLayout());
    processor->setStateInformation (state.getData(), (int) state.getSize());
    processor->setRateAndBufferSizeDetails (options.sampleRate, options.blockSize);
    processor->prepareToPlay (options.sampleRate, options.blockSize);

    const auto scale = (float) options.viewScale;
    bool ok = true;

    for (int i = 0; i < options.reopenCount && ok; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        ok = editor != nullptr;
        runMessages (reopenRunMilliseconds / 4);
    }

    std::unique_ptr<juce::AudioProcessorEditor> editor (ok ? processor->createEditorIfNeeded() : nullptr);
    if (editor == nullptr)
    {
        error = "the plug-in has no editor";
        ok = false;
    }
    else
    {
        editor->setVisible (true);
        runMessages (settle);
        reportSize (report, "view.open-", (editor->getLocalBounds().toFloat() * scale).getSmallestIntegerContainer());

        if (options.viewSize)
        {
            const auto size = sizeAllowedBy (*editor, (float) options.viewSize->first / scale,
                                             (float) options.viewSize->second / scale);
            editor->setSize (size.getWidth(), size.getHeight());
            runMessages (settle);
        }

        const auto picture = overBlack (editor->createComponentSnapshot (editor->getLocalBounds(), true, scale));
        reportSize (report, "view.", picture.getBounds());
        reportSize (report, "image.", picture.getBounds());
        ok = writePng (picture, options.outputFile, "--out", error);
    }

    editor.reset();
    processor->releaseResources();
    return ok;
}
} // namespace

bool takeSnapshot (PluginSession& session, const HostOptions& options, HostReport& report, juce::String& error)
{
    const bool windowed = ! options.offscreen && WindowCapture::displayNamed();

    if (! windowed && (options.cornerDrag || options.cornerDoubleClick || ! options.actions.empty()))
    {
        error = "--drag-corner, --double-click-corner, --click, --key, --type, --wait-for-file and --dialog-out need a display";
        return false;
    }

    const int settle = options.settleGiven ? options.settleMilliseconds : defaultSettleMilliseconds;

    report.add ("snapshot.mode", windowed ? "window" : "offscreen");
    report.add ("snapshot.reopened", options.reopenCount);

    if (! (windowed ? snapshotInWindow (session, options, settle, report, error)
                    : snapshotOffscreen (session, options, settle, report, error)))
        return false;

    report.add ("snapshot.file", vhost::fileFromArgument (options.outputFile).getFullPathName());
    return true;
}
} // namespace vhost
