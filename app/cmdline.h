#pragma once
// The command line: the splitter that turns the raw text into the argument vector, and the parser that
// reads the options (from the second token on; token 0 names the software) into the shell's option state.
// The options that act at once on the operating system ("-conout", "-singleinst", "-mountarc") or on
// host audio ("-hrir") go through hooks the Windows program installs; their defaults do nothing.
#include <atomic>
#include <string>
#include <vector>

#include "core/types.h"

enum : u32 { kCmdTokenMaxChars = 4095, kCmdNetHostMaxChars = 127 };

struct SAppCmdOptions {
    bool playMovie = false;      // "-playmovie"
    bool playbackExit = false;   // "-playbackexit"
    bool fullSpeed = false;      // "-fullspeed"
    bool windowPosGiven = false;  // "-windowx" / "-windowy"
    s32 windowX = 0, windowY = 0;
    bool alwaysOnTop = false;    // "-alwaystop"
    bool devMode = false;        // "-devmode"
    bool fullDevRefresh = false;  // "-fulldevrefresh"
    bool backgroundInput = false;  // "-bginput"
    s32 audioCaptureIndex = -1;  // "-audiocapindex"
    s32 physDriveIndex = -1;     // "-physdevindex"
    s32 netMode = 0;             // "-netlisten" 1, "-netconnect" 2: the net mode asked for at start-up
    std::wstring netHost;        // "-netconnect"
    bool netHostGiven = false;
    s32 netPort = 0;             // "-netport"
    bool netPortGiven = false;
    s32 netLoadDelay = 200;      // "-netloaddelay"
    s32 netPclDelay = 0;         // "-netpcldelay"
    bool netMaxGiven = false;    // "-netmax": applied over the configuration once it is read
    s32 netMax = 0;
    bool netTcp = false;         // "-nettcp"
    f32 uiScale = 1.0f;          // "-uiscale"
    f32 menuNodeX = 0.0f, menuNodeY = 0.0f;
    bool logging = false;        // "-logging"
    bool buildVmCrt = false;     // "-buildvmcrt"
    std::wstring hrirPath;       // "-hrir" (handed to the loadHrir hook as it is read)
    u32 debugPort = 0;           // "-debugport": the machine's debug server listens there; 0 = the default
};
extern SAppCmdOptions g_cmdOptions;

// The argument vector (token 0: the software).
extern std::vector<std::wstring> g_appArgs;

// What the parser asks of the operating system while it reads the line.
struct SCmdLineHooks {
    // "-conout": allocate a console and log to it; nothing when it cannot.
    void (*openConsole)();
    // "-mountarc": false when the archive does not mount.
    bool (*mountArchive)(const wchar_t* path);
    // "-singleinst": true when this is the first instance; false when the work was handed over (or
    // could not be) and this process must leave.
    bool (*singleInstance)(const std::wstring& software);
    // "-hrir": the file becomes the default impulse-response set of spatial audio (host audio reads
    // and checks it and logs what failed).
    void (*loadHrir)(const wchar_t* path);
};
extern SCmdLineHooks g_cmdLineHooks;

void App_SplitCommandLine(const wchar_t* text);
// False when this process must leave at once ("-singleinst" found a first instance).
bool App_ParseCommandLine();
// "-eeprombits" and the other number options: "0x"/"$" hexadecimal, else unsigned decimal.
u32 App_ParseCmdNumber(const std::wstring& text);
// "-netmax" over the configuration just read (the option wins over the file).
void App_ApplyCmdOverrides();
