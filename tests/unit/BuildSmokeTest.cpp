/*
 * Checks that the fxBank record places its chunk data 160 bytes from its start.
 */
#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>
#include <pluginterfaces/vst2.x/vstfxstore.h>

TEST (Build, BankRecordPutsTheChunk160BytesIn)
{
    // offsetof reaches through the nested content and data members to the chunk.
    EXPECT_EQ (offsetof (fxBank, content.data.chunk), 160u);
}
