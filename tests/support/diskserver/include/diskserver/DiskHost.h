#pragma once
// A host for the network-disk module: FakeHost's table, the "talkhub" queries from a table of
// its own, and a "talkhub" that takes one registration per module and namespace (3027), sends
// 3028's packets over a real server link to the loopback servers and hands the namespace's
// packets back to the module as 3029 on the UI thread (the Qt main thread).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "diskserver/DiskService.h"
#include "ImKit.h"
#include "msgserver/MsgServer.h"
#include "qzmodule/QZHostTypes.h"
#include "skin/NotifierRecord.h"
#include "srvlink/SRVLINKManager.h"

namespace diskserver {

class DiskHost : public imkit::FakeHost, private CSRVLINKManagerNotify {
public:
    // The user-data folder ends with '/'.
    DiskHost(uint32_t userId, const std::u16string& userFolder);
    ~DiskHost() override;

    msgserver::Server& Messaging() { return m_im; }
    DiskService& Disk() { return m_disk; }

    // Registers the "XNS_DISK" namespace for "qzcloud" with talkhub (3027): 1 when taken.
    int RegisterDisk();
    // Starts the link (needs a QCoreApplication); the state arrives on the UI thread.
    bool Connect();
    bool Connected() const { return m_connected; }
    // Serves a client in another process: the connection server's port, which answers with
    // this host's messaging server.
    uint16_t Serve();
    // Starts the link to another process's servers (the port its Serve gave).
    bool ConnectTo(uint16_t port);
    // Ends the link (UI thread); nothing arrives afterwards.
    void Disconnect();
    // Closes the link's session on the server side.
    void DropSession();

    // dlopen of the module library; GetModule(this). Null with the reason in Error().
    IQZModule* Load(const std::string& path);
    void* Symbol(const char* name);
    IQZModule* Module() const { return m_module; }
    // Without a loaded module, packets of a registered namespace go here (on the UI thread).
    void SetRelay(std::function<void(const CCmdPacket&)> relay) { m_relay = std::move(relay); }
    const std::string& Error() const { return m_error; }

    // "talkhub" table.
    void SetUserRecord(const tagUserInfo& user);
    void SetTalkhubText(int id, uint32_t in, const std::u16string& text);

    std::vector<tagXnsRegistration> Registrations();
    int Refused() const { return m_refused; }
    // The pop-up notices the module asked for (message 2128).
    std::vector<tagNotifier> Notices();
    int Relayed() const { return m_relayed; }

    int Query(const char* target, int id, void* in, void* out) override;

private:
    int Route(tagModuleMsg* msg);
    void OnRecvCmdPacket(CCmdPacket& packet, uint32_t param, uint32_t reason) override;
    bool SkipLinkCheck() override { return false; }
    bool CanDispatchDirect() override { return false; }

    msgserver::Server m_im;
    msgserver::ConnectionServer m_c2n;
    DiskService m_disk{m_im};
    CSRVLINKManager* m_link = nullptr;
    std::atomic<bool> m_connected{false};
    void* m_library = nullptr;
    IQZModule* m_module = nullptr;
    std::string m_error;
    std::function<void(const CCmdPacket&)> m_relay;
    std::mutex m_lock;
    std::map<uint32_t, tagUserInfo> m_users;
    std::map<std::pair<int, uint32_t>, std::u16string> m_texts;
    std::vector<tagXnsRegistration> m_registrations;
    std::vector<tagNotifier> m_notices;
    std::atomic<int> m_refused{0};
    std::atomic<int> m_relayed{0};
};

}  // namespace diskserver
