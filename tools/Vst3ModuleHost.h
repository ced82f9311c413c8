// What the host tools with no JUCE on their side share: a bundle's module loaded as a plain host
// loads it, its audio-effect component and edit controller made and connected, and all of it taken
// down again. The VST 3 SDK's interfaces and dlopen only. Each host adds what it does between
// (processing, an editor) and chooses how the two are taken down and what it says about it.
#pragma once

#include <pluginterfaces/base/ipluginbase.h>
#include <pluginterfaces/vst/ivstaudioprocessor.h>
#include <pluginterfaces/vst/ivstcomponent.h>
#include <pluginterfaces/vst/ivsteditcontroller.h>
#include <pluginterfaces/vst/ivsthostapplication.h>
#include <pluginterfaces/vst/ivstmessage.h>

#include <dlfcn.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

namespace vhost
{
// A step that did not go as a host expects: the run ends with its message.
struct Failure
{
    std::string message;
};

inline void check (bool ok, const std::string& what)
{
    if (! ok)
        throw Failure { what };
}

// An object of the host's with one interface, made on main's stack and so living longer than any
// use the plug-in makes of it: the reference counts only have to balance.
template <typename Interface>
class HostObject : public Interface
{
public:
    Steinberg::tresult PLUGIN_API queryInterface (const Steinberg::TUID asked, void** obj) override
    {
        QUERY_INTERFACE (asked, obj, Steinberg::FUnknown::iid, Interface)
        QUERY_INTERFACE (asked, obj, Interface::iid, Interface)
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }

    Steinberg::uint32 PLUGIN_API addRef() override  { return 1; }
    Steinberg::uint32 PLUGIN_API release() override { return 1; }
};

// The host context the component and the controller are given: a name, and no objects to make.
class HostApplication : public HostObject<Steinberg::Vst::IHostApplication>
{
public:
    explicit HostApplication (const char* hostName) : text (hostName) {}

    Steinberg::tresult PLUGIN_API getName (Steinberg::Vst::String128 name) override
    {
        size_t i = 0;
        for (; text[i] != 0; ++i)
            name[i] = (Steinberg::Vst::TChar) text[i];
        name[i] = 0;
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API createInstance (Steinberg::TUID, Steinberg::TUID, void** obj) override
    {
        *obj = nullptr;
        return Steinberg::kResultFalse;
    }

private:
    const char* text;
};

// Reads a host tool's command line: one bundle, and options, each of which takeOption (arg, value)
// takes and says it knew; value() hands it the argument after it. Returns the bundle.
template <typename TakeOption>
std::string readArguments (int argc, char** argv, const std::string& usage, TakeOption&& takeOption)
{
    std::string bundle;
    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        const auto value = [&]
        {
            check (i + 1 < argc, arg + " needs a value");
            return argv[++i];
        };
        if (takeOption (arg, value))
            continue;
        check (bundle.empty() && arg.rfind ("--", 0) != 0, "unexpected argument: " + arg + "\nusage: " + usage);
        bundle = arg;
    }
    check (! bundle.empty(), "no bundle given");
    return bundle;
}

// "<bundle>/Contents/x86_64-linux/<bundle name without .vst3>.so"
inline std::string modulePath (std::string bundle)
{
    while (bundle.size() > 1 && bundle.back() == '/')
        bundle.pop_back();
    auto name = bundle.substr (bundle.find_last_of ('/') + 1);
    const std::string extension = ".vst3";
    if (name.size() > extension.size() && name.compare (name.size() - extension.size(), extension.size(), extension) == 0)
        name.resize (name.size() - extension.size());
    return bundle + "/Contents/x86_64-linux/" + name + ".so";
}

// Whether the module at path is still mapped after its last close: then its code, and any thread
// of its own, stay alive in the host.
inline bool stillMapped (const std::string& path)
{
    void* again = dlopen (path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (again == nullptr)
        return false;
    dlclose (again);
    return true;
}

// Whether a refusal to connect ends the run, or is let pass as many hosts let it.
enum class Refusal { fails, ignored };

// A bundle's module and what the host made of it. Whatever is still there when it goes is taken
// down in the reverse order of making, the controller before the component, and the module
// closed; a host that wants another order, or to say what happened, takes the steps itself first.
struct Vst3ModuleHost
{
    std::string path;
    void* library = nullptr;
    bool (*moduleExit)() = nullptr;
    Steinberg::IPluginFactory* factory = nullptr;
    Steinberg::Vst::IComponent* component = nullptr;
    Steinberg::Vst::IEditController* controller = nullptr;
    Steinberg::Vst::IConnectionPoint* componentPoint = nullptr;
    Steinberg::Vst::IConnectionPoint* controllerPoint = nullptr;
    bool componentInitialized = false, controllerInitialized = false, connected = false;

    Vst3ModuleHost() = default;
    Vst3ModuleHost (const Vst3ModuleHost&) = delete;
    Vst3ModuleHost& operator= (const Vst3ModuleHost&) = delete;

    ~Vst3ModuleHost()
    {
        unload();
        closeModule();
    }

    // Loads the bundle's module and makes its audio-effect class's component, initialized with
    // host; prints "plugin: <class name>".
    void load (const std::string& bundle, Steinberg::Vst::IHostApplication& host)
    {
        using namespace Steinberg;
        path = modulePath (bundle);
        library = dlopen (path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr)
        {
            const char* why = dlerror();
            throw Failure { "cannot load " + path + ": " + (why != nullptr ? why : "?") };
        }

        using EntryFunction = bool (*) (void*);
        using ExitFunction = bool (*)();
        using FactoryFunction = IPluginFactory* (PLUGIN_API*)();
        const auto entry = reinterpret_cast<EntryFunction> (dlsym (library, "ModuleEntry"));
        const auto leave = reinterpret_cast<ExitFunction> (dlsym (library, "ModuleExit"));
        const auto getFactory = reinterpret_cast<FactoryFunction> (dlsym (library, "GetPluginFactory"));
        check (entry != nullptr && leave != nullptr && getFactory != nullptr, "the module lacks ModuleEntry, ModuleExit or GetPluginFactory");

        check (entry (library), "ModuleEntry failed");
        moduleExit = leave;
        factory = getFactory();
        check (factory != nullptr, "GetPluginFactory gave nothing");

        PClassInfo info {};
        bool found = false;
        for (int32 i = 0; i < factory->countClasses() && ! found; ++i)
            found = factory->getClassInfo (i, &info) == kResultOk && std::strcmp (info.category, kVstAudioEffectClass) == 0;
        check (found, "the factory has no audio-effect class");
        std::printf ("plugin: %.*s\n", (int) strnlen (info.name, sizeof (info.name)), info.name);

        check (factory->createInstance (info.cid, Vst::IComponent::iid, reinterpret_cast<void**> (&component)) == kResultOk && component != nullptr,
               "the factory made no component");
        check (component->initialize (&host) == kResultOk, "IComponent::initialize failed");
        componentInitialized = true;
    }

    // The component's edit controller, initialized with host.
    void makeController (Steinberg::Vst::IHostApplication& host)
    {
        using namespace Steinberg;
        TUID controllerClass {};
        check (component->getControllerClassId (controllerClass) == kResultOk, "the component names no controller class");
        check (factory->createInstance (controllerClass, Vst::IEditController::iid, reinterpret_cast<void**> (&controller)) == kResultOk
                   && controller != nullptr,
               "the factory made no controller");
        check (controller->initialize (&host) == kResultOk, "IEditController::initialize failed");
        controllerInitialized = true;
    }

    // Connects the component and the controller both ways, as hosts do. Where a refusal fails,
    // the way back is not asked for once the first is refused, and the two count as unconnected.
    void connect (Refusal refusal)
    {
        using namespace Steinberg;
        check (component->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&componentPoint)) == kResultOk
                   && controller->queryInterface (Vst::IConnectionPoint::iid, reinterpret_cast<void**> (&controllerPoint)) == kResultOk,
               "the component or the controller is no connection point");
        const auto fails = [refusal] (tresult result) { return refusal == Refusal::fails && result != kResultOk; };
        check (! fails (componentPoint->connect (controllerPoint)) && ! fails (controllerPoint->connect (componentPoint)),
               "connecting the component and the controller failed");
        connected = true;
    }

    // Disconnects the two both ways if they were connected, and lets their connection points go.
    void disconnect()
    {
        if (connected)
        {
            componentPoint->disconnect (controllerPoint);
            controllerPoint->disconnect (componentPoint);
            connected = false;
        }
        for (auto** point : { &componentPoint, &controllerPoint })
            if (*point != nullptr)
                std::exchange (*point, nullptr)->release();
    }

    void releaseComponent() { takeDown (component, componentInitialized, true); }

    // Released without being terminated where terminate is false, as some hosts leave it.
    void releaseController (bool terminate) { takeDown (controller, controllerInitialized, terminate); }

    void releaseFactory()
    {
        if (factory != nullptr)
            std::exchange (factory, nullptr)->release();
    }

    // Calls the module's ModuleExit once its ModuleEntry has succeeded; returns what it answered
    // (false where there was nothing to call).
    bool exitModule()
    {
        return moduleExit != nullptr && std::exchange (moduleExit, nullptr)();
    }

    // Returns whether dlclose succeeded (false where nothing was open).
    bool closeModule()
    {
        return library != nullptr && dlclose (std::exchange (library, nullptr)) == 0;
    }

    template <typename Part>
    static void takeDown (Part*& part, bool& initialized, bool terminate)
    {
        if (initialized && terminate)
            part->terminate();
        initialized = false;
        if (part != nullptr)
            std::exchange (part, nullptr)->release();
    }

    // Everything but the module's mapping: the connection, the controller, the component, the
    // factory, and ModuleExit.
    void unload()
    {
        disconnect();
        releaseController (true);
        releaseComponent();
        releaseFactory();
        exitModule();
    }
};
} // namespace vhost
