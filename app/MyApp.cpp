#include "MyApp.h"

#include "CFrame.h"

MyApp::~MyApp() = default;

CFrame* CreateMainWindow() {
    // The frame asks for the examiner ID before its constructor returns.
    CFrame* main = new CFrame("Velquist", wxPoint(0, 0), wxSize(840, 770),
                              wxCAPTION | wxSYSTEM_MENU | wxRESIZE_BORDER | wxMINIMIZE_BOX | wxMAXIMIZE_BOX |
                                  wxCLOSE_BOX);
    main->SetBackgroundColour(wxColour(236, 233, 216));
    main->Show(true);
    return main;
}

bool MyApp::OnInit() {
    frame = CreateMainWindow();
    SetTopWindow(frame);
    return true;
}
