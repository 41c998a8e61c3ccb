/*
 * Builds the options summary from the application's flags in a fixed order and joins the items
 * with commas. The status text then puts that summary on the line below the connection
 * description.
 */
#include "ui/StatusText.h"

#include <cstddef>
#include <vector>

#include "app/FirmwareDownloadApp.h"
#include "app/PathDisplay.h"

namespace {

// The longest command-file name the summary shows; ShortenPath cuts longer paths to it.
constexpr int kCommandFileNameLength = 35;

}  // namespace

std::string OptionsSummary(const FirmwareDownloadApp& app) {
    std::vector<std::string> items;
    // Start then audits the controller instead of downloading: said first, so it is seen.
    if (app.m_bVerify) {
        items.push_back("VERIFY (audit only, nothing is written)");
    }
    if (app.m_bBoot) {
        items.push_back("boot");
    }
    if (app.m_bFwFlashcard) {
        items.push_back("fwflashcard");
    }
    if (app.m_bMultiFlashcard) {
        items.push_back(" multiflashcard");
    }
    if (app.m_bCommandFile) {
        items.push_back("file: " + ShortenPath(app.m_strCommandFile, kCommandFileNameLength));
    }
    std::string summary = "Options: ";
    // With no option set, the summary reads "Options: None".
    if (items.empty()) {
        return summary + "None";
    }
    // The comma goes before every item but the first. Example: boot and fwflashcard give "Options:
    // boot, fwflashcard".
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) {
            summary += ", ";
        }
        summary += items[i];
    }
    return summary;
}

std::string StatusText(const std::string& connection, const FirmwareDownloadApp& app) {
    // A carriage return and line feed put the options summary on its own line.
    return connection + "\r\n" + OptionsSummary(app);
}
