/*
 * Turns calls into text, so a test can compare one list of strings to check which commands were
 * given, with which arguments and in what order. Commands change nothing but that list: a toggle
 * or hold does not alter the view, which stays as the test set it.
 */
#pragma once
// A runner control for tests of the layers above the runner: it records every command it is given, in order,
// as one readable line each, and answers the view and the machine the test sets.
#include <string>
#include <vector>

#include "app/runner_control.h"

class CRecordingRunnerControl : public IRunnerControl {
public:
    // Not recorded, so code may ask for the view as often as it likes without disturbing the
    // expected list.
    SRunnerView View() override { return view; }
    void Reset() override { Record("Reset"); }
    void SetHold(u8 owner, bool on) override { Record("SetHold " + std::to_string(owner) + (on ? " on" : " off")); }
    void ToggleHold(u8 owner) override { Record("ToggleHold " + std::to_string(owner)); }
    void StepFields(u32 fields) override { Record("StepFields " + std::to_string(fields)); }
    void SetFieldsPerStep(u32 fields) override { Record("SetFieldsPerStep " + std::to_string(fields)); }
    void NextFieldsPerStep() override { Record("NextFieldsPerStep"); }
    void SetPlainDispatch(bool plain) override { Record(plain ? "SetPlainDispatch on" : "SetPlainDispatch off"); }
    void TogglePlainDispatch() override { Record("TogglePlainDispatch"); }
    void SetInstantBlits(bool instant) override { Record(instant ? "SetInstantBlits on" : "SetInstantBlits off"); }
    void ToggleInstantBlits() override { Record("ToggleInstantBlits"); }
    void SetRunForward(u32 fields) override { Record("SetRunForward " + std::to_string(fields)); }
    void SetHoldAtLoad(bool on) override { Record(on ? "SetHoldAtLoad on" : "SetHoldAtLoad off"); }
    void RestoreVisibleArea() override { Record("RestoreVisibleArea"); }
    // A null pointer stands for the configured area; otherwise four values are read.
    void SetVisibleArea(const s32* rect) override {
        Record(rect ? "SetVisibleArea " + std::to_string(rect[0]) + " " + std::to_string(rect[1]) + " " +
                          std::to_string(rect[2]) + " " + std::to_string(rect[3])
                    : std::string("SetVisibleArea configured"));
    }
    // Narrows the path one character at a time, which is right for ASCII paths only.
    void RequestTrace(u32 processor, const std::wstring& path) override {
        Record("RequestTrace " + std::to_string(processor) + " " + std::string(path.begin(), path.end()));
    }
    // Recorded before the function runs, so commands given inside it follow this line. The
    // function receives null unless the test has set a machine.
    void WithMachine(const std::function<void(CJaguarSystem*)>& fn) override {
        Record("WithMachine");
        fn(machine);
    }

    void Record(const std::string& command) { commands.push_back(command); }

    SRunnerView view;                  // what View answers
    CJaguarSystem* machine = nullptr;  // what WithMachine hands its function
    std::vector<std::string> commands;
};
