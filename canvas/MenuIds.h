// The main window's menu command ids. They live with the canvas, the lowest
// window that uses them: it enables and disables the two zoom items itself.
#pragma once

enum {
    ID_MENU_OPEN = 1003,
    ID_MENU_SAVE = 1006,
    ID_MENU_ABOUT = 1007,
    ID_MENU_ZOOM_UP = 1009,
    ID_MENU_ZOOM_DOWN = 1010
};
