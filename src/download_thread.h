// wxDownloadEvent and wxDownloadThread: a package or firmware download on a
// worker thread of its own, reporting to a window (or any event handler) on
// the GUI thread.
//
// Threading: the thread object is created, started, stopped and deleted on
// the GUI thread. Its Entry runs the download (run_download) and posts every
// event to the owner's queue with wxQueueEvent, so the owner's handlers run on
// the GUI thread. stop() asks the download to end (it notices within 10 ms
// while waiting for data, or after the block in hand) and waits for it.
// Ownership: the caller owns the thread object (joinable, so it never
// deletes itself under its owner) and must stop it before the owner goes.
#pragma once

#include "download_transfer.h"

#include <atomic>
#include <cstdint>
#include <wx/event.h>
#include <wx/thread.h>

class wxDownloadEvent;
wxDECLARE_EVENT(wxEVT_DOWNLOAD, wxDownloadEvent);

// The command event's integer is the phase (0 progress, 1 finished, 2 no
// usable reply), its string the path of the file being written; the event's
// identifier tells which download it belongs to (12118 firmware, 12119
// application).
class wxDownloadEvent : public wxCommandEvent {
public:
    explicit wxDownloadEvent(int id = 0, const download_event& record = download_event());

    wxEvent* Clone() const override { return new wxDownloadEvent(*this); }

    int64_t written() const { return written_; }
    int64_t total() const { return total_; }
    // The event as the download worker reported it.
    download_event record() const;

private:
    int64_t written_ = 0;
    int64_t total_ = -1;
};

class wxDownloadThread : public wxThread, private download_listener {
public:
    wxDownloadThread(wxEvtHandler* owner, download_request request, int id);
    ~wxDownloadThread() override;

    // Creates and runs the thread; false when it could not be started.
    bool start();
    // Asks the download to stop and waits for the thread to end.
    void stop();

protected:
    ExitCode Entry() override;

private:
    void on_download_event(const download_event& event) override;
    bool stop_requested() override;

    wxEvtHandler* owner_;
    download_request request_;
    int id_;
    bool started_ = false;
    std::atomic<bool> stop_{false};
};
