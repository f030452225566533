// Whether the library told the user how the download running on this thread ended: the
// end event (-2), a failure (2) or a file error (-1), each of which the log shows.
//
// The library may send a download's events on the thread that called it or on one of its
// own. Events that arrive on the calling thread are that download's for sure; when none
// arrive there, any end event sent while it ran is taken as its end. With two downloads
// at once on a library that sends from its own threads, a missing end may so go
// unnoticed, but a download that did send its end is never taken for one that did not.
#pragma once

class DownloadEndWatch {
  public:
    // Watches the download about to run on this thread, until destroyed.
    DownloadEndWatch();
    ~DownloadEndWatch();
    DownloadEndWatch(const DownloadEndWatch&) = delete;
    DownloadEndWatch& operator=(const DownloadEndWatch&) = delete;

    // Called for every progress event, on whatever thread the library sends it.
    static void noteEvent(int code);

    [[nodiscard]] bool outcomeSeen() const;

  private:
    unsigned m_endsBefore;
    bool m_eventsHere = false;
    bool m_endHere = false;
    DownloadEndWatch* m_outer;
};
