#pragma once
// The text of an Office package (docx, xlsx, pptx and their kin): paragraphs, sheets in
// workbook order, slides in slide order. Entry count and inflated size are capped.
#include <string>

#include "Readers.h"

namespace smart {

// Empty for a file that is not a readable package.
std::u16string ReadOfficePackage(const std::u16string& path, DocType type);

}  // namespace smart
