/*
 * Socket start-up always succeeds here, and clean-up has nothing to undo.
 */
#include "app/plugin_host/host_net.h"

bool HostNet_Startup() {
    return true;
}

void HostNet_Cleanup() {}
