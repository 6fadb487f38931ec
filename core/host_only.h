#pragma once
// Included by every foundation header whose functions use host state (settings, log, files and
// archives, resources, decoders, jobs). A plug-in reaches those only through the host services
// table it receives in KorvanePlugin_Init; a second copy inside a plug-in would hold its own
// settings, log and archive list, so a plug-in build refuses these headers.
#if defined(KORV_PLUGIN_BUILD)
#error "A plug-in reaches the host's settings, log, files and archives only through SPluginHostServices"
#endif
