#pragma once

#include <wx/wx.h>

enum class LoadOutcome { Loaded, OpenFailed, DecodeFailed };

// Decodes the WSQ print at `path` into `bitmap` (and, when asked, its pixels
// into `image`); both are untouched unless the outcome is Loaded.
LoadOutcome LoadWSQ(const wxString& path, wxBitmap& bitmap, wxImage* image = nullptr);
