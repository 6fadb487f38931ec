#pragma once
// Script modules built by the program's own compiler for the tests: a Scripts folder with the
// runtime library, and marked sources compiled into module images in it.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "app/config/config.h"
#include "script/script_compiler.h"
#include "script/script_source.h"
#include "tests/common/test_paths.h"

namespace korvtest {

inline std::wstring Wide(const std::string& s)
{
    std::wstring w;
    Cfg_Utf8ToWide(s.data(), s.size(), w);
    return w;
}


// Copies the runtime library sources into dir, file by file, replacing what is there (mingw's
// std::filesystem refuses to overwrite an existing folder or file).
inline void CopyScriptsFolder(const std::string& dir)
{
    namespace fs = std::filesystem;
    const fs::path from = korvtest::SourcePath("script/scripts_folder");
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(from)) {
        const fs::path to = fs::path(dir) / fs::relative(e.path(), from);
        if (e.is_directory()) {
            fs::create_directories(to);
        } else {
            fs::create_directories(to.parent_path());
            fs::remove(to);
            fs::copy_file(e.path(), to);
        }
    }
}

// A Scripts folder with the runtime library sources and its built "include/korvcrt.a".
inline std::string ScriptsFolder(const std::string& name)
{
    const std::string dir = korvtest::ScratchDir(name);
    CopyScriptsFolder(dir);
    Scc_SetBaseDirectory(dir.c_str());
    const char* args[] = {"u", "-nostdlib"};
    Scc_SetModuleSettings(0, 0);
    EXPECT_EQ(Scc_BuildRuntimeLibrary(dir.c_str(), (dir + "/include/korvcrt.a").c_str(), args), 0);
    return dir;
}

// Writes the script and compiles it with the machine settings its markers ask for.
inline s32 Build(const std::string& dir, const std::string& name, const std::string& text)
{
    EXPECT_TRUE(korvtest::WriteFileBytes(dir + "/" + name + ".c", text));
    const SScriptMarkers m = Scc_ReadMarkers(text.data(), text.size());
    Scc_SetModuleSettings(m.machineTag, m.kindFlags);
    const char* args[] = {"u"};
    return Scc_BuildModule(Wide(dir + "/" + name + ".c").c_str(), Wide(dir).c_str(), Wide(dir + "/" + name + ".korvcvm").c_str(), args, 1);
}

}  // namespace korvtest
