#pragma once

#include <wx/wx.h>

class CFrame;

// Builds the main window as start-up does: it asks for the examiner ID, then
// appears with its background colour.
CFrame* CreateMainWindow();

class MyApp : public wxApp {
public:
    ~MyApp() override;
    bool OnInit() override;

    CFrame* frame = nullptr;
    // The print named on the command line, opened once the ID is given.
    static wxString startFile;
};
