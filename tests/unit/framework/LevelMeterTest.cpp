/*
 * Unit tests drive a LevelMeter by hand: the timer is stopped and timerCallback is called
 * directly. pushSamples fills a 256-sample collect buffer. The sample after a full block copies
 * that block, as magnitudes, into snapshot, but only if snapshotReady shows the previous snapshot
 * was taken. A tick that finds a ready snapshot runs it through the left and right followers and
 * tells the listeners, last added first. The tests read fields such as writeIndex, collect and
 * snapshot directly, and a two-thread test checks the handover while pushing and ticking race.
 */
#include <gtest/gtest.h>

#include "LevelMeter.h"

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

using namespace morvane;

namespace
{
// Records every peak and RMS pair it is told, in call order; onPeak lets a test act from inside
// the notification, as the removal test does.
struct RecordingListener : LevelMeter::Listener
{
    void updateLevelMetersUI (float left, float right) override
    {
        peaks.push_back ({ left, right });
        if (onPeak)
            onPeak();
    }

    void updateLevelMetersUIRMS (float left, float right) override { rms.push_back ({ left, right }); }

    std::vector<std::pair<float, float>> peaks, rms;
    std::function<void()> onPeak;
};

void pushConstant (LevelMeter& meter, float left, float right, int count)
{
    // Builds count copies of each level so the whole run goes through a single pushSamples call.
    std::vector<float> l ((size_t) count, left), r ((size_t) count, right);
    meter.pushSamples (l.data(), r.data(), count);
}

float snapshotAt (LevelMeter& meter, int channel, int index)
{
    return meter.snapshot.getSample (channel, index);
}
} // namespace

TEST (LevelMeter, StartsEmptyWithItsTimerAndFollowers)
{
    LevelMeter meter ("Input");
    EXPECT_EQ (meter.name, "Input");
    EXPECT_FALSE (meter.snapshotReady.load());
    EXPECT_EQ (meter.writeIndex, 0);
    EXPECT_EQ (meter.snapshot.getNumSamples(), 256);
    EXPECT_TRUE (meter.isTimerRunning());
    // Integer division makes the interval for 24 ticks a second come out at 41 ms.
    EXPECT_EQ (meter.getTimerInterval(), 1000 / 24);
    // With an attack coefficient of zero the envelope jumps straight to a higher peak; the release
    // coefficient scales a falling envelope once per tick, as the peaks test traces.
    EXPECT_EQ (meter.followerLeft.attackCoefficient, 0.0);
    EXPECT_NEAR (meter.followerLeft.releaseCoefficient, 0.12459949694113394, 1.0e-15);
}

TEST (LevelMeter, HandsOverOnThe257thSampleAndDropsABlockThatFindsTheLastUntaken)
{
    LevelMeter meter ("Input");
    // With the timer stopped only the test calls timerCallback, so no tick takes a snapshot
    // between the checks.
    meter.stopTimer();

    // 256 samples, some negative, in uneven pieces: nothing handed over yet.
    std::vector<float> first (256);
    for (int i = 0; i < 256; ++i)
        first[(size_t) i] = (i % 2 == 0 ? -1.0f : 1.0f) * (float) i / 256.0f;
    meter.pushSamples (first.data(), first.data(), 100);
    meter.pushSamples (first.data() + 100, first.data() + 100, 156);
    EXPECT_FALSE (meter.snapshotReady.load());
    EXPECT_EQ (meter.writeIndex, 256);

    // The 257th hands over the first 256 and starts a new block with itself.
    pushConstant (meter, -0.9f, 0.8f, 1);
    ASSERT_TRUE (meter.snapshotReady.load());
    for (const auto i : { 0, 1, 37, 255 })
        EXPECT_EQ (snapshotAt (meter, 0, i), std::abs (first[(size_t) i])) << i;
    EXPECT_EQ (meter.writeIndex, 1);
    EXPECT_EQ (meter.collect.getSample (0, 0), 0.9f);
    EXPECT_EQ (meter.collect.getSample (1, 0), 0.8f);

    // The next full block finds the snapshot untaken: it is dropped, the snapshot stays.
    pushConstant (meter, 0.25f, 0.25f, 255);
    pushConstant (meter, 0.5f, 0.5f, 3);
    EXPECT_TRUE (meter.snapshotReady.load());
    EXPECT_EQ (snapshotAt (meter, 0, 255), std::abs (first[255]));
    EXPECT_EQ (meter.writeIndex, 3);
    EXPECT_EQ (meter.collect.getSample (0, 2), 0.5f);
}

TEST (LevelMeter, PeaksFollowAttackAtOnceAndReleasePerTick)
{
    LevelMeter meter ("Output");
    meter.stopTimer();
    RecordingListener listener;
    meter.addListener (&listener);

    // A tick without a ready snapshot changes nothing, not even the followers.
    meter.timerCallback();
    EXPECT_TRUE (listener.peaks.empty());
    EXPECT_EQ (meter.followerLeft.envelope, 0.0);

    // 100 + 1 + 156 = 257: the first 256 hold the single 0.5 / 0.25 peak and the 257th hands them
    // over, so this tick reports it and takes the snapshot.
    pushConstant (meter, 0.0f, 0.0f, 100);
    pushConstant (meter, 0.5f, 0.25f, 1);
    pushConstant (meter, 0.0f, 0.0f, 156);
    meter.timerCallback();
    EXPECT_FALSE (meter.snapshotReady.load());

    pushConstant (meter, 0.0f, 0.0f, 256); // a silent block, handed over on its 257th sample
    meter.timerCallback();

    // The silent block lets each envelope fall by one release step: 0.5 × coefficient on the left,
    // 0.25 × coefficient on the right.
    ASSERT_EQ (listener.peaks.size(), 2u);
    EXPECT_FLOAT_EQ (listener.peaks[0].first, 0.5f);
    EXPECT_FLOAT_EQ (listener.peaks[0].second, 0.25f);
    EXPECT_FLOAT_EQ (listener.peaks[1].first, (float) (0.5 * 0.12459949694113394));
    EXPECT_FLOAT_EQ (listener.peaks[1].second, (float) (0.25 * 0.12459949694113394));
    // rmsMode is off, so only peak notifications are sent.
    EXPECT_TRUE (listener.rms.empty());
}

TEST (LevelMeter, MonoStreamGivesEqualLevelsAndRmsModeSendsRms)
{
    LevelMeter meter ("Input");
    meter.stopTimer();
    // With rmsMode on, a tick sends both the peak pair and the RMS pair.
    meter.rmsMode = true;
    RecordingListener listener;
    meter.addListener (&listener);

    std::vector<float> mono (257);
    for (size_t i = 0; i < mono.size(); ++i)
        mono[i] = i % 2 == 0 ? 0.6f : -0.6f;
    // Both channels read the same buffer; 257 samples hand over one block of magnitude 0.6, so
    // peak and RMS both come to 0.6 and left equals right.
    meter.pushSamples (mono.data(), mono.data(), 257);
    meter.timerCallback();

    ASSERT_EQ (listener.peaks.size(), 1u);
    EXPECT_EQ (listener.peaks[0].first, listener.peaks[0].second);
    EXPECT_FLOAT_EQ (listener.peaks[0].first, 0.6f);
    ASSERT_EQ (listener.rms.size(), 1u);
    EXPECT_NEAR (listener.rms[0].first, 0.6f, 1.0e-6f);
    EXPECT_EQ (listener.rms[0].first, listener.rms[0].second);
}

TEST (LevelMeter, ListenersAreToldLastFirstAndMayRemoveThemselves)
{
    LevelMeter meter ("Input");
    meter.stopTimer();
    std::vector<int> order;
    RecordingListener a, b, c;
    a.onPeak = [&] { order.push_back (0); };
    b.onPeak = [&] { order.push_back (1); meter.removeListener (&b); };
    c.onPeak = [&] { order.push_back (2); };
    meter.addListener (&a);
    meter.addListener (&b);
    meter.addListener (&c);
    // Adding a listener that is already present is ignored, so a is told once per tick.
    meter.addListener (&a); // not added twice

    // On the second tick collect already holds 1 sample, so the 256th pushed sample triggers the
    // handover.
    for (int tick = 0; tick < 2; ++tick)
    {
        pushConstant (meter, 0.1f, 0.1f, 257);
        meter.timerCallback();
    }

    // The first tick runs c, b, a, and b removing itself mid-notification does not skip a; the
    // second tick runs c, a.
    EXPECT_EQ (order, (std::vector<int> { 2, 1, 0, 2, 0 }));
}

TEST (LevelMeter, TwoThreadStressHandsOverWholeBlocksOnly)
{
    LevelMeter meter ("Input");
    meter.stopTimer();

    // Every 256-sample block carries its own number in both channels (the right one negated),
    // pushed in uneven pieces; a snapshot must be one whole block, newer than the last one seen.
    struct Checker : LevelMeter::Listener
    {
        explicit Checker (LevelMeter& m) : meter (m) {}

        void updateLevelMetersUI (float, float) override
        {
            const auto* left = meter.snapshot.getReadPointer (0);
            const auto* right = meter.snapshot.getReadPointer (1);
            const auto number = left[0];

            // A block is whole only if every sample in both channels carries one number; the right
            // channel was pushed negated, so matching it also shows magnitudes were stored.
            for (int i = 0; i < meter.blockSize; ++i)
                whole = whole && left[i] == number && right[i] == number;

            // Numbers must strictly rise: a snapshot reported twice, or an older block handed over
            // later, fails this.
            increasing = increasing && number > lastNumber;
            lastNumber = number;
            ++snapshots;
        }

        void updateLevelMetersUIRMS (float, float) override {}

        LevelMeter& meter;
        float lastNumber = 0.0f;
        bool whole = true, increasing = true;
        int snapshots = 0;
    } checker (meter);

    meter.addListener (&checker);
    std::atomic<bool> done { false };
    constexpr int numBlocks = 3000;

    std::thread audio ([&]
    {
        // One sample past numBlocks full blocks gives the last block its 257th sample, so it too
        // is handed over.
        std::vector<float> left (numBlocks * 256 + 1), right (left.size());
        for (size_t i = 0; i < left.size(); ++i)
        {
            // Block numbers start at 1, above lastNumber's starting 0.
            left[i] = (float) (i / 256 + 1);
            right[i] = -left[i];
        }

        // Piece sizes cycle below, at and above the block size, so handovers fall both inside a
        // call and across calls.
        const int pieces[] = { 1, 64, 255, 300, 17, 512, 90 };
        size_t position = 0;
        for (int k = 0; position < left.size(); ++k)
        {
            const auto n = juce::jmin ((size_t) pieces[k % 7], left.size() - position);
            meter.pushSamples (left.data() + position, right.data() + position, (int) n);
            position += n;
        }
        done = true;
    });

    // The test thread ticks as fast as it can while the audio thread pushes, racing the taking of
    // snapshots against their handover.
    while (! done.load())
        meter.timerCallback();

    audio.join();
    // A final tick after the join takes any snapshot still ready, so snapshotReady must end false.
    meter.timerCallback();

    EXPECT_TRUE (checker.whole);
    EXPECT_TRUE (checker.increasing);
    EXPECT_GT (checker.snapshots, 0);
    EXPECT_FALSE (meter.snapshotReady.load());
}
