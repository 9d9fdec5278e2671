#pragma once
// Legacy Word, Excel and PowerPoint files (doc, xls, ppt, pot) are converted to their package
// form by a headless LibreOffice with a private profile in a private folder, then read as
// packages. Without the program the text is empty.
#include <string>

#include "Readers.h"

namespace smart {

// The LibreOffice program (soffice); empty: /usr/bin/soffice. The limit of one conversion.
void SetOfficeProgram(const std::string& program);
void SetConversionLimit(int milliseconds);

// True for the extensions that need converting.
bool IsLegacyOffice(const std::u16string& path);
std::u16string ReadLegacyOffice(const std::u16string& path, DocType type);

}  // namespace smart
