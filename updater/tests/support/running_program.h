#pragma once

#include <QString>

class ProgressBar;

// The program started in this process the way main() starts it (the window offscreen, the flow
// and the worker thread running), for end-to-end tests. Start-up runs once per process.
class RunningProgram {
public:
    RunningProgram() = default;
    ~RunningProgram();
    RunningProgram(RunningProgram const&) = delete;
    RunningProgram& operator=(RunningProgram const&) = delete;

    bool start(bool simulated);
    // Shutdown as main() does it after the event loop: returns GUI_cleanup(exec_result). Once
    // called, the destructor does not shut down again.
    int finish(int exec_result);

    QString status() const; // the status line
    bool offered() const;   // the install button is enabled
    ProgressBar* bar() const;
    QString state() const; // the flow's state, "B1" to "B9"
    void click_install() const;
    // Puts this image where start-up extracted the carried one; it is written from the next
    // click on. Its revision must be the carried one, which start-up has already read.
    static bool carry(QByteArray const& bin, QByteArray const& dfu);
    static QString text(char const* id); // a text of the settings file

    int upgrades_started = 0; // entries into "B3: Upgrading FW"
    int verified = 0;         // reports that the unit holds the carried image

private:
    bool started = false;
};
