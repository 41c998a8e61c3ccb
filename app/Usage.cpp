/*
 * Supplies the fixed help text shown for /?: a synopsis line, then short explanations of the
 * switches, ending with a note on which switch names are case-sensitive.
 */
#include "app/Usage.h"

std::string UsageText() {
    // Adjacent literals join into one string whose line breaks are only the embedded \n; the last
    // line has none.
    return "Kestrel.exe [/boot] [/fwflashcard] [/multiflashcard] [/NO_GUI] [/NO_BAR] "
           "[/VERIFY] [/f COMMANDFILE] [/c INIFILE /is SECTION] [/log LOGFILE] [/?] [COMMANDFILE]\n"
           "/boot, /fwflashcard, /multiflashcard: download targets (any case)\n"
           "/NO_GUI: unattended, no message boxes; /NO_BAR: also no progress windows\n"
           "/f COMMANDFILE or a last plain argument: the list of block files, one per line\n"
           "/c INIFILE /is SECTION: the channel settings (both or neither)\n"
           "/VERIFY: compare the controller's flash with the files, write nothing\n"
           "/log LOGFILE: append a log of the run to LOGFILE\n"
           "/?: show this text and end\n"
           "Switches start with / or -; NO_GUI, NO_BAR, VERIFY, f, c, is and log are "
           "case-sensitive.";
}
