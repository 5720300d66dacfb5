#include "MyApp.h"

#include "CFrame.h"
#include "nist.h"

wxString MyApp::startFile;

namespace {

// Opens the print named on the command line once the window manager has
// given the main window its size (it is maximized after it is shown), so
// that the print is fitted to the canvas the examiner sees, as the open
// command would fit it: when the size has held for two ticks, or after a
// second at most.
class StartFileOpener : public wxTimer {
public:
    StartFileOpener(CFrame* frame, const wxString& path) : frame_(frame), path_(path) { Start(50); }

    void Notify() override {
        const wxSize size = frame_->GetSize();
        steady_ = size == last_ ? steady_ + 1 : 0;
        last_ = size;
        if (steady_ < 2 && ++ticks_ < 20) return;
        Stop();
        wxTheApp->CallAfter([this] { delete this; });  // not from inside its own tick
        frame_->OpenPrint(path_);
    }

private:
    CFrame* frame_;
    wxString path_;
    wxSize last_;
    int steady_ = 0;
    int ticks_ = 0;
};

}  // namespace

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
    // An examiner opens print after print: each decode reuses the memory of
    // the one before instead of being given it afresh.
    wsq_keep_buffers(1);
    frame = CreateMainWindow();
    SetTopWindow(frame);
    if (!startFile.empty()) new StartFileOpener(frame, startFile);
    return true;
}
