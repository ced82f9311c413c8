// Taking an instance down through the real bundle, as a host with no JUCE of its own does: the
// component and the edit controller, connected, released in each order hosts use, then the module
// unloaded. VST 3 fixes no order; once the component is gone JUCE's message loop has stopped, and
// whatever still waits on it would hang the host.
#include "HostTestSupport.h"

namespace
{
using e2e::valueOf;

struct TeardownCase
{
    const char* name;
    const char* order; // as vantrel-bare-host's --teardown takes it
};

class Teardown : public e2e::HostTest,
                 public ::testing::WithParamInterface<TeardownCase>
{
};

TEST_P (Teardown, EndsAndUnloadsInEveryOrder)
{
    const auto state = path ("state.bin");
    runOk ("save-state", { "--raw", "--out", state });
    const auto saved = path ("saved.bin");

    // The deadline only tells a hang from a slow machine; how long a teardown takes is printed.
    const auto result = e2e::runProgram (e2e::bareHostPath().toStdString(),
                                         { bundle(), "--restore", state, "--process", "1", "--save", saved,
                                           "--teardown", GetParam().order },
                                         work, 60.0);
    ASSERT_TRUE (result.exitedNormally() && result.exitCode == 0 && result.err.empty()) << e2e::describe (result);

    const auto values = result.values();
    EXPECT_EQ (valueOf (values, "controller"), "yes");
    EXPECT_EQ (valueOf (values, "restores-accepted"), "1");
    EXPECT_EQ (valueOf (values, "teardown"), GetParam().order);
    EXPECT_EQ (valueOf (values, "module-exit"), "yes");
    EXPECT_EQ (valueOf (values, "module-closed"), "yes");
    EXPECT_EQ (valueOf (values, "unloaded"), "yes");
    std::cout << "teardown " << GetParam().order << ": " << valueOf (values, "teardown.ms") << " ms\n";

    juce::MemoryBlock before, after;
    ASSERT_TRUE (juce::File (state).loadFileAsData (before) && juce::File (saved).loadFileAsData (after));
    EXPECT_TRUE (before == after) << "what was restored saves as it was";
}

INSTANTIATE_TEST_SUITE_P (Orders, Teardown,
                          ::testing::Values (TeardownCase { "ControllerFirst", "controller-first" },
                                             TeardownCase { "ComponentFirst", "component-first" },
                                             TeardownCase { "ControllerReleasedWithoutTerminate", "controller-unterminated" }),
                          [] (const auto& shown) { return std::string (shown.param.name); });
} // namespace
