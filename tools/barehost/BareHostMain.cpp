// vantrel-bare-host: a VST 3 host with no JUCE of its own, as a plain host (a render server, a
// headless export) loads a plug-in. It loads a bundle's module, makes the audio-effect class's
// component, restores, processes and saves through the SDK's interfaces alone, and prints what it
// did as "key: value" lines. A test tool: no editor, no message loop, no display.
//
//   vantrel-bare-host BUNDLE [--restore FILE [--times N]] [--process SECONDS] [--save FILE]
//                            [--teardown controller-first|component-first|controller-unterminated]
//
// The steps run in that order. Paths are read as the system does (no "~" expansion). With
// --teardown the host also makes the edit controller, connected to the component as hosts
// connect them, and takes the two down in that order on its main thread: the controller
// terminated and released first, the component first, or the component first and then the
// controller released without being terminated (VST 3 fixes no order, and hosts differ).

#include <pluginterfaces/base/ibstream.h>
#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include "Vst3MemoryStream.h"

#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace Steinberg;

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int32 blockSize = 512;

struct Failure
{
    std::string message;
};

void check (bool ok, const std::string& what)
{
    if (! ok)
        throw Failure { what };
}

// The host context the component is given: a name, and no objects to make.
class HostApplication : public Vst::IHostApplication
{
public:
    tresult PLUGIN_API getName (Vst::String128 name) override
    {
        const char* text = "vantrel-bare-host";
        size_t i = 0;
        for (; text[i] != 0; ++i)
            name[i] = (Vst::TChar) text[i];
        name[i] = 0;
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (TUID, TUID, void** obj) override
    {
        *obj = nullptr;
        return kResultFalse;
    }

    tresult PLUGIN_API queryInterface (const TUID asked, void** obj) override
    {
        QUERY_INTERFACE (asked, obj, FUnknown::iid, Vst::IHostApplication)
        QUERY_INTERFACE (asked, obj, Vst::IHostApplication::iid, Vst::IHostApplication)
        *obj = nullptr;
        return kNoInterface;
    }

    // Lives on main's stack, longer than the component.
    uint32 PLUGIN_API addRef() override  { return 1; }
    uint32 PLUGIN_API release() override { return 1; }
};

enum class Teardown { componentOnly, controllerFirst, componentFirst, controllerUnterminated };

const char* nameOf (Teardown order)
{
    switch (order)
    {
        case Teardown::componentOnly:          return "component-only";
        case Teardown::controllerFirst:        return "controller-first";
        case Teardown::componentFirst:         return "component-first";
        case Teardown::controllerUnterminated: return "controller-unterminated";
    }
    return "?";
}

struct Options
{
    std::string bundle, restoreFile, saveFile;
    long times = 1;
    double processSeconds = -1.0;
    Teardown teardown = Teardown::componentOnly;
};

bool numberFrom (const char* text, double& value)
{
    char* end = nullptr;
    value = std::strtod (text, &end);
    return end != text && *end == 0 && std::isfinite (value);
}

Options parse (int argc, char** argv)
{
    Options options;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&]
        {
            check (i + 1 < argc, arg + " needs a value");
            return argv[++i];
        };
        double number = 0.0;

        if (arg == "--restore")
            options.restoreFile = value();
        else if (arg == "--times")
        {
            check (numberFrom (value(), number) && number >= 0 && number <= 1e9 && number == std::floor (number), "--times takes a whole number");
            options.times = (long) number;
        }
        else if (arg == "--process")
        {
            check (numberFrom (value(), number) && number >= 0 && number <= 3600, "--process takes seconds, 0 to 3600");
            options.processSeconds = number;
        }
        else if (arg == "--save")
            options.saveFile = value();
        else if (arg == "--teardown")
        {
            const std::string order = value();
            bool known = false;
            for (const auto candidate : { Teardown::controllerFirst, Teardown::componentFirst, Teardown::controllerUnterminated })
                if (order == nameOf (candidate))
                {
                    options.teardown = candidate;
                    known = true;
                }
            check (known, "--teardown takes controller-first, component-first or controller-unterminated");
        }
        else
        {
            check (options.bundle.empty() && arg.rfind ("--", 0) != 0,
                   "unexpected argument: " + arg + "\nusage: vantrel-bare-host BUNDLE [--restore FILE [--times N]] [--process SECONDS] [--save FILE]"
                   " [--teardown controller-first|component-first|controller-unterminated]");
            options.bundle = arg;
        }
    }
    check (! options.bundle.empty(), "no bundle given");
    return options;
}

std::vector<char> readFile (const std::string& path)
{
    std::ifstream in (path, std::ios::binary);
    check (in.good(), "cannot open " + path);
    std::vector<char> bytes ((std::istreambuf_iterator<char> (in)), std::istreambuf_iterator<char>());
    check (! in.bad(), "cannot read " + path);
    return bytes;
}

// "<bundle>/Contents/x86_64-linux/<bundle name without .vst3>.so"
std::string modulePath (std::string bundle)
{
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    auto name = bundle.substr (bundle.find_last_of ('/') + 1);
    const std::string extension = ".vst3";
    if (name.size() > extension.size() && name.compare (name.size() - extension.size(), extension.size(), extension) == 0)
        name.resize (name.size() - extension.size());
    return bundle + "/Contents/x86_64-linux/" + name + ".so";
}

double millisecondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
}

// Everything loaded, released in the reverse order of loading however the run ends; the component
// and the controller in the order asked for.
struct Session
{
    std::string path;
    void* library = nullptr;
    bool (*moduleExit)() = nullptr;
    IPluginFactory* factory = nullptr;
    Vst::IComponent* component = nullptr;
    Vst::IAudioProcessor* processor = nullptr;
    Vst::IEditController* controller = nullptr;
    Vst::IConnectionPoint* componentPoint = nullptr;
    Vst::IConnectionPoint* controllerPoint = nullptr;
    bool initialized = false, controllerInitialized = false, connected = false, active = false, processing = false;
    Teardown teardown = Teardown::componentOnly;

    ~Session()
    {
        if (processing)
            processor->setProcessing (false);
        if (active)
            component->setActive (false);
        if (processor != nullptr)
            processor->release();
        if (connected)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
        }
        if (componentPoint != nullptr)
            componentPoint->release();
        if (controllerPoint != nullptr)
            controllerPoint->release();

        const auto start = std::chrono::steady_clock::now();
        if (teardown == Teardown::controllerFirst)
            releaseController (true);
        releaseComponent();
        releaseController (teardown != Teardown::controllerUnterminated);
        if (teardown != Teardown::componentOnly)
            std::printf ("teardown: %s\nteardown.ms: %.1f\n", nameOf (teardown), millisecondsSince (start));

        if (factory != nullptr)
            factory->release();
        if (moduleExit != nullptr)
            std::printf ("module-exit: %s\n", moduleExit() ? "yes" : "no");
        if (library != nullptr)
        {
            std::printf ("module-closed: %s\n", dlclose (library) == 0 ? "yes" : "no");
            // A module still mapped after its last close keeps its code, and any thread of its
            // own, alive in the host.
            if (void* again = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD))
            {
                std::printf ("module-unmapped: no\n");
                dlclose (again);
            }
            else
                std::printf ("module-unmapped: yes\n");
        }
        std::fflush (stdout);
    }

    void releaseComponent()
    {
        if (initialized)
            component->terminate();
        if (component != nullptr)
            component->release();
        initialized = false;
        component = nullptr;
    }

    void releaseController (bool terminate)
    {
        if (controllerInitialized && terminate)
            controller->terminate();
        if (controller != nullptr)
            controller->release();
        controllerInitialized = false;
        controller = nullptr;
    }
};

// The component's edit controller, initialized and connected to it both ways, as hosts do.
void makeController (Session& session, HostApplication& host)
{
    TUID controllerId {};
    check (session.component->getControllerClassId (controllerId) == kResultOk, "the component names no controller class");
    check (session.factory->createInstance (controllerId, Vst::IEditController::iid, reinterpret_cast<void**> (&session.controller)) == kResultOk
               && session.controller != nullptr,
           "the factory made no controller");
    check (session.controller->initialize (&host) == kResultOk, "IEditController::initialize failed");
    session.controllerInitialized = true;

    check (session.component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&session.componentPoint)) == kResultOk
               && session.controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&session.controllerPoint)) == kResultOk,
           "the component or the controller is no connection point");
    check (session.componentPoint->connect (session.controllerPoint) == kResultOk
               && session.controllerPoint->connect (session.componentPoint) == kResultOk,
           "connecting the component and the controller failed");
    session.connected = true;
    std::printf ("controller: yes\n");
}

void load (Session& session, const std::string& bundle, HostApplication& host)
{
    const auto path = session.path = modulePath (bundle);
    session.library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (session.library == nullptr)
    {
        const char* why = dlerror();
        throw Failure { "cannot load " + path + ": " + (why != nullptr ? why : "?") };
    }

    using EntryFunction = bool (*) (void*);
    using ExitFunction = bool (*)();
    using FactoryFunction = IPluginFactory* (PLUGIN_API*)();
    const auto entry = reinterpret_cast<EntryFunction> (dlsym (session.library, "ModuleEntry"));
    const auto leave = reinterpret_cast<ExitFunction> (dlsym (session.library, "ModuleExit"));
    const auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (session.library, "GetPluginFactory"));
    check (entry != nullptr && leave != nullptr && getFactory != nullptr, "the module lacks ModuleEntry, ModuleExit or GetPluginFactory");

    check (entry (session.library), "ModuleEntry failed");
    session.moduleExit = leave;
    session.factory = getFactory();
    check (session.factory != nullptr, "GetPluginFactory gave nothing");

    PClassInfo info {};
    bool found = false;
    for (int32 i = 0; i < session.factory->countClasses() && ! found; ++i)
        found = session.factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0;
    check (found, "the factory has no audio-effect class");
    std::printf ("plugin: %.*s\n", (int) strnlen (info.name, sizeof (info.name)), info.name);

    check (session.factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&session.component)) == kResultOk
               && session.component != nullptr,
           "the factory made no component");
    check (session.component->initialize (&host) == kResultOk, "IComponent::initialize failed");
    session.initialized = true;

    for (const auto direction : { Vst::kInput, Vst::kOutput })
        if (session.component->getBusCount (Vst::kAudio, direction) > 0)
            check (session.component->activateBus (Vst::kAudio, direction, 0, true) == kResultOk, "activateBus failed");

    check (session.component->queryInterface (Vst::IAudioProcessor::iid, reinterpret_cast<void**> (&session.processor)) == kResultOk
               && session.processor != nullptr,
           "the component has no IAudioProcessor");

    Vst::ProcessSetup setup { Vst::kRealtime, Vst::kSample32, blockSize, sampleRate };
    check (session.processor->setupProcessing (setup) == kResultOk, "setupProcessing failed");
    check (session.component->setActive (true) == kResultOk, "setActive(true) failed");
    session.active = true;
    check (session.processor->setProcessing (true) == kResultOk, "setProcessing(true) failed");
    session.processing = true;
}

void restore (Session& session, const std::string& file, long times)
{
    const auto bytes = readFile (file);
    long accepted = 0, refused = 0, failed = 0;
    for (long i = 0; i < times; ++i)
    {
        vhost::Vst3MemoryStream stream (bytes.data(), bytes.size());
        const auto result = session.component->setState (&stream);
        (result == kResultOk ? accepted : result == kResultFalse ? refused : failed) += 1;
    }
    std::printf ("restores: %ld\nrestores-accepted: %ld\nrestores-refused: %ld\nrestores-failed: %ld\n", times, accepted, refused, failed);
}

int32 channelsOf (Session& session, Vst::BusDirection direction)
{
    Vst::BusInfo info {};
    if (session.component->getBusCount (Vst::kAudio, direction) < 1 || session.component->getBusInfo (Vst::kAudio, direction, 0, info) != kResultOk)
        return 0;
    return info.channelCount;
}

// An impulse at the start of every second over quiet noise, so that echoes and their tails play.
void process (Session& session, double seconds)
{
    const auto inChannels = channelsOf (session, Vst::kInput);
    const auto outChannels = channelsOf (session, Vst::kOutput);
    check (outChannels > 0, "the component has no audio output");

    std::vector<std::vector<float>> inputs ((size_t) inChannels, std::vector<float> ((size_t) blockSize));
    std::vector<std::vector<float>> outputs ((size_t) outChannels, std::vector<float> ((size_t) blockSize));
    std::vector<float*> inPointers, outPointers;
    for (auto& channel : inputs)
        inPointers.push_back (channel.data());
    for (auto& channel : outputs)
        outPointers.push_back (channel.data());

    Vst::AudioBusBuffers inBus {}, outBus {};
    inBus.numChannels = inChannels;
    inBus.channelBuffers32 = inPointers.data();
    outBus.numChannels = outChannels;
    outBus.channelBuffers32 = outPointers.data();

    Vst::ProcessData data {};
    data.processMode = Vst::kRealtime;
    data.symbolicSampleSize = Vst::kSample32;
    data.numInputs = inChannels > 0 ? 1 : 0;
    data.numOutputs = 1;
    data.inputs = inChannels > 0 ? &inBus : nullptr;
    data.outputs = &outBus;

    const auto total = (long) std::llround (seconds * sampleRate);
    unsigned seed = 1;
    float peak = 0.0f;
    bool finite = true;

    for (long done = 0; done < total;)
    {
        const auto n = (int32) std::min<long> (blockSize, total - done);
        for (int32 i = 0; i < n; ++i)
        {
            seed = seed * 1664525u + 1013904223u;
            const float noise = ((float) (seed >> 8) / 16777216.0f - 0.5f) * 0.02f;
            const float impulse = (done + i) % (long) sampleRate == 0 ? 1.0f : 0.0f;
            for (auto& channel : inputs)
                channel[(size_t) i] = impulse + noise;
        }

        data.numSamples = n;
        check (session.processor->process (data) == kResultOk, "process failed");

        for (const auto& channel : outputs)
            for (int32 i = 0; i < n; ++i)
            {
                finite = finite && std::isfinite (channel[(size_t) i]);
                peak = std::max (peak, std::fabs (channel[(size_t) i]));
            }
        done += n;
    }
    std::printf ("processed.seconds: %g\noutput.peak: %.6f\nfinite: %s\n", (double) total / sampleRate, (double) peak, finite ? "yes" : "no");
}

void save (Session& session, const std::string& file)
{
    vhost::Vst3MemoryStream stream;
    check (session.component->getState (&stream) == kResultOk, "getState failed");
    std::ofstream out (file, std::ios::binary | std::ios::trunc);
    out.write (stream.written().data(), (std::streamsize) stream.written().size());
    out.close();
    check (out.good(), "cannot write " + file);
    std::printf ("saved-bytes: %zu\n", stream.written().size());
}
} // namespace

int main (int argc, char** argv)
{
    try
    {
        const auto options = parse (argc, argv);
        HostApplication host;
        {
            Session session;
            session.teardown = options.teardown;
            load (session, options.bundle, host);
            if (options.teardown != Teardown::componentOnly)
                makeController (session, host);

            if (! options.restoreFile.empty())
                restore (session, options.restoreFile, options.times);
            if (options.processSeconds >= 0)
                process (session, options.processSeconds);
            if (! options.saveFile.empty())
                save (session, options.saveFile);
        }
        std::printf ("unloaded: yes\n");
        return 0;
    }
    catch (const Failure& failure)
    {
        std::fflush (stdout);
        std::fprintf (stderr, "vantrel-bare-host: %s\n", failure.message.c_str());
        return 1;
    }
}
