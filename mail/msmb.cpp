/*
 * Puts a protocol's Login and Logout between opening and closing the socket, and keeps an owning
 * list of message entries with bounds-checked access.
 */
#include "msmb.h"


namespace mail {

void TmsMailBase::Connect() {
    if (Connected()) return;
    Open();
    Login();
}

void TmsMailBase::Disconnect() {
    if (!Connected()) return;
    try {
        Logout();
    } catch (...) {
        Close();
        throw;
    }
    Close();
}

namespace {
[[noreturn]] void listIndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}
}  // namespace

TmsRemoteInfoItem& TmsRemoteInfo::GetItem(int index) {
    if (index < 0 || index >= Count()) listIndexError(index);
    // Items live on the heap apart from the vector, so this reference survives a later Add but not
    // Clear.
    return *items_[std::size_t(index)];
}

const TmsRemoteInfoItem& TmsRemoteInfo::GetItem(int index) const {
    if (index < 0 || index >= Count()) listIndexError(index);
    return *items_[std::size_t(index)];
}

void TmsRemoteInfo::Clear() {
    while (!items_.empty()) items_.pop_back();  // the last first
}

int TmsRemoteInfo::Add(std::unique_ptr<TmsRemoteInfoItem> item) {
    items_.push_back(std::move(item));
    // Counted after the push: the first item answers 0.
    return Count() - 1;
}

}  // namespace mail
