/*
 * Reads and sets the owner and DACL of Windows file objects through the Win32 security API. The
 * current user's SID is read once from the process token and cached. isTrusted compares a SID
 * against it and against the LocalSystem and Administrators well-known SIDs, and both the
 * ownership checks and otherWriter's scan of allow entries rely on that comparison. OwnerOnly
 * builds, in its own storage, a one-entry DACL that grants GENERIC_ALL to that user, wrapped in a
 * protected descriptor. restrictToCurrentUser applies that DACL to an open handle.
 */
#include "platform/windows_security.h"

#include <aclapi.h>
#include <sddl.h>

namespace winsec {
namespace {

// Rights that change an object or what it holds.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE |
                                      WRITE_DAC | WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL;

// True for the current user (when its SID could be read), LocalSystem or the built-in
// Administrators group. The well-known SIDs are rebuilt on each call into a stack buffer of the
// largest SID size.
bool isTrusted(PSID sid) {
    const std::vector<BYTE>& user = currentUser();
    if (!user.empty() && ::EqualSid(sid, const_cast<BYTE*>(user.data()))) {
        return true;
    }
    for (const WELL_KNOWN_SID_TYPE type : {WinLocalSystemSid, WinBuiltinAdministratorsSid}) {
        BYTE known[SECURITY_MAX_SID_SIZE];
        DWORD size = sizeof known;
        if (::CreateWellKnownSid(type, nullptr, known, &size) && ::EqualSid(sid, known)) {
            return true;
        }
    }
    return false;
}

// Prefers domain\name, then the SID's string form, then a generic phrase.
QString accountName(PSID sid) {
    wchar_t name[256] = {};
    wchar_t domain[256] = {};
    DWORD nameSize = 256;
    DWORD domainSize = 256;
    SID_NAME_USE use{};
    // Both buffers hold 256 characters. A longer name makes the lookup fail, and the string SID is
    // shown instead.
    if (::LookupAccountSidW(nullptr, sid, name, &nameSize, domain, &domainSize, &use)) {
        // On success, domainSize holds the domain's length without its terminator, so zero means
        // an account without a domain, which is shown bare.
        return domainSize > 0
                   ? QString::fromWCharArray(domain) + u'\\' + QString::fromWCharArray(name)
                   : QString::fromWCharArray(name);
    }
    wchar_t* text = nullptr;
    if (::ConvertSidToStringSidW(sid, &text)) {
        const QString s = QString::fromWCharArray(text);
        ::LocalFree(text);
        return s;
    }
    return QStringLiteral("another account");
}

} // namespace

// Built once on the first call through a function-local static. Any failure yields an empty vector
// for the life of the process, and callers then treat the user as unknown.
const std::vector<BYTE>& currentUser() {
    static const std::vector<BYTE> sid = [] {
        std::vector<BYTE> out;
        HANDLE token = nullptr;
        if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) {
            return out;
        }
        // The first GetTokenInformation call only reports the size needed. If even that fails,
        // size stays zero and the second call is skipped.
        DWORD size = 0;
        ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
        std::vector<BYTE> buffer(size);
        if (size != 0 && ::GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
            const PSID user = reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid;
            // The SID points into buffer, so it is copied into out before buffer goes out of
            // scope.
            out.resize(::GetLengthSid(user));
            ::CopySid(DWORD(out.size()), out.data(), user);
        }
        ::CloseHandle(token);
        return out;
    }();
    return sid;
}

// Only descriptor is freed, because owner and dacl point inside the descriptor that
// GetSecurityInfo allocated.
Security::~Security() {
    if (descriptor != nullptr) {
        ::LocalFree(descriptor);
    }
}

// out should be a fresh Security, since its descriptor pointer is overwritten on success.
bool readSecurity(HANDLE handle, Security* out) {
    return ::GetSecurityInfo(handle, SE_FILE_OBJECT,
                             OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &out->owner,
                             nullptr, &out->dacl, nullptr, &out->descriptor) == ERROR_SUCCESS;
}

// False when either the owner or the cached user SID is missing, instead of comparing against
// nothing.
bool ownedByCurrentUser(const Security& security) {
    const std::vector<BYTE>& user = currentUser();
    return security.owner != nullptr && !user.empty() &&
           ::EqualSid(security.owner, const_cast<BYTE*>(user.data()));
}

bool ownedByUserOrSystem(const Security& security) {
    return security.owner != nullptr && isTrusted(security.owner);
}

// Walks the DACL in order and returns at the first entry that grants any change right to an
// account outside isTrusted. A null DACL grants everyone full access, hence "Everyone".
QString otherWriter(const Security& security) {
    if (security.dacl == nullptr) {
        return QStringLiteral("Everyone");
    }
    for (DWORD i = 0; i < security.dacl->AceCount; ++i) {
        void* ace = nullptr;
        if (!::GetAce(security.dacl, i, &ace)) {
            return QStringLiteral("an unreadable permission entry");
        }
        const auto* header = static_cast<const ACE_HEADER*>(ace);
        // Denials are skipped rather than subtracted: an allow entry for a stranger counts even
        // when a deny entry elsewhere blocks the same rights.
        const bool denial = header->AceType == ACCESS_DENIED_ACE_TYPE ||
                            header->AceType == ACCESS_DENIED_OBJECT_ACE_TYPE ||
                            header->AceType == ACCESS_DENIED_CALLBACK_ACE_TYPE ||
                            header->AceType == ACCESS_DENIED_CALLBACK_OBJECT_ACE_TYPE;
        // Audit, alarm and label entries grant no access, so they never make a writer.
        const bool audit = header->AceType == SYSTEM_AUDIT_ACE_TYPE ||
                           header->AceType == SYSTEM_ALARM_ACE_TYPE ||
                           header->AceType == SYSTEM_MANDATORY_LABEL_ACE_TYPE;
        if (denial || audit || (header->AceFlags & INHERIT_ONLY_ACE) != 0) {
            continue; // a denial or an entry for what lies inside: neither lets anyone in here
        }
        // The rights sit at the same place in every kind of entry; the account only in the
        // plain kind, so another kind that lets someone change the object counts as a stranger.
        const ACCESS_MASK mask = static_cast<const ACCESS_ALLOWED_ACE*>(ace)->Mask;
        // Object and callback allow types land here. Their mask is checked, but their SID is never
        // read.
        if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
            if ((mask & kChangeRights) != 0) {
                return QStringLiteral("an account named in a conditional permission entry");
            }
            continue;
        }
        const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(ace);
        const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
        // Example: an allow entry for the Users group with FILE_APPEND_DATA returns that group's
        // name. The same entry with only read rights is passed over.
        if ((allowed->Mask & kChangeRights) != 0 && !isTrusted(sid)) {
            return accountName(sid);
        }
    }
    return {};
}

// On any failure, valid_ stays false and both accessors return null, even though attributes_ is
// still filled in below.
OwnerOnly::OwnerOnly(bool inheritable) {
    const std::vector<BYTE>& user = currentUser();
    if (user.empty()) {
        return;
    }
    const PSID sid = const_cast<BYTE*>(user.data());
    // Holds the ACL header, one allow entry and the SID. The entry's SidStart field overlaps the
    // SID, so the buffer is at least as large as needed.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid));
    auto* acl = reinterpret_cast<PACL>(acl_.data());
    // Inheritable entries pass to both the files and the subfolders created inside.
    const DWORD flags = inheritable ? (OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE) : 0;
    // The chain stops at the first failing call. SE_DACL_PROTECTED keeps the parent's inheritable
    // entries out when the descriptor is applied.
    valid_ = ::InitializeAcl(acl, DWORD(acl_.size()), ACL_REVISION) &&
             ::AddAccessAllowedAceEx(acl, ACL_REVISION, flags, GENERIC_ALL, sid) &&
             ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
             ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
             ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
    // bInheritHandle FALSE keeps handles made with these attributes out of child processes.
    attributes_.nLength = sizeof attributes_;
    attributes_.lpSecurityDescriptor = &descriptor_;
    attributes_.bInheritHandle = FALSE;
}

// Builds a temporary OwnerOnly whose DACL SetSecurityInfo applies to the object.
bool restrictToCurrentUser(HANDLE handle, bool inheritable) {
    OwnerOnly only(inheritable);
    // Any failed build is reported as ERROR_INVALID_SID, which is the code the caller then reads
    // from GetLastError().
    if (only.dacl() == nullptr) {
        ::SetLastError(ERROR_INVALID_SID);
        return false;
    }
    // SetSecurityInfo returns its error code instead of setting the thread's last error, hence the
    // SetLastError below.
    const DWORD result = ::SetSecurityInfo(
        handle, SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
        nullptr, nullptr, only.dacl(), nullptr);
    if (result != ERROR_SUCCESS) {
        ::SetLastError(result);
        return false;
    }
    return true;
}

} // namespace winsec
