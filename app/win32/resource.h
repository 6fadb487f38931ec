// Resource identifiers of KorvaneDev.
#pragma once
#define IDS_APP_TITLE 103
#define IDD_ABOUTBOX 103
#define IDM_ABOUT 104
#define IDM_EXIT 105
#define IDI_KORVANE 107
#define IDC_KORVANE 109
#define IDI_SMALL 128
// The About box's version line, written when the box opens from the program's one version text.
#define IDC_ABOUT_VERSION 1001
#ifndef IDC_STATIC
#define IDC_STATIC -1
#endif
#define IDM_OPEN 32771
#define IDM_LOADSTATE 32772
#define IDM_SAVESTATE 32773
#define IDM_GPUTRACE 32774
#define IDM_GPUHEAT 32775
#define IDM_JERRYDUMP 32776
#define IDM_DSPTRACE 32777
#define IDM_DSPHEAT 32778
#define IDM_FRAMEDUMP 32779
#define IDM_FREEBLITS 32781
#define IDM_EMUSPEED 32782
#define IDM_AUDIOINTERP 32783
#define IDM_PAUSE 32784
#define IDM_RESET 32785
#define IDM_STEPFRAME 32786
#define IDM_OPBITMAPDUMP 32787
#define IDM_SCREENSHOT 32788
#define IDM_AUDIOLOWPASS 32789
#define IDM_PIPELINE 32790
#define IDM_RAMSTOMP 32791
#define IDM_ZOOM 32792
#define IDM_RISCDISASM 32793
#define IDM_M68KHEAT 32794
#define IDM_RAMDUMP 32795
#define IDM_DATAFINDER 32796
// Restarts the program's subsystems as a change of the video plug-in does (plug-ins, strings, menu and the
// main window), keeping the running machine's state. No menu item: posted by tools and tests.
#define IDM_RESTART 32797
// Swaps the disc of the running machine for one chosen in the file chooser ("SetDisc" remembers it).
#define IDM_SWAPDISC 32798
