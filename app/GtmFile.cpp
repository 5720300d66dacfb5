/*
 * Writes no text and reports each save as failed.
 */
#include "GtmFile.h"
char TypeLetter(const std::string&) { return 0; }
void WriteGtm(std::ostream&, const FPRecord&, int, int, const WholePrint&) {}
// Adds no separator, so d must already end in one.
std::string GtmFileName(const std::string& d, const std::string& n, uint32_t) { return d + n; }
bool SaveFileReplacing(const std::string&, const std::string&, std::string*) { return false; }
