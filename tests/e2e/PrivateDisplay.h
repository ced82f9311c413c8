// An X server of a test's own (/usr/bin/Xvfb, never whichever the machine's PATH finds), gone
// with the run however the run ends.
//
// Where the run has a mount namespace of its own (as root), the server runs in one below it with
// a /tmp of its own: its socket is seen there alone and goes with it, and clients reach it by the
// socket's abstract name, which the kernel takes back with the server. Elsewhere its socket and
// lock lie in the machine's /tmp: it is recorded in the run's folder before it starts, and what
// it leaves is removed with that folder (see vtest::recordXServer).
//
//   e2e::PrivateDisplay display (work.getChildFile ("xvfb.log"));
//   ASSERT_FALSE (display.name.empty()) << display.whyNot;
#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

#include <string>

namespace e2e
{
class PrivateDisplay
{
public:
    // The server's messages go to log.
    explicit PrivateDisplay (const juce::File& log);
    ~PrivateDisplay();

    std::string name;   // ":N"; empty when the server did not start,
    std::string whyNot; // and then why

private:
    bool startInOwnNamespace();
    bool startAt (int display);
    void stop();

    std::string logPath;
    pid_t pid = -1;
    std::string record;

    JUCE_DECLARE_NON_COPYABLE (PrivateDisplay)
};
} // namespace e2e
