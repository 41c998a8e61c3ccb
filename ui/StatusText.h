// The main dialog's status text: the connection, then the options in effect.
#pragma once

#include <string>

class FirmwareDownloadApp;

// "Options: " and the active options in their order, or "Options: None".
std::string OptionsSummary(const FirmwareDownloadApp& app);

// The connection description, a line end, and the options summary.
std::string StatusText(const std::string& connection, const FirmwareDownloadApp& app);
