#pragma once
// Who owns a file or folder on Windows and who may change it, for the Windows units that keep
// others out (private_folder, own_folder). Only the Windows build has these.

#include <QString>
#include <memory>
#include <vector>
#include <windows.h>

namespace winsec {

// The SID of the user this process runs as (its token's user); empty when it cannot be had.
const std::vector<BYTE>& currentUser();

// What GetSecurityInfo returned for an object: its owner and its DACL, freed on destruction.
struct Security {
    PSID owner = nullptr;
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    Security() = default;
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;
    ~Security();
};

// The owner and DACL of the object open at handle; false when they cannot be read.
bool readSecurity(HANDLE handle, Security* out);

// True when the owner is this process's user.
bool ownedByCurrentUser(const Security& security);
// True when the owner is this process's user, the system or the administrators.
bool ownedByUserOrSystem(const Security& security);

// The first account other than this user, the system and the administrators that the DACL lets
// change the object (write to it, add to it, delete within it, change its permissions or owner),
// as text for a person ("Everyone" for a missing DACL); empty when there is none. ACEs that are
// only inherited by what the object holds do not count.
QString otherWriter(const Security& security);

// A security descriptor whose protected DACL lets this user alone do anything, inherited by
// everything made inside when `inheritable`; for CreateFileW, CreateDirectoryW, SetSecurityInfo.
class OwnerOnly {
public:
    explicit OwnerOnly(bool inheritable);
    // The attributes point into the object itself.
    OwnerOnly(const OwnerOnly&) = delete;
    OwnerOnly& operator=(const OwnerOnly&) = delete;
    // Null when it could not be built: the caller fails rather than make anything open to all.
    SECURITY_ATTRIBUTES* attributes() { return valid_ ? &attributes_ : nullptr; }
    PACL dacl() { return valid_ ? reinterpret_cast<PACL>(acl_.data()) : nullptr; }

private:
    bool valid_ = false;
    std::vector<BYTE> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

// Makes the DACL of the object open at handle (with WRITE_DAC) this user's alone, protected from
// what its parent folder passes on. False with GetLastError() set when it cannot.
bool restrictToCurrentUser(HANDLE handle, bool inheritable);

} // namespace winsec
