// The mail protocol base (the connection settings and events, Connect and Disconnect around
// the protocol's log-in and log-out) and the list of the messages waiting on a POP3 server.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "agsocket.h"
#include "msdef.h"

namespace mail {

class TmsMailBase : public TagSocket {
public:
    // Open and Login, unless a socket exists already (then nothing: no second log-in).
    void Connect();
    // Logout and Close when a socket exists. The socket is closed even when Logout fails (the
    // failure then passes on), so the next Connect never reuses a dead connection.
    void Disconnect();

    virtual void Login() = 0;
    virtual void Logout() = 0;
};

// One message on the server: item i of the list is the server's message i + 1.
class TmsRemoteInfoItem {
public:
    std::uint8_t Flags = 0;  // bit 0: retrieve, bit 1: delete
    std::int32_t Size = 0;   // from the "LIST" reply; 0 when it held no number
    TmsHeaders Headers;  // the lines of "TOP n 1": header, empty line, first body line

    void SetRetrieve(bool on) { Flags = on ? (Flags | 1u) : (Flags & ~1u); }
    bool GetRetrieve() const { return Flags & 1u; }
    void SetDelete(bool on) { Flags = on ? (Flags | 2u) : (Flags & ~2u); }
    bool GetDelete() const { return Flags & 2u; }
};

class TmsRemoteInfo {
public:
    int Count() const { return int(items_.size()); }
    // Raises the list-index error for an index outside 0 .. Count - 1.
    TmsRemoteInfoItem& GetItem(int index);
    const TmsRemoteInfoItem& GetItem(int index) const;
    void Clear();
    // Takes the item over; answers its index.
    int Add(std::unique_ptr<TmsRemoteInfoItem> item);

private:
    std::vector<std::unique_ptr<TmsRemoteInfoItem>> items_;
};

}  // namespace mail
