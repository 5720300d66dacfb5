/*
 * Classes every file name as Unknown and returns names unchanged.
 */
#include "ImageName.h"
ImageKind KindOfFileName(const std::string&) { return ImageKind::Unknown; }
std::string ImageNameOf(const std::string& n) { return n; }
std::string TitleFor(const std::string& n, ImageKind) { return n; }
