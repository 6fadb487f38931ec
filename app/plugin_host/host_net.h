#pragma once
// Windows Sockets start-up and clean-up for the debug servers that plug-ins create (nothing to do
// on other systems).
bool HostNet_Startup();
void HostNet_Cleanup();
