#pragma once
// The name pattern of the disk and share searches: a LIKE pattern (UTF-8) whose own "%", "_"
// and "\" are escaped with "\" (the store's LIKEs carry ESCAPE '\').
#include <string>

std::string MakeSearchPattern(const std::u16string& text);
