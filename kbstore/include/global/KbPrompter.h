#pragma once
// Messages and questions of the library's file operations. The default shows a message box
// on the UI thread (a call from another thread waits for it) and, without a QApplication,
// only logs and answers no. Tests install a prompter of their own.
#include <functional>
#include <string>

class KbPrompter {
public:
    virtual ~KbPrompter() = default;
    // A message with an OK button: `prefix` followed by the text of `key`.
    virtual void Message(const std::string& key, const std::u16string& prefix) = 0;
    // A question about `subject` under the text of `key`; true for yes.
    virtual bool Confirm(const std::string& key, const std::u16string& subject) = 0;

    // The prompter in use; Set(nullptr) restores the default.
    static KbPrompter& Get();
    static void Set(KbPrompter* prompter);
    // The text of a key for the default prompter (the key itself until the program sets
    // its language lookup).
    static void SetTextLookup(std::function<std::u16string(const std::string& key)> lookup);
    static std::u16string TextOf(const std::string& key);
};
