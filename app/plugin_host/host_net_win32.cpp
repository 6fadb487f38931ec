/*
 * Starts Windows Sockets 2.2; each successful start-up needs one clean-up.
 */
#include <winsock2.h>

#include "app/plugin_host/host_net.h"

bool HostNet_Startup() {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
}

void HostNet_Cleanup() {
    WSACleanup();
}
