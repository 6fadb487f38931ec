// Builds the script runtime library "include/korvcrt.a" of a Scripts folder with the program's own
// compiler, so the program's folder ships it ready: modules link against it, and the program builds
// it again only when started with "-buildvmcrt".
#include <cstdio>
#include <string>

#include "core/log.h"
#include "script/script_compiler.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: korv_buildvmcrt SCRIPTS_FOLDER\n");
        return 2;
    }
    // The compiler's messages go to standard error.
    Log_SetVerbose(true);
    Log_SetSink([](s32, const char* prefix, const char* text) { std::fprintf(stderr, "%s%s", prefix, text); });
    const std::string folder = argv[1];
    Scc_SetBaseDirectory((folder + "/..").c_str());
    Scc_SetModuleSettings(0, 0);
    const char* args[] = {"u", "-nostdlib"};
    if (Scc_BuildRuntimeLibrary(folder.c_str(), (folder + "/include/korvcrt.a").c_str(), args) != 0) {
        std::fprintf(stderr, "korv_buildvmcrt: the runtime library in %s did not build\n", folder.c_str());
        return 1;
    }
    return 0;
}
