#include "app/neighbours.h"

namespace {
IAppPluginHost g_noPlugins;
IAppUiNotices g_noUi;
IAppNetplay g_noNetplay;
IAppScriptHost g_noScripts;
IAppDebugger g_noDebugger;
IAppCdUnit g_noCd;
IAppMovies g_noMovies;
}  // namespace

SAppNeighbours App_DefaultNeighbours() {
    return {&g_noPlugins, &g_noUi, &g_noNetplay, &g_noScripts, &g_noDebugger, &g_noCd, &g_noMovies};
}

SAppNeighbours g_appNeighbours = App_DefaultNeighbours();
