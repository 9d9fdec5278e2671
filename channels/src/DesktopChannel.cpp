/*
 * Reuses the file channel machinery for a second, separate relay. The channel class differs from
 * its base only in where it registers and in how it counts backlog. Each factory looks up the
 * desktop relay of the given group and passes it with the unchanged arguments to a shared helper,
 * or returns null when there is no relay. From then on data follows the ordinary file channel path
 * through sinks and the attached receiver.
 */
#include "mcuchan/DesktopChannel.h"

#include "FileMembers.h"
#include "McuLog.h"
#include "mcuchan/LocalMcuManager.h"
#include "mcuchan/P2P.h"

namespace mc = mcuchan;

// With the flag off, GetBufferingFrameCount leaves the attached receiver out and looks at sinks
// alone. Given sinks at 3 and 5 and a receiver at 0, the answer is 3, provided kMaxBacklog is no
// lower; with the flag on it would be 0. The flag belongs to the base class, so it is set in the
// body.
CDesktopChannel::CDesktopChannel(uint32_t channelId) : CFileChannel(channelId) { m_receiverBacklog = false; }

// CFileChannel::Connect calls this while it has no relay yet. A null result leaves the channel
// unregistered, though Connect still returns true.
std::shared_ptr<CLocalMCUFile> CDesktopChannel::FindRelay() { return CLocalMCUDesktop::GetInstance(RelayGroup()); }

std::shared_ptr<CLocalMCUDesktop> CLocalMCUDesktop::GetInstance(CLocalMCUManager* group) {
    // Held until the shared_ptr has been fetched, so the manager is not used outside the group
    // lock.
    CAutoLock g(&mcuchan::detail::GroupLock());
    CLocalMCUManager* m = mcuchan::detail::GroupOf(group);
    return m ? m->DesktopRelay() : nullptr;
}

void CLocalMCUDesktop::ReleaseAll() {
    // A joined sink calls back into its channel when it leaves, so the channels have to outlive
    // the sinks.
    ReleaseDesktopSinks();
    ReleaseDesktopChannels();
}

IDesktopReceiver* CreateDesktopReceiverP2P(IDesktopReceiverNotify& notify, uint32_t channelId, uint32_t peerUserId,
                                           CLocalMCUManager* group) {
    // The local shared_ptr keeps the relay alive for the whole call to the helper.
    auto relay = CLocalMCUDesktop::GetInstance(group);
    return relay ? mc::MakeReceiverP2P(relay, notify, channelId, peerUserId) : nullptr;
}

IDesktopReceiver* CreateDesktopReceiverP2PTCP(IDesktopReceiverNotify& notify, uint32_t channelId,
                                              uint32_t peerUserId, CLocalMCUManager* group) {
    auto relay = CLocalMCUDesktop::GetInstance(group);
    return relay ? mc::MakeReceiverP2PTCP(relay, notify, channelId, peerUserId) : nullptr;
}

IDesktopReceiver* CreateDesktopReceiverTCP(IDesktopReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                           uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                           uint32_t own1, uint32_t own2, uint16_t ownPort, int proxyType,
                                           const std::string& proxyHost, uint16_t proxyPort,
                                           const std::string& proxyUser, const std::string& proxyPassword,
                                           CLocalMCUManager* group) {
    // A relay is required even over TCP, unlike the audio TCP receiver, because the file family
    // settings are read from it.
    auto relay = CLocalMCUDesktop::GetInstance(group);
    return relay ? mc::MakeReceiverTCP(relay, notify, channelId, peer0, peer1, peer2, peerPort, own0, own1, own2,
                                       ownPort, proxyType, proxyHost, proxyPort, proxyUser, proxyPassword)
                 : nullptr;
}

IDesktopReceiver* CreateDesktopReceiverUDP(IDesktopReceiverNotify& notify, uint32_t channelId, uint32_t peer0,
                                           uint32_t peer1, uint32_t peer2, uint16_t peerPort, uint32_t own0,
                                           uint32_t own1, uint32_t own2, uint16_t ownPort, bool direct,
                                           CLocalMCUManager* group) {
    auto relay = CLocalMCUDesktop::GetInstance(group);
    return relay ? mc::MakeReceiverUDP(relay, notify, channelId, peer0, peer1, peer2, peerPort, own0, own1, own2,
                                       ownPort, direct)
                 : nullptr;
}

IDesktopSender* CreateDesktopSenderTCP(IDesktopSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                       uint32_t relay1, uint32_t relay2, uint16_t relayPort, int proxyType,
                                       const std::string& proxyHost, uint16_t proxyPort, const std::string& proxyUser,
                                       const std::string& proxyPassword, CLocalMCUManager* group) {
    // Keep the order of the relay addresses: CFileSenderTCP::Connect dials the first one and fails
    // if it is 0.
    auto relay = CLocalMCUDesktop::GetInstance(group);
    return relay ? mc::MakeSenderTCP(relay, notify, channelId, relay0, relay1, relay2, relayPort, proxyType,
                                     proxyHost, proxyPort, proxyUser, proxyPassword)
                 : nullptr;
}

IDesktopSender* CreateDesktopSenderUDP(IDesktopSenderNotify& notify, uint32_t channelId, uint32_t relay0,
                                       uint32_t relay1, uint32_t relay2, uint16_t relayPort, CLocalMCUManager* group) {
    // Order matters less over UDP, where CFileSenderUDP::Connect sends its request to each
    // distinct address and stays with the first that answers.
    auto relay = CLocalMCUDesktop::GetInstance(group);
    return relay ? mc::MakeSenderUDP(relay, notify, channelId, relay0, relay1, relay2, relayPort) : nullptr;
}
