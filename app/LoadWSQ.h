#pragma once

#include <wx/wx.h>

enum class LoadOutcome { Loaded, OpenFailed, DecodeFailed };

// Decodes the WSQ print at `path` into `bitmap` (and, when asked, its pixels
// into `image`); both are untouched unless the outcome is Loaded.
LoadOutcome LoadWSQ(const wxString& path, wxBitmap& bitmap, wxImage* image = nullptr);

// Reads the Windows bitmap at `path` the same way: OpenFailed when it cannot
// be read or is not a bitmap the program opens.
LoadOutcome LoadBMP(const wxString& path, wxBitmap& bitmap, wxImage* image = nullptr);
