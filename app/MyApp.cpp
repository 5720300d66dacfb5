#include "MyApp.h"

#include "CFrame.h"
#include "nist.h"

#include <wx/weakref.h>

wxString MyApp::startFile;

namespace {

// Opens the print named on the command line once the window manager has
// given the main window its size (it is maximized after it is shown), so
// that the print is fitted to the canvas the examiner sees, as the open
// command would fit it: when the size has held for two ticks, or after a
// second at most. The examiner may close the window before then: the frame
// is only watched, never kept, and a closed window ends the wait.
class StartFileOpener : public wxTimer {
public:
    StartFileOpener(CFrame* frame, const wxString& path) : frame_(frame), path_(path) { Start(50); }

    void Notify() override {
        if (!frame_ || frame_->IsClosed()) {
            Stop();
            return;
        }
        const wxSize size = frame_->GetSize();
        steady_ = size == last_ ? steady_ + 1 : 0;
        last_ = size;
        if (steady_ < 2 && ++ticks_ < 20) return;
        Stop();
        frame_->OpenPrint(path_);
    }

private:
    wxWeakRef<CFrame> frame_;
    wxString path_;
    wxSize last_;
    int steady_ = 0;
    int ticks_ = 0;
};

}  // namespace

std::unique_ptr<wxTimer> OpenWhenSized(CFrame* frame, const wxString& path) {
    return std::make_unique<StartFileOpener>(frame, path);
}

MyApp::~MyApp() = default;

int MyApp::OnExit() {
    startOpener.reset();
    return wxApp::OnExit();
}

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
    if (!startFile.empty()) startOpener = OpenWhenSized(frame, startFile);
    return true;
}
