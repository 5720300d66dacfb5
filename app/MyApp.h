#pragma once

#include <memory>

#include <wx/wx.h>

class CFrame;

// Builds the main window as start-up does: it asks for the examiner ID, then
// appears with its background colour.
CFrame* CreateMainWindow();

// Opens `path` in `frame` as the open command would, once the window manager
// has given the frame its final size. The timer that waits for it watches
// the frame without keeping it: a frame closed before then opens nothing.
std::unique_ptr<wxTimer> OpenWhenSized(CFrame* frame, const wxString& path);

class MyApp : public wxApp {
public:
    ~MyApp() override;
    bool OnInit() override;
    int OnExit() override;

    CFrame* frame = nullptr;
    // The print named on the command line, opened once the ID is given.
    static wxString startFile;

private:
    // Waits for the window's final size before opening startFile; owned
    // here so that it ends with the program, whenever the window closes.
    std::unique_ptr<wxTimer> startOpener;
};
