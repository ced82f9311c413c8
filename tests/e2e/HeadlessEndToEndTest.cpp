// End-to-end: a bare VST 3 host with no JUCE of its own (a render server, a headless export) that
// never asks for the editor. The plug-in must open no X connection at all: JUCE would fall back
// to ":0.0", and Xlib ends the whole host when that server goes away. The host runs in network
// and mount namespaces of its own, where the only X server at :0 is the test's stand-in.
#include "HostTestSupport.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace
{
using e2e::numberOf;
using e2e::valueOf;

// Where a client looks for display :0: the abstract name first (one per network namespace), then
// the file (covered by a folder in memory, in the child's own mount namespace).
constexpr const char* socketFolder = "/tmp/.X11-unix";
constexpr const char* socketName = "/tmp/.X11-unix/X0";

// A stand-in for an X server at :0, made inside the namespaces of the child that runs the host.
// Each connection is counted and answered as a server with one screen answers; once the client
// sends its first request the connection is closed, as when a server goes away.
class StandInDisplay
{
public:
    enum Step { none, unshareStep, mountStep, listenStep };

    struct Outcome
    {
        Step failedStep = none;
        int error = 0;
        bool listening = false;
        int connections = 0;
    };

    StandInDisplay()
    {
        struct stat info {};
        coverFolder = ::stat (socketFolder, &info) == 0 && S_ISDIR (info.st_mode);

        int ends[2];
        if (::socketpair (AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, ends) == 0)
        {
            parentEnd = ends[0];
            childEnd = ends[1];
        }
        server = std::thread ([this] { serve(); });
    }

    ~StandInDisplay() { finish(); }

    // In the child between fork and exec, so system calls only: its own network and mount
    // namespaces, the listeners made there, handed to the test. The machine's /tmp/.X11-unix is
    // never changed: the folder in memory covers it in the child's namespace alone.
    bool enterNamespaces() const
    {
        if (::unshare (CLONE_NEWNET | CLONE_NEWNS) != 0)
            return report (unshareStep);
        if (::mount (nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
            || (coverFolder && ::mount ("tmpfs", socketFolder, "tmpfs", MS_NOSUID | MS_NODEV | MS_NOEXEC, "mode=1777") != 0))
            return report (mountStep);

        // Without the folder no file can be reached there; the abstract name is tried first.
        int made[2] = { listenAt (true), coverFolder ? listenAt (false) : -2 };
        if (made[0] < 0 || made[1] == -1)
            return report (listenStep);
        const int count = coverFolder ? 2 : 1;

        int sent[2] = { none, 0 };
        iovec data { sent, sizeof (sent) };
        alignas (cmsghdr) char control[CMSG_SPACE (sizeof (made))] {};
        msghdr message {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = CMSG_SPACE (sizeof (int) * (size_t) count);
        auto* header = CMSG_FIRSTHDR (&message);
        header->cmsg_level = SOL_SOCKET;
        header->cmsg_type = SCM_RIGHTS;
        header->cmsg_len = CMSG_LEN (sizeof (int) * (size_t) count);
        std::memcpy (CMSG_DATA (header), made, sizeof (int) * (size_t) count);

        const bool handed = ::sendmsg (childEnd, &message, MSG_NOSIGNAL) == (ssize_t) sizeof (sent);
        for (int i = 0; i < count; ++i)
            ::close (made[i]);
        return handed || report (listenStep);
    }

    // Stops serving once the child has ended; connections still waiting are counted too.
    Outcome finish()
    {
        if (server.joinable())
        {
            stopping = true;
            server.join();
        }
        for (int* fd : { &parentEnd, &childEnd, &listeners[0], &listeners[1] })
            if (*fd >= 0)
                ::close (std::exchange (*fd, -1));
        return outcome;
    }

private:
    bool report (Step step) const
    {
        const int sent[2] = { step, errno };
        ::send (childEnd, sent, sizeof (sent), MSG_NOSIGNAL);
        return false;
    }

    static int listenAt (bool abstract)
    {
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::strcpy (address.sun_path + (abstract ? 1 : 0), socketName);
        const auto length = (socklen_t) (offsetof (sockaddr_un, sun_path) + (abstract ? 1 : 0) + std::strlen (socketName) + (abstract ? 0 : 1));

        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), length) == 0 && ::listen (fd, 16) == 0)
            return fd;
        if (fd >= 0)
            ::close (fd);
        return -1;
    }

    void serve()
    {
        bool received = false;
        for (bool last = false; ! last;)
        {
            last = stopping;
            const int wait = last ? 0 : 10;
            if (! received)
                received = receive (wait);
            else
                acceptAll (wait);
        }
        if (received)
            acceptAll (0);
    }

    bool receive (int waitMs)
    {
        pollfd ready { parentEnd, POLLIN, 0 };
        if (parentEnd < 0 || ::poll (&ready, 1, waitMs) != 1)
            return false;

        int sent[2] = {};
        iovec data { sent, sizeof (sent) };
        alignas (cmsghdr) char control[CMSG_SPACE (sizeof (listeners))] {};
        msghdr message {};
        message.msg_iov = &data;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof (control);
        if (::recvmsg (parentEnd, &message, MSG_CMSG_CLOEXEC) != (ssize_t) sizeof (sent))
            return false;

        outcome.failedStep = (Step) sent[0];
        outcome.error = sent[1];
        if (auto* header = CMSG_FIRSTHDR (&message); header != nullptr && header->cmsg_type == SCM_RIGHTS)
            std::memcpy (listeners, CMSG_DATA (header), header->cmsg_len - CMSG_LEN (0));
        outcome.listening = outcome.failedStep == none && listeners[0] >= 0;
        return true;
    }

    void acceptAll (int waitMs)
    {
        pollfd ready[2] = { { listeners[0], POLLIN, 0 }, { listeners[1], POLLIN, 0 } };
        if (::poll (ready, 2, waitMs) <= 0)
            return;
        for (const int listener : listeners)
            for (int client; listener >= 0 && (client = ::accept4 (listener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;)
            {
                ++outcome.connections;
                answer (client);
                ::close (client);
            }
    }

    // Reads exactly size bytes within a few seconds (a stand-in never hangs the test).
    static bool readFully (int fd, unsigned char* into, size_t size)
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
        for (size_t done = 0; done < size;)
        {
            pollfd ready { fd, POLLIN, 0 };
            if (std::chrono::steady_clock::now() > deadline || ::poll (&ready, 1, 50) < 0)
                return false;
            if ((ready.revents & (POLLIN | POLLHUP)) == 0)
                continue;
            const auto n = ::recv (fd, into + done, size - done, 0);
            if (n <= 0)
                return false;
            done += (size_t) n;
        }
        return true;
    }

    // The setup reply of a server with one 24-bit TrueColor screen, in the client's byte order.
    static std::vector<unsigned char> setupReply (bool bigEndian)
    {
        std::vector<unsigned char> r;
        const auto put = [&r, bigEndian] (uint32_t value, int bytes)
        {
            for (int i = 0; i < bytes; ++i)
                r.push_back ((unsigned char) (value >> (8 * (bigEndian ? bytes - 1 - i : i))));
        };
        const auto putAll = [&put] (std::initializer_list<std::pair<uint32_t, int>> fields)
        {
            for (const auto& [value, bytes] : fields)
                put (value, bytes);
        };
        // Success, version 11.0, the length (set below), release, resource ids, motion buffer,
        // vendor length, request length, one screen, one format, byte and bit orders, bitmap
        // unit and pad, keycodes, the vendor.
        putAll ({ { 1, 1 }, { 0, 1 }, { 11, 2 }, { 0, 2 }, { 0, 2 }, { 0, 4 }, { 0x200000, 4 }, { 0x1fffff, 4 }, { 256, 4 },
                  { 8, 2 }, { 65535, 2 }, { 1, 1 }, { 1, 1 }, { 0, 1 }, { 0, 1 }, { 32, 1 }, { 32, 1 }, { 8, 1 }, { 255, 1 }, { 0, 4 } });
        for (const char c : std::string ("stand-in"))
            put ((uint32_t) c, 1);
        // The pixmap format: depth 24, 32 bits a pixel, lines padded to 32.
        putAll ({ { 24, 1 }, { 32, 1 }, { 32, 1 }, { 0, 1 }, { 0, 4 } });
        // The screen: root, colormap, white and black pixels, event masks, size in pixels and
        // millimetres, colormaps, root visual, backing stores, save unders, depth 24, one depth.
        putAll ({ { 0x100, 4 }, { 0x20, 4 }, { 0xffffff, 4 }, { 0, 4 }, { 0, 4 }, { 1024, 2 }, { 768, 2 }, { 270, 2 }, { 203, 2 },
                  { 1, 2 }, { 1, 2 }, { 0x21, 4 }, { 0, 1 }, { 0, 1 }, { 24, 1 }, { 1, 1 } });
        // Depth 24 with one TrueColor visual.
        putAll ({ { 24, 1 }, { 0, 1 }, { 1, 2 }, { 0, 4 },
                  { 0x21, 4 }, { 4, 1 }, { 8, 1 }, { 256, 2 }, { 0xff0000, 4 }, { 0xff00, 4 }, { 0xff, 4 }, { 0, 4 } });

        const auto units = (uint32_t) (r.size() - 8) / 4;
        r[6] = (unsigned char) (bigEndian ? units >> 8 : units);
        r[7] = (unsigned char) (bigEndian ? units : units >> 8);
        return r;
    }

    static void answer (int client)
    {
        unsigned char request[12];
        if (! readFully (client, request, sizeof (request)))
            return;
        const bool bigEndian = request[0] == 'B';
        const auto field = [&request, bigEndian] (int at) { return (size_t) (bigEndian ? request[at] << 8 | request[at + 1] : request[at + 1] << 8 | request[at]); };
        const auto padded = [] (size_t n) { return (n + 3) & ~(size_t) 3; };
        std::vector<unsigned char> authorization (padded (field (6)) + padded (field (8)));
        if (! readFully (client, authorization.data(), authorization.size()))
            return;

        const auto reply = setupReply (bigEndian);
        if (::send (client, reply.data(), reply.size(), MSG_NOSIGNAL) != (ssize_t) reply.size())
            return;
        unsigned char firstRequest[4];
        readFully (client, firstRequest, sizeof (firstRequest));
    }

    bool coverFolder = false;
    int parentEnd = -1, childEnd = -1;
    int listeners[2] = { -1, -1 };
    std::atomic<bool> stopping { false };
    Outcome outcome;
    std::thread server;
};

struct DisplayCase
{
    const char* name;
    std::optional<std::string> display; // none: DISPLAY unset
};

void PrintTo (const DisplayCase& c, std::ostream* out) { *out << c.name; }

class Headless : public e2e::HostTest, public ::testing::WithParamInterface<DisplayCase> {};

juce::MemoryBlock bytesOf (const std::string& file)
{
    juce::MemoryBlock bytes;
    juce::File (file).loadFileAsData (bytes);
    return bytes;
}

//==============================================================================
// With DISPLAY unset or empty (JUCE's fallback is ":0.0"), and with DISPLAY naming the stand-in:
// a host that never asks for the editor makes no connection, so the server ending cannot end it.
TEST_P (Headless, ABareHostLoadsRestoresAndProcessesWithoutAnyXConnection)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "network and mount namespaces of the host's own take the superuser";

    const auto state = path ("state.bin");
    runOk ("save-state", { "--raw", "--out", state });
    const auto saved = path ("saved.bin");

    StandInDisplay display;
    const auto result = e2e::runProgram (e2e::bareHostPath().toStdString(),
                                         { bundle(), "--restore", state, "--times", "200", "--process", "2", "--save", saved },
                                         work, 120.0, false, { { "DISPLAY", GetParam().display } },
                                         [&display] { return display.enterNamespaces(); });
    const auto outcome = display.finish();

    if (outcome.failedStep == StandInDisplay::unshareStep || outcome.failedStep == StandInDisplay::mountStep)
        GTEST_SKIP() << "no network and mount namespaces here: " << std::strerror (outcome.error);
    ASSERT_TRUE (outcome.listening) << "the stand-in X server never listened (step " << outcome.failedStep << ": "
                                    << std::strerror (outcome.error) << ")\n" << e2e::describe (result);

    EXPECT_EQ (outcome.connections, 0) << "connections to the X server at :0\n" << e2e::describe (result);
    ASSERT_TRUE (result.exitedNormally() && result.exitCode == 0 && result.err.empty()) << e2e::describe (result);

    const auto values = result.values();
    EXPECT_EQ (valueOf (values, "restores-accepted"), "200");
    EXPECT_EQ (valueOf (values, "finite"), "yes");
    EXPECT_GT (numberOf (values, "output.peak"), 0.5);
    EXPECT_EQ (valueOf (values, "unloaded"), "yes");
    EXPECT_TRUE (bytesOf (saved) == bytesOf (state)) << "what was restored saves as it was";
}

INSTANTIATE_TEST_SUITE_P (Display, Headless,
                          ::testing::Values (DisplayCase { "Unset", std::nullopt },
                                             DisplayCase { "Empty", "" },
                                             DisplayCase { "TheStandIn", ":0" }),
                          [] (const auto& shown) { return std::string (shown.param.name); });
} // namespace
