// Resource, control, command and message ids shared by the resource script and the code.
// Plain #defines so that the resource compiler can read this file too.
#ifndef KESTREL_RESOURCES_RESOURCE_IDS_H
#define KESTREL_RESOURCES_RESOURCE_IDS_H

// Templates, menus, icons, bitmaps.
#define IDD_ABOUTBOX 100
#define IDD_DOWNLOAD 102
#define IDR_MAINMENU 102
#define IDI_MAINICON 128
#define IDB_ABOUTPICTURE 137

// Controls of the main dialog.
#define IDC_FILE_LIST 1001
#define IDC_ADD 1002
#define IDC_DEL 1003
#define IDC_EDIT 1004
#define IDC_TITLE 1005
#define IDC_START 1006
#define IDC_STATUS 1008

// Controls of the About box.
#define IDC_SUPPORT_LINK 1000
#define IDC_VERSION_TEXT 1029
#define IDC_AUTHOR_TEXT 1032

// Commands.
#define ID_SETTINGS 32773
#define ID_APP_EXIT 32775
#define ID_APP_ABOUT 32776
#define ID_OPTION_BOOT 32777
#define ID_OPTION_FWFLASHCARD 32778
#define ID_HELP_FINDER 57667
#define ID_HELP 57670

// Help context of the main dialog: resource-topic base plus the template id.
#define HELP_CONTEXT_MAIN_DIALOG 0x20066

// Messages of the string table.
#define IDS_SELECTION_QUESTION 57671
#define IDS_TARN_REFUSED 57672
#define IDS_FILE_NOT_FOUND 57673
#define IDS_NOT_VALID_BLK 57674
#define IDS_NO_FILENAME 57675
#define IDS_DOWNLOAD_SUCCEEDED 57676
#define IDS_CANNOT_CONNECT 57677
#define IDS_VEK_RUNNING 57678
#define IDS_CANNOT_STOP 57679
#define IDS_CANNOT_START 57680
#define IDS_CANNOT_ERASE 57681
#define IDS_CANCEL_QUESTION 57682
#define IDS_DOWNLOAD_FAILURE 57683
#define IDS_END_FAILED 57684
#define IDS_COMMAND_FILE_NOT_FOUND 57685
#define IDS_BOOT_WARNING 57686
#define IDS_ALREADY_SELECTED 57687
#define IDS_KIND_NOT_SUPPORTED 57688
#define IDS_CANNOT_OPEN 57689
#define IDS_CANNOT_READ 57690
#define IDS_CANNOT_OPEN_LOG 57691
#define IDS_VERIFY_FAILED 57692
#define IDS_CANNOT_VERIFY 57693
#define IDS_VERIFY_SUCCEEDED 57694
#define IDS_NOTHING_TO_VERIFY 57695

#endif
