// The snapshot command: opens the plug-in's editor as a host does and writes a PNG of what it shows.
#pragma once

#include "HostCommandLine.h"
#include "HostReport.h"
#include "PluginSession.h"

namespace vhost
{
// With a display: the bundle's VST 3 view in a real X11 window, through JUCE's hosting.
// Without one, or with --offscreen: the editor of the plug-in code built into this tool, given
// the loaded bundle's state, rendered without a window. Message thread only.
bool takeSnapshot (PluginSession& session, const HostOptions& options, HostReport& report, juce::String& error);
} // namespace vhost
