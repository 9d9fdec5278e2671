#pragma once
// The share controller's host in the running system: the module's user and names, talkhub's
// user records and the user picker.
#include <QWidget>

#include "ShareCtrl.h"

class HostShareEnv : public IShareEnv {
public:
    explicit HostShareEnv(QWidget* parent) : m_parent(parent) {}
    uint32_t MyUserId() override;
    bool DepartName(uint32_t id, std::string& name) override;
    bool GroupName(uint32_t id, std::string& name) override;
    std::string UserRealName(uint32_t id) override;
    bool MyGroupIds(std::string& ids) override;
    bool HasPicker() override;
    bool Pick(ShareReceivers& receivers) override;
    void OpenLocalFile(const std::u16string& path) override;

private:
    QWidget* m_parent;
};
