#pragma once
// The demo organisation: a data file of departments, users with their passwords and
// presences, and work groups (tests/support/msgserver/demo/demo-org.txt shows the records),
// and the set-up of a messaging server that serves it to real clients.
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "OrgFixture.h"

namespace fileserver {
class FileServer;
}
namespace datarelay {
class Relay;
}

namespace msgserver {

class ChatRelay;
class DemoPortal;
class FileOffers;
class Rendezvous;
class ImService;
class Server;
class StructureService;

struct DemoOrg {
    orgfixture::Org org;
    std::map<uint32_t, std::string> passwords;  // by user id
};

// Reads the file; false with a message naming the line when a record is malformed, an id
// is repeated or a record names a department, user or group that the file does not have.
bool LoadDemoOrg(const std::string& path, DemoOrg& out, std::string& error);
bool ParseDemoOrg(const std::string& text, DemoOrg& out, std::string& error);

// The services of a messaging server for the demo organisation: sign-in with the file's
// passwords (and the tokens "tk-<account>"), the presences of the file for the accounts
// nobody signs in with, the organisation download, chat relay and off-line storage. A
// sign-in is announced to the other signed-in users as a presence change, and a signed-in
// user whose link closes goes off-line for them.
class DemoServices {
public:
    // log, when given, gets a line for each sign-in, organisation download and presence change
    // (on the server thread).
    // The server calls the services on its thread: it must be stopped (destroyed) before they go.
    DemoServices(Server& messaging, const DemoOrg& demo, std::function<void(const std::string&)> log = {});
    ~DemoServices();
    DemoServices(const DemoServices&) = delete;
    DemoServices& operator=(const DemoServices&) = delete;

    ImService& Service() { return *m_service; }
    ChatRelay& Relay() { return *m_relay; }
    // The file server beside the messaging server: pictures and off-line files are uploaded
    // to it and offered to their recipient once complete.
    fileserver::FileServer& Files() { return *m_files; }
    // What a sign-in's enterprise index holds beside the IM module's panel, each off until
    // turned on: the address book's panel (contact.dll), the notes' panel (note.dll) and the
    // network disk on the application bar (qzcloud.dll).
    struct Offers {
        std::atomic<bool> addressBook{false}, notes{false}, disk{false};
    };
    void OfferAddressBook(bool on) { m_offers->addressBook = on; }
    void OfferNotes(bool on) { m_offers->notes = on; }
    void OfferDisk(bool on) { m_offers->disk = on; }
    // The intranet's web server (port 0 when it could not listen).
    uint16_t PortalPort() const;
    // The media relay beside it: a data relay for the files of one-to-one chats, announced
    // to each sign-in as the first relay ("MCU_ITEM"), and the rendezvous of the
    // peer-to-peer path on the same port number (UDP).
    datarelay::Relay& DataRelay() { return *m_dataRelay; }
    Rendezvous& RendezvousPoint() { return *m_rendezvous; }

private:
    std::shared_ptr<Offers> m_offers = std::make_shared<Offers>();
    std::unique_ptr<ChatRelay> m_relay;
    std::unique_ptr<ImService> m_service;
    std::unique_ptr<StructureService> m_structure;
    std::shared_ptr<DemoPortal> m_portal;
    std::string m_fileFolder;  // a folder of its own under the temporary folder
    std::unique_ptr<FileOffers> m_fileOffers;
    std::unique_ptr<datarelay::Relay> m_dataRelay;
    std::unique_ptr<Rendezvous> m_rendezvous;
    // Declared last so that it goes first: its thread reports finished uploads to the offers.
    std::unique_ptr<fileserver::FileServer> m_files;
};

}  // namespace msgserver
