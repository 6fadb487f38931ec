#pragma once
// Netplay: the program's answers installed for the session; the mode step once at start-up (after the
// command line and the software it names) and at every turn; the chat line's text entry.
class CKorvaneNetplay;

void App_InstallNetplay();
// The program's netplay (its session, modes and rewind ring), made at the first call and kept until exit.
CKorvaneNetplay* App_Netplay();
void App_NetplayStart();
void App_NetplayTurn();
void App_OpenChatPrompt();
