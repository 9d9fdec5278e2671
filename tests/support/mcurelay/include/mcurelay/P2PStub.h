#pragma once
// The IM core's side of a peer-to-peer object for tests and benchmarks that link mcuchan:
// signalling goes nowhere, the own address is what the test sets.
#include "mcuchan/P2P.h"

namespace mcurelay {

class P2PStub : public IP2PNotify {
public:
    explicit P2PStub(uint32_t id) : id(id) {}
    uint32_t id;
    MTP2PAddress own;
    void SendP2PPacket(uint32_t, CCmdPacket&) override {}
    void GetOwnAddress(MTP2PAddress& a) override { a = own; }
    uint32_t GetOwnUserID() override { return id; }
    void OnNatAddress(uint32_t, uint16_t) override {}
};

}  // namespace mcurelay
