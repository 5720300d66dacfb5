/*
 * Rejects every text and leaves the caller's id unwritten.
 */
#include "ExaminerId.h"
bool ParseExaminerId(const std::string&, uint32_t*) { return false; }
