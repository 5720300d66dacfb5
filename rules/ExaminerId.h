// The examiner ID typed at start-up; it names the annotation file.
#pragma once

#include <cstdint>
#include <string>

// strtol-style reading (optional leading white space, optional sign, base-10
// digits, nothing after) limited to 0..20.
bool ParseExaminerId(const std::string& text, uint32_t* id);
