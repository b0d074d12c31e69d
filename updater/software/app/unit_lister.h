#pragma once

#include <QStringList>
#include <QThread>

#include <condition_variable>
#include <mutex>

// Lists every attached unit, one listing at a time, until stopped: the serial numbers of each
// listing, as they are, duplicates and empty ones included, and whether dfu-util met a unit this
// user may not open (it lists none such).
class UnitLister : public QThread {
    Q_OBJECT

public:
    explicit UnitLister(int pause_ms, QObject* parent = nullptr);
    ~UnitLister() override;

    void stop(); // from any thread; the running listing ends by itself

signals:
    void listed(QStringList serials, bool no_access);

protected:
    void run() override;

private:
    bool pause();

    int const pause_ms;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false; // guarded by mutex
};
