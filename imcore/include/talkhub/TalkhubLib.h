#pragma once
// The library start of talkhub: its logger and the IM store's language texts from the skin.
// Relay servers and peer-to-peer objects come from the channel library once it exists.
namespace talkhub {
void AttachLibrary();
}
