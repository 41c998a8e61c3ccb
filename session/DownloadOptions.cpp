/*
 * Copies the application's boot, FW-Flashcard, verify and no-GUI settings into a session's
 * options.
 */
#include "session/DownloadOptions.h"

#include "app/FirmwareDownloadApp.h"

DownloadOptions DownloadOptionsOf(const FirmwareDownloadApp& app) {
    DownloadOptions options;
    options.boot = app.m_bBoot;
    options.fwFlashcard = app.m_bFwFlashcard;
    options.verify = app.m_bVerify;
    options.unattended = app.m_bNoGui;
    return options;
}
