#pragma once
// A small registry: keys and text values kept in the INI file
// $XDG_CONFIG_HOME/QZ/registry.ini (else ~/.config/QZ/registry.ini). A key is a section
// named by its root and path ("HKEY_CURRENT_USER\Software\QZ"), a value a line of it;
// the default value of a key has the name "@".
#include <string>

namespace QZ_Base {

enum class RegRoot { CurrentUser, ClassesRoot };

// The file behind the registry.
std::u16string GetRegistryPath();

// Makes the key when it is missing. False when the file cannot be written or the path
// cannot name a key (empty, a line break or "]").
bool RegCreateKey(RegRoot root, const std::u16string& key);
// Writes one value, making the key; an empty name is the key's default value.
bool RegSetString(RegRoot root, const std::u16string& key, const std::u16string& name,
                  const std::u16string& value);
// True when the value exists; `value` receives it.
bool RegGetString(RegRoot root, const std::u16string& key, const std::u16string& name, std::u16string& value);
// True when the key exists.
bool RegKeyExists(RegRoot root, const std::u16string& key);

}  // namespace QZ_Base
