#pragma once
// The tables of entries start-up fills: copied as built, first thing in the entry,
// and, once start-up is done, every entry still null or as built logged (verbose only).
void App_CopyBuiltTables();
void App_ReportUnsetEntries();
