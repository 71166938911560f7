// The POP3 clients: TmsCustomPOP holds the dialogue (log-in, STAT, LIST and RETR of one
// message with progress, DELE, QUIT, multi-line responses); TmsRemotePOP adds the list of the
// server's messages, with one whole connection to list them and one to fetch and delete the
// marked ones.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msdef.h"
#include "msmb.h"

namespace mail {

// Reads a POP3 multi-line response from the bytes as they arrive, in pieces of any size: the
// terminator (a line that is exactly ".", the first byte counting as a line start) is found on
// the raw bytes and never stored; one leading "." is removed from every other line; NUL bytes
// are stored as blanks.
class Pop3DataReader {
public:
    // Appends the data of the piece to `out`; returns how many bytes it took (all of them, or
    // up to and with the terminator).
    std::size_t feed(const char* data, std::size_t size, std::string& out);
    bool done() const { return state_ == Done; }
    void reset() { state_ = LineStart; }

private:
    enum State { LineStart, Dot, DotCR, Middle, Done } state_ = LineStart;
};

// The most one multi-line reply may hold, far above any mail of a correspondence game: a
// server that sends more for one reply is abandoned, as if it had stopped answering.
inline constexpr std::size_t kMaxPop3Reply = 64u * 1024 * 1024;

class TmsCustomPOP : public TmsMailBase {
public:
    TmsCustomPOP();

    std::string UserName;
    std::string Password;  // sent as it is; never logged
    std::int16_t MessageCount = -1;
    std::int32_t MailboxSize = -1;
    TmsNumNotifyEvent OnRetrieving, OnRetrieved, OnDeleting;
    TmsProgressEvent OnProgress;

    void Open() override;
    void Login() override;
    void Logout() override;
    virtual void CheckLogin();

protected:
    void CheckReply(const std::string& line) override;
    void ReadStatus();
    // Receives one multi-line response into `stream`; size > 0 gives progress events.
    void ReceiveData(std::string& stream, std::int32_t size);
    // Fetches and saves one message; false when saving it failed (reported through OnError).
    bool RetrieveMessage(int index);
    void DeleteMessage(int index);
    // Takes the retrieved message (position at its end).
    virtual void SaveMessage(int index, std::string& stream) = 0;
    // The size in a "LIST n" reply, 0 when it holds none.
    std::int32_t ListSize(int index);
    void Progress(int perc);

    // The ceiling of one multi-line reply; only tests lower it.
    std::size_t MaxReply = kMaxPop3Reply;

private:
    // OnError with the text, the socket closed, then ESocketError.
    [[noreturn]] void RaiseReplyTooLong();
};

class TmsRemotePOP : public TmsCustomPOP {
public:
    TmsRemotePOP();

    TmsRemoteInfo RemoteInfo;
    TNotifyEvent OnUpdatingInfo, OnInfoUpdated, OnTransferringData, OnDataTransfered;
    TmsNumNotifyEvent OnNextInfoUpdated;
    TmsUserMsgSaveEvent OnUserMessageSave;

    // A folder for message files; a separator is added when it lacks one.
    void SetMessageDirectory(const std::string& value);
    const std::string& MessageDirectory() const { return messageDirectory_; }

    // One connection: lists every message of the server into RemoteInfo.
    void UpdateInfo();
    // One connection: retrieves, then deletes, the messages that carry those marks.
    void TransferData();

protected:
    void GetMessageInfo(int index, TmsRemoteInfoItem& item);
    // Whether the server's message at that index is still the one listed (same size and
    // header lines).
    bool CheckMessageID(int index);
    void SaveMessage(int index, std::string& stream) override;

private:
    std::string messageDirectory_;
};

}  // namespace mail
