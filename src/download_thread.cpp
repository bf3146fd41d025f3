/*
 * Carries a download's reports between threads: run_download calls back into the thread object,
 * which wraps each report in a wxDownloadEvent that the owner can unpack with record().
 */
#include "download_thread.h"

#include <utility>

wxDEFINE_EVENT(wxEVT_DOWNLOAD, wxDownloadEvent);

wxDownloadEvent::wxDownloadEvent(int id, const download_event& record)
    : wxCommandEvent(wxEVT_DOWNLOAD, id), written_(record.written), total_(record.total) {
    // Phase and path fit the command event's own fields; the byte counts need 64 bits and so have
    // members.
    SetInt(record.phase);
    SetString(wxString::FromUTF8(record.path));
}

download_event wxDownloadEvent::record() const {
    download_event e;
    e.phase = GetInt();
    e.path = GetString().utf8_string();
    e.written = written_;
    e.total = total_;
    return e;
}

wxDownloadThread::wxDownloadThread(wxEvtHandler* owner, download_request request, int id)
    : wxThread(wxTHREAD_JOINABLE), owner_(owner), request_(std::move(request)), id_(id) {}

wxDownloadThread::~wxDownloadThread() {
    // Entry uses request_ and stop_, so the thread has to end before they are destroyed.
    stop();
}

bool wxDownloadThread::start() {
    if (started_)
        return false;
    if (Create() != wxTHREAD_NO_ERROR || Run() != wxTHREAD_NO_ERROR)
        return false;
    // Set only after both calls succeed, so stop() never waits for a thread that did not run.
    started_ = true;
    return true;
}

void wxDownloadThread::stop() {
    if (!started_)
        return;
    // Cleared first, so the destructor's stop() after an explicit one returns at once.
    started_ = false;
    // Our own flag and Wait(): a joinable thread is joined whether it is
    // still downloading or has already finished.
    stop_ = true;
    Wait();
}

wxThread::ExitCode wxDownloadThread::Entry() {
    run_download(request_, *this);
    return nullptr;
}

void wxDownloadThread::on_download_event(const download_event& event) {
    wxQueueEvent(owner_, new wxDownloadEvent(id_, event));
}

bool wxDownloadThread::stop_requested() {
    return stop_.load() || TestDestroy();
}
