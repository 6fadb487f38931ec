// The marker protocol of the present probes: once a frame is on the screen the probe writes the screen
// rectangle of its picture ("x y width height") to the marker file (whole, through a rename), and keeps
// presenting until the screenshot script creates "<marker>.done".
#pragma once
#include <windows.h>

#include <cstdio>
#include <string>

// Writes the picture's screen rectangle (client point x, y of window; w x h pixels); false when it cannot.
inline bool PresentMarker_Announce(const std::string& marker, HWND window, int x, int y, int w, int h) {
    POINT origin = {x, y};
    ClientToScreen(window, &origin);
    FILE* f = std::fopen((marker + ".tmp").c_str(), "w");
    if (!f) return false;
    std::fprintf(f, "%ld %ld %d %d\n", origin.x, origin.y, w, h);
    std::fclose(f);
    MoveFileA((marker + ".tmp").c_str(), marker.c_str());
    return true;
}

inline bool PresentMarker_Done(const std::string& marker) {
    return GetFileAttributesA((marker + ".done").c_str()) != INVALID_FILE_ATTRIBUTES;
}
