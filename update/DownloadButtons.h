// Which download buttons may be used while downloads run.
#pragma once

enum class DownloadKind { Firmware, DisplayProgramme };

// A firmware download needs its own button disabled, a display-programme download needs
// both. Downloads may overlap, so a button comes back only when no running download
// needs it disabled, not when the download that disabled it ends.
class DownloadButtonStates {
  public:
    void started(DownloadKind kind);
    void ended(DownloadKind kind);

    [[nodiscard]] bool firmwareButtonEnabled() const { return m_firmware == 0 && m_display == 0; }
    [[nodiscard]] bool displayButtonEnabled() const { return m_display == 0; }
    [[nodiscard]] int running() const { return m_firmware + m_display; }

  private:
    [[nodiscard]] int& countOf(DownloadKind kind);

    int m_firmware = 0;
    int m_display = 0;
};
