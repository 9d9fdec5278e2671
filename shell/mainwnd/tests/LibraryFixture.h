#pragma once
// The shell's windows over a real library: the default skin, a store in a temporary user
// folder, one monitored folder with the given sub-folders, and an owner window that records
// the messages posted to it.
#include <gtest/gtest.h>

#include <QString>

#include <memory>
#include <string>
#include <vector>

#include "KbFixture.h"
#include "ShellFixture.h"
#include "qzui/QZSkin.h"
#include "qzui/SSDialog.h"

namespace qzmaintest {

class Owner : public qz::UI::Dialogs::SSDialog {
public:
    Owner() : SSDialog(nullptr) {}
    std::vector<uint32_t> messages;

protected:
    bool OnMessage(uint32_t msg, uintptr_t w, intptr_t l, intptr_t* r) override {
        messages.push_back(msg);
        return SSDialog::OnMessage(msg, w, l, r);
    }
};

class LibraryFixture : public ::testing::Test {
protected:
    explicit LibraryFixture(std::vector<std::string> folders) : m_folders(std::move(folders)) {}
    void SetUp() override {
        CQZSkin* skin = CQZSkin::GetInstance();
        skin->m_strAppPath = QStringLiteral(QZ_TEST_BIN);
        skin->LoadSkin();
        env = std::make_unique<kbfixture::StoreEnv>();
        lib = std::make_unique<kbfixture::Library>(*env, "lib", m_folders);
        Lib = QString::fromStdString(lib->Path());
    }
    void TearDown() override { CQZSkin::UnLoadSkin(); }

    QApplication* app = shelltest::App();  // before any window
    std::vector<std::string> m_folders;
    std::unique_ptr<kbfixture::StoreEnv> env;
    std::unique_ptr<kbfixture::Library> lib;
    QString Lib;
    Owner owner;
};

}  // namespace qzmaintest
