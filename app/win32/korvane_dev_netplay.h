#pragma once
// Netplay: the program's answers installed for the session; the mode step once at start-up (after the
// command line and the software it names) and at every turn; the chat line's text entry.
void App_InstallNetplay();
void App_NetplayStart();
void App_NetplayTurn();
void App_OpenChatPrompt();
