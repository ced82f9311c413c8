#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "HostStateBlob.h"
#include "MessageThreadHold.h"
#include "NamePool.h"
#include "StateTestProcessor.h"
#include "TestSupport.h"
#include "WaitFor.h"

using vtest::StateTestProcessor;

namespace
{
juce::MemoryBlock blobOf (StateTestProcessor& p)
{
    juce::MemoryBlock blob;
    p.getStateInformation (blob);
    return blob;
}

juce::String textOf (const juce::MemoryBlock& blob)
{
    return juce::String::fromUTF8 (static_cast<const char*> (blob.getData()) + 8, (int) blob.getSize() - 9);
}

juce::MemoryBlock frameBytes (const void* bytes, size_t size, juce::uint32 lengthField, bool terminate = true)
{
    juce::MemoryOutputStream out;
    out.write ("VC2!", 4);
    out.writeInt ((int) lengthField);
    out.write (bytes, size);

    if (terminate)
        out.writeByte (0);

    return out.getMemoryBlock();
}

juce::MemoryBlock frame (const juce::String& text, juce::uint32 lengthField, bool terminate = true)
{
    return frameBytes (text.toRawUTF8(), text.getNumBytesAsUTF8(), lengthField, terminate);
}

// The largest blob the product writes: 1 MiB of text in its 9 bytes of framing.
constexpr size_t largestBlob = 1024 * 1024 + 9;

// A blob of exactly this size, its state padded by a long value.
juce::MemoryBlock blobOfSize (size_t size)
{
    const std::string start = "<PluginState preset=\"Big\" dfee=\"0.9\" Notes=\"", end = "\"/>";
    const auto text = start + std::string (size - 9 - start.size() - end.size(), 'a') + end;
    return frame (text, (juce::uint32) text.size());
}

juce::String stateText (StateTestProcessor& p)
{
    std::unique_ptr<juce::XmlElement> xml (p.pluginState.convertStateToXml());
    return vtest::singleLine (*xml);
}
} // namespace

TEST (HostBlob, FramesTheStateAsOneLineOfXml)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();

    const auto blob = blobOf (p);
    const auto* bytes = static_cast<const juce::uint8*> (blob.getData());

    ASSERT_GT (blob.getSize(), 9u);
    EXPECT_EQ (juce::String::fromUTF8 ((const char*) bytes, 4), "VC2!");
    EXPECT_EQ (juce::ByteOrder::littleEndianInt (bytes + 4), (juce::uint32) blob.getSize() - 9);
    EXPECT_EQ (bytes[blob.getSize() - 1], 0);

    const auto text = textOf (blob);
    EXPECT_FALSE (text.containsAnyOf ("\r\n"));
    EXPECT_EQ (text, "<?xml version=\"1.0\" encoding=\"UTF-8\"?> " + stateText (p));
    EXPECT_FALSE (text.contains ("UIWidth"));
}

TEST (HostBlob, RoundTripIntoAFreshInstance)
{
    vtest::ScopedDataHome home;
    StateTestProcessor saved;
    saved.addProductLikeParameters();
    saved.parameter ("dspe").setValue (15.0f / 18.0f);
    saved.parameter ("dfee").setValue (0.71f);
    saved.parameter ("wetOn").setValue (1.0f);
    saved.pluginState.presetName = "Tape \"Echo\" & <Co>";
    saved.pluginState.bankName = juce::String (juce::CharPointer_UTF8 ("\xc3\x9cmlaut"));
    saved.pluginState.sequencerSteps.addStep (2, 3, 0.5f, true);
    saved.UIWidth = 800;
    saved.UIHeight = 332;

    const auto blob = blobOf (saved);
    EXPECT_TRUE (textOf (blob).contains ("UIWidth=\"800\" UIHeight=\"332\""));

    StateTestProcessor restored;
    restored.addProductLikeParameters();
    EXPECT_TRUE (restored.restoreState (blob.getData(), (int) blob.getSize()));

    EXPECT_EQ (stateText (restored), stateText (saved).replace (" UIWidth=\"800\" UIHeight=\"332\"", ""));
    EXPECT_EQ (restored.pluginState.presetName, "Tape \"Echo\" & <Co>");
    EXPECT_FLOAT_EQ (restored.parameter ("dfee").getValue(), 0.71f);
    // A fresh instance has no size strings to restore into, so it remembers no size.
    EXPECT_EQ (restored.UIWidth, 0);
    EXPECT_EQ (restored.UIHeight, 0);
}

TEST (HostBlob, RememberedSizeComesBackIntoTheInstanceThatSavedIt)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.UIWidth = 800;
    p.UIHeight = 332;
    const auto first = blobOf (p);
    const auto second = blobOf (p);

    int widths = 0;

    for (auto* s : p.pluginState.stringParameters)
        widths += s->name == "UIWidth" ? 1 : 0;

    EXPECT_EQ (widths, 1);
    EXPECT_EQ (first, second);

    p.UIWidth = p.UIHeight = 0;
    p.setStateInformation (first.getData(), (int) first.getSize());
    EXPECT_EQ (p.UIWidth, 800);
    EXPECT_EQ (p.UIHeight, 332);

    // The size is read as a leading integer, whatever follows it.
    p.pluginState.stringParameters[0]->defaultValue = "  -12px";
    const auto withoutSize = frame ("<PluginState/>", 14);
    p.setStateInformation (withoutSize.getData(), (int) withoutSize.getSize());
    EXPECT_EQ (p.UIWidth, -12);
}

TEST (HostBlob, RejectedBlobsLeaveTheStateAndTheListenersAlone)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    p.parameter ("dfee").setValue (0.42f);
    vtest::LoggingStateListener editor (p.log, "editor");
    p.pluginState.addListener (&editor);
    const auto before = stateText (p);

    const juce::String good = "<PluginState preset=\"X\" dfee=\"0.9\"/>";
    const auto goodLength = (juce::uint32) good.getNumBytesAsUTF8();

    auto wrongMagic = frame (good, goodLength);
    static_cast<char*> (wrongMagic.getData())[3] = '?';

    const std::pair<const char*, juce::MemoryBlock> cases[] = {
        { "empty", juce::MemoryBlock() },
        { "shorter than the header", juce::MemoryBlock ("VC2!\x05\0\0", 8) },
        { "wrong magic", wrongMagic },
        { "zero length", frame (good, 0) },
        { "negative length", frame (good, 0xFFFFFFF0u) },
        { "no text", frame ("", 1) },
        { "garbage", frameBytes ("\xff\xfe\x80<<<\x01\x02", 8, 8) },
        { "not xml", frame ("hello", 5) },
        { "wrong root", frame ("<Other preset=\"X\"/>", 19) },
        { "nested too deep", frame (juce::String::repeatedString ("<a>", 100000), 300000) },
        { "larger than any the product writes", blobOfSize (largestBlob + 1) },
    };

    for (auto& [what, blob] : cases)
    {
        EXPECT_FALSE (p.restoreState (blob.getData(), (int) blob.getSize())) << what;
        EXPECT_EQ (stateText (p), before) << what;
        EXPECT_TRUE (p.log.empty()) << what;
    }

    EXPECT_FALSE (p.restoreState (nullptr, 0));
    EXPECT_EQ (stateText (p), before);
    p.pluginState.removeListener (&editor);
}

TEST (HostBlob, TheLargestStateTheProductWritesIsReadAndALargerOneRefusedUnparsed)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();

    const auto at = blobOfSize (largestBlob);
    ASSERT_EQ (at.getSize(), largestBlob);
    p.setStateInformation (at.getData(), (int) at.getSize());
    EXPECT_EQ (p.pluginState.presetName, "Big");
    EXPECT_FLOAT_EQ (p.parameter ("dfee").getValue(), 0.9f);

    // Refused for its size before its text is looked at.
    auto over = blobOfSize (largestBlob + 1);
    static_cast<char*> (over.getData())[12] = '\xff';
    EXPECT_EQ (morvane::HostStateBlob::read (over.getData(), (int) over.getSize()).error, "host state larger than 1048585 bytes");
}

TEST (HostBlob, LengthBeyondTheDataIsCutToTheBytesPresent)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();

    const auto blob = frame ("<PluginState preset=\"Long\" dfee=\"0.25\"/>", 100000, false);
    p.setStateInformation (blob.getData(), (int) blob.getSize());
    EXPECT_EQ (p.pluginState.presetName, "Long");
    EXPECT_FLOAT_EQ (p.parameter ("dfee").getValue(), 0.25f);

    // A multi-byte character cut by the end of the data is damaged text: nothing is read beyond
    // it, and the state stays as it was.
    const char cutText[] = "<PluginState preset=\"A\"/>\xc3";
    const auto cut = frameBytes (cutText, sizeof (cutText) - 1, 100, false);
    p.setStateInformation (cut.getData(), (int) cut.getSize());
    EXPECT_EQ (p.pluginState.presetName, "Long");
}

TEST (HostBlob, RestoreFromAHostThreadHoldsTheMessageThreadThenTheCallbackLock)
{
    vtest::ScopedDataHome home;
    StateTestProcessor saved;
    saved.addProductLikeParameters();
    saved.parameter ("dfee").setValue (0.6f);
    const auto blob = blobOf (saved);

    StateTestProcessor p;
    p.addProductLikeParameters();

    std::atomic<bool> messageThreadHeld { false };
    std::atomic<bool> callbackLockHeld { false };
    p.pluginState.bindToFunction ("dfee", [&] (float)
    {
        messageThreadHeld = juce::MessageManager::getInstance()->currentThreadHasLockedMessageManager();
        // Another thread cannot take the callback lock while the restore runs.
        std::thread probe ([&]
        {
            const bool free = p.getCallbackLock().tryEnter();

            if (free)
                p.getCallbackLock().exit();

            callbackLockHeld = ! free;
        });
        probe.join();
    }, false);

    std::atomic<bool> done { false };
    std::thread host ([&]
    {
        p.setStateInformation (blob.getData(), (int) blob.getSize());
        juce::MemoryBlock again;
        p.getStateInformation (again);
        done = true;
    });

    EXPECT_TRUE (vtest::waitFor ("the host thread's restore and save", [&done] { return done.load(); }));
    host.join();

    EXPECT_FLOAT_EQ (p.parameter ("dfee").getValue(), 0.6f);
    EXPECT_TRUE (messageThreadHeld.load());
    EXPECT_TRUE (callbackLockHeld.load());
}

// The audio callback is not kept waiting while a host's state is parsed: the restore takes the
// callback lock only once its document is read (which its names in JUCE's pool show).
TEST (HostBlob, TheCallbackLockIsFreeWhileTheStateIsParsed)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    const juce::String probe = "readWhileTheCallbackRuns";
    const juce::String text = "<PluginState preset=\"Parsed\" " + probe + "=\"1\"/>";
    const auto blob = frame (text, (juce::uint32) text.getNumBytesAsUTF8());

    std::atomic<bool> callbackRunning { false }, readMeanwhile { false }, callbackDone { false }, restoreDone { false };

    std::thread audio ([&]
    {
        const juce::ScopedLock callback (p.getCallbackLock());
        callbackRunning = true;
        // Past the deadline readMeanwhile stays false, and the test fails on it.
        (void) vtest::waitWithoutTheLoop ([&]
        {
            return readMeanwhile = vtest::namesInPool ([&probe] (const juce::String& name) { return name == probe; }) > 0;
        });

        callbackDone = true;
    });

    std::thread host ([&]
    {
        while (! callbackRunning)
            std::this_thread::yield();

        EXPECT_TRUE (p.restoreState (blob.getData(), (int) blob.getSize()));
        restoreDone = true;
    });

    EXPECT_TRUE (vtest::waitFor ("the callback and the restore", [&] { return callbackDone && restoreDone; }, 120.0));
    audio.join();
    host.join();

    EXPECT_TRUE (readMeanwhile.load());
    EXPECT_EQ (p.pluginState.presetName, "Parsed");
}

TEST (HostBlob, FramingHelpersReadWhatTheyWrite)
{
    juce::XmlElement element ("PluginState");
    element.setAttribute ("preset", "A");
    juce::MemoryBlock blob ("stale contents that must go", 27);
    morvane::HostStateBlob::write (element, blob);

    juce::String reason;
    EXPECT_EQ (morvane::HostStateBlob::readText (blob.getData(), (int) blob.getSize(), reason).value_or ("none"),
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?> <PluginState preset=\"A\"/>");
    EXPECT_FALSE (morvane::HostStateBlob::readText (blob.getData(), 8, reason).has_value());

    // A length of 0 frames no text, and is refused as that.
    const auto empty = frame ("<PluginState/>", 0);
    EXPECT_FALSE (morvane::HostStateBlob::readText (empty.getData(), (int) empty.getSize(), reason).has_value());
    EXPECT_EQ (reason, "host state holds no text");
}

namespace
{
// Whether the message loop has been told to stop, as a host shutting down tells it; JUCE keeps
// the flag private, and an explicit instantiation may name a private member.
using StopFlag = juce::Atomic<int> juce::MessageManager::*;
StopFlag stopFlag();

template <StopFlag flag>
struct StopFlagMember
{
    friend StopFlag stopFlag() { return flag; }
};

template struct StopFlagMember<&juce::MessageManager::quitMessagePosted>;

void setStopPosted (bool posted)
{
    (juce::MessageManager::getInstance()->*stopFlag()) = posted ? 1 : 0;
}
} // namespace

// Once the message loop has been told to stop, a restore from a host thread can no longer hold it
// still: it is refused at once, and changes nothing (JUCE's own lock would retry for ever). On the
// message thread itself it goes on.
TEST (HostBlob, ARestoreAfterTheMessageLoopWasToldToStopIsRefusedOffItsThread)
{
    vtest::ScopedDataHome home;
    StateTestProcessor p;
    p.addProductLikeParameters();
    const auto before = stateText (p);
    const juce::String lateState = "<PluginState preset=\"Late\" dfee=\"0.9\"/>";
    const auto late = frame (lateState, (juce::uint32) lateState.getNumBytesAsUTF8());

    setStopPosted (true);
    std::atomic<int> taken { -1 };
    std::thread host ([&] { taken = p.restoreState (late.getData(), (int) late.getSize()) ? 1 : 0; });
    const auto returned = vtest::waitFor ("the restore to return", [&taken] { return taken.load() != -1; });

    // A restore still waiting goes through once the loop runs again.
    setStopPosted (false);
    EXPECT_TRUE (vtest::waitFor ("the host thread", [&taken] { return taken.load() != -1; }, 120.0));
    host.join();

    ASSERT_TRUE (returned);
    EXPECT_EQ (taken.load(), 0);
    EXPECT_EQ (stateText (p), before);

    setStopPosted (true);
    const auto onMessageThread = p.restoreState (late.getData(), (int) late.getSize());
    setStopPosted (false);
    EXPECT_TRUE (onMessageThread);
    EXPECT_EQ (p.pluginState.presetName, "Late");
}

// Once the loop has been told to stop, a save from a host thread still writes the state, and an
// instance destroyed there goes away (as when a host releases the component before the
// controller): neither waits on the loop (JUCE's own lock would retry for ever).
TEST (HostBlob, ASaveAndADestructorAfterTheMessageLoopWasToldToStopGoOnWithoutIt)
{
    vtest::ScopedDataHome home;
    auto p = std::make_unique<StateTestProcessor>();
    p->addProductLikeParameters();
    const auto expected = blobOf (*p);

    setStopPosted (true);
    juce::MemoryBlock saved;
    std::atomic<int> step { 0 };
    std::thread host ([&]
    {
        p->getStateInformation (saved);
        step = 1;
        p.reset();
        step = 2;
    });
    const auto ended = vtest::waitWithoutTheLoop ([&step] { return step.load() == 2; });

    // A thread still waiting goes on once the loop runs again.
    setStopPosted (false);
    EXPECT_TRUE (vtest::waitFor ("the host thread", [&step] { return step.load() == 2; }, 120.0));
    host.join();

    EXPECT_TRUE (ended) << "stuck at step " << step.load();
    EXPECT_TRUE (saved == expected);
}

// A host thread that waits for the message thread gives up when the loop is told to stop while
// its message waits in the queue (JUCE's lock would wait for that message for ever).
TEST (HostBlob, AHoldGivesUpWhenTheLoopStopsWhileItWaits)
{
    std::atomic<pid_t> hostThread { 0 };
    std::atomic<int> held { -1 };
    std::thread host ([&]
    {
        hostThread = vtest::threadId();
        const morvane::MessageThreadHold hold;
        held = hold.isHeld() ? 1 : 0;
    });

    // This thread is the message thread: it serves nothing until the host thread waits on it.
    ASSERT_TRUE (vtest::waitWithoutTheLoop ([&] { return hostThread.load() != 0 && vtest::isWaitingOnFutex (hostThread.load()); }));
    setStopPosted (true);
    const auto gaveUp = vtest::waitWithoutTheLoop ([&held] { return held.load() != -1; });
    setStopPosted (false);

    EXPECT_TRUE (vtest::waitFor ("the host thread", [&held] { return held.load() != -1; }, 120.0));
    host.join();
    ASSERT_TRUE (vtest::waitForPostedMessages());

    EXPECT_TRUE (gaveUp);
    EXPECT_EQ (held.load(), 0);

    // With the loop running, the hold is taken.
    std::thread again ([&held] { held = morvane::MessageThreadHold().isHeld() ? 1 : 0; });
    EXPECT_TRUE (vtest::waitFor ("a second hold", [&held] { return held.load() == 1; }));
    again.join();
}
