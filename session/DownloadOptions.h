// The options of one download session: what the command line or the dialog's menu chose.
#pragma once

class FirmwareDownloadApp;

struct DownloadOptions {
    bool boot = false;         // every segment goes to the boot target
    bool fwFlashcard = false;  // firmware and boot segments go to the FW-Flashcard
    bool verify = false;       // audit the controller's flash; nothing is written
    // Nobody watches: no message is shown, and the running controller is not asked about.
    bool unattended = false;
};

// The session's options as the application's command line and menu set them.
DownloadOptions DownloadOptionsOf(const FirmwareDownloadApp& app);
