// Image kinds and names as the frame derives them from the chosen file.
#pragma once

#include <string>

enum class ImageKind { Unknown, Wsq, Bmp };

ImageKind KindOfFileName(const std::string& name);
std::string ImageNameOf(const std::string& name);
std::string TitleFor(const std::string& imageName, ImageKind kind);
