#include "platform/private_files.h"

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/paths.h"
#include "platform/win32/handle.h"
#include "platform/win32/private_security.h"

namespace quendrel::platform {

namespace {

std::wstring current_user_sid_wide() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  UniqueWin32Handle token(raw);
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, /*TokenInformation=*/nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  const auto* user = reinterpret_cast<const TOKEN_USER*>(buffer.data());
  LPWSTR text = nullptr;
  if (!::ConvertSidToStringSidW(user->User.Sid, &text)) return {};
  UniqueLocalMemory owner(text);
  return text;
}

}  // namespace

PrivateSecurity::PrivateSecurity(bool for_folder) {
  const std::wstring user = current_user_sid_wide();
  if (user.empty()) return;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(
          private_descriptor_sddl(user, for_folder).c_str(), SDDL_REVISION_1, &descriptor,
          /*SecurityDescriptorSize=*/nullptr))
    return;
  descriptor_.reset(descriptor);
  attributes_ = SECURITY_ATTRIBUTES{sizeof(attributes_), descriptor, /*bInheritHandle=*/FALSE};
}

std::wstring private_descriptor_sddl(const std::wstring& user_sid, bool for_folder) {
  // P: protected, the folder above passes nothing down. FA: full access. OICI: inherited by
  // the files and folders inside.
  const std::wstring inherit = for_folder ? L"OICI" : L"";
  std::wstring sddl = L"D:P";
  for (const std::wstring& sid : {user_sid, std::wstring(L"SY"), std::wstring(L"BA")})
    sddl += L"(A;" + inherit + L";FA;;;" + sid + L")";
  return sddl;
}

bool create_private_file(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos) return false;
  PrivateSecurity security(/*for_folder=*/false);
  if (security.attributes() == nullptr) return false;
  // CREATE_NEW: an existing file is never opened, so its rights stay as they are.
  std::wstring wide;
  if (!to_wide_path(path, wide)) return false;
  UniqueWin32Handle file = adopt_handle(::CreateFileW(wide.c_str(), GENERIC_WRITE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                security.attributes(), CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                                /*hTemplateFile=*/nullptr));
  // Something already there (a file in a folder we may not add to counts too): left as it is.
  return file || ::GetLastError() == ERROR_FILE_EXISTS || path_status(path).value == PathStatus::Exists;
}

void protect_wal_companions(const std::string& db_path) {
  std::wstring db;
  if (!to_wide_path(db_path, db)) return;
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  if (::GetNamedSecurityInfoW(db.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              /*ppsidOwner=*/nullptr, /*ppsidGroup=*/nullptr, &dacl,
                              /*ppSacl=*/nullptr, &raw) != ERROR_SUCCESS)
    return;
  UniqueLocalMemory descriptor(raw);
  // A null DACL grants everyone everything; a companion already has no less.
  if (dacl == nullptr) return;
  // The database's own entries may be inherited ones; on the companions they become explicit
  // and protected, so that the folder's inheritable entries no longer reach them.
  std::vector<BYTE> copy(reinterpret_cast<const BYTE*>(dacl),
                         reinterpret_cast<const BYTE*>(dacl) + dacl->AclSize);
  PACL explicit_dacl = reinterpret_cast<PACL>(copy.data());
  for (DWORD i = 0; i < explicit_dacl->AceCount; ++i) {
    ACE_HEADER* ace = nullptr;
    if (::GetAce(explicit_dacl, i, reinterpret_cast<LPVOID*>(&ace))) ace->AceFlags &= ~INHERITED_ACE;
  }
  SECURITY_DESCRIPTOR companion_descriptor;
  if (!::InitializeSecurityDescriptor(&companion_descriptor, SECURITY_DESCRIPTOR_REVISION) ||
      !::SetSecurityDescriptorDacl(&companion_descriptor, /*bDaclPresent=*/TRUE, explicit_dacl,
                                   /*bDaclDefaulted=*/FALSE) ||
      !::SetSecurityDescriptorControl(&companion_descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
    return;
  for (const wchar_t* suffix : {L"-wal", L"-shm"}) {
    const std::wstring companion = db + suffix;
    if (::GetFileAttributesW(companion.c_str()) == INVALID_FILE_ATTRIBUTES) continue;
    // SetFileSecurityW rather than SetNamedSecurityInfoW or SetSecurityInfo: under Wine those
    // report success and change nothing. The descriptor is protected and all its entries are
    // explicit, so there is no inheritance for the higher-level calls to work out anyway.
    ::SetFileSecurityW(companion.c_str(), DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                       &companion_descriptor);
  }
}

std::string current_user_sid() {
  std::string narrow;
  return to_narrow_path(current_user_sid_wide(), narrow) ? narrow : std::string();
}

std::optional<std::vector<std::string>> sids_with_access(const std::string& path) {
  PACL dacl = nullptr;
  PSECURITY_DESCRIPTOR raw = nullptr;
  std::wstring wide;
  if (!to_wide_path(path, wide)) return std::nullopt;
  if (::GetNamedSecurityInfoW(wide.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION,
                              /*ppsidOwner=*/nullptr, /*ppsidGroup=*/nullptr, &dacl,
                              /*ppSacl=*/nullptr, &raw) != ERROR_SUCCESS)
    return std::nullopt;
  UniqueLocalMemory descriptor(raw);
  if (dacl == nullptr) return std::vector<std::string>{"S-1-1-0"};
  std::vector<std::string> sids;
  for (DWORD i = 0; i < dacl->AceCount; ++i) {
    ACE_HEADER* header = nullptr;
    if (!::GetAce(dacl, i, reinterpret_cast<LPVOID*>(&header))) return std::nullopt;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE || (header->AceFlags & INHERIT_ONLY_ACE) != 0) continue;
    auto* allowed = reinterpret_cast<ACCESS_ALLOWED_ACE*>(header);
    LPWSTR text = nullptr;
    if (!::ConvertSidToStringSidW(reinterpret_cast<PSID>(&allowed->SidStart), &text)) return std::nullopt;
    UniqueLocalMemory owner(text);
    std::string narrow;
    if (!to_narrow_path(text, narrow)) return std::nullopt;
    sids.push_back(std::move(narrow));
  }
  return sids;
}

}  // namespace quendrel::platform
