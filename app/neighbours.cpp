/*
 * Builds the default neighbour table from shared base-interface objects, except the CD unit, which
 * App_MachineCdUnit supplies, and starts the global table with it.
 */
#include "app/neighbours.h"

#include "app/cd_unit.h"

namespace {
IAppPluginHost g_noPlugins;
IAppUiNotices g_noUi;
IAppNetplay g_noNetplay;
IAppScriptHost g_noScripts;
IAppDebugger g_noDebugger;
IAppMovies g_noMovies;
}  // namespace

SAppNeighbours App_DefaultNeighbours() {
    return {&g_noPlugins, &g_noUi, &g_noNetplay, &g_noScripts, &g_noDebugger, App_MachineCdUnit(), &g_noMovies};
}

SAppNeighbours g_appNeighbours = App_DefaultNeighbours();
