// The main window's menu command ids. They live with the canvas, the lowest
// window that uses them: it enables and disables the zoom items and the undo
// and redo items itself.
#pragma once

enum {
    ID_MENU_OPEN = 1003,
    ID_MENU_SAVE = 1006,
    ID_MENU_ABOUT = 1007,
    ID_MENU_ZOOM_UP = 1009,
    ID_MENU_ZOOM_DOWN = 1010,
    ID_MENU_LOAD = 1011,
    ID_MENU_UNDO = 1012,
    ID_MENU_REDO = 1013
};
