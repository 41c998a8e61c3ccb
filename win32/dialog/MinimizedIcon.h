// Where a minimised dialog draws its icon: centred in the client area, the odd pixel of a
// difference going to the right and bottom.
#pragma once

#include <windows.h>

inline POINT MinimizedIconPosition(int clientWidth, int clientHeight, int iconWidth,
                                   int iconHeight) {
    return POINT{(clientWidth - iconWidth + 1) / 2, (clientHeight - iconHeight + 1) / 2};
}
