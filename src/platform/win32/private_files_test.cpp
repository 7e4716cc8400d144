// The rights on what quendrel creates for the database, read back through the security API.
#include "platform/paths.h"
#include "platform/private_files.h"

#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/user_files.h"
#include "test_support.h"

namespace quendrel::platform {
namespace {

using testing::TempDir;

constexpr const char* SYSTEM_SID = "S-1-5-18";
constexpr const char* ADMINISTRATORS_SID = "S-1-5-32-544";

// Made with default rights, as SQLite's Windows layer makes its files.
void make_plain_file(const std::string& path) { std::ofstream(path, std::ios::binary) << "x"; }

// The user is granted access and nobody else but SYSTEM and the administrators is: no
// Everyone, Users, Authenticated Users, no other account.
void expect_private(const std::string& path) {
  SCOPED_TRACE(path);
  const std::string user = current_user_sid();
  ASSERT_FALSE(user.empty());
  const auto sids = sids_with_access(path);
  ASSERT_TRUE(sids.has_value());
  EXPECT_NE(std::find(sids->begin(), sids->end(), user), sids->end());
  for (const std::string& sid : *sids)
    EXPECT_TRUE(sid == user || sid == SYSTEM_SID || sid == ADMINISTRATORS_SID) << sid;
}

TEST(PrivateFiles, CreatedFoldersAndDatabaseGrantTheUserOnly) {
  TempDir dir;
  const std::string db = dir.file("data\\quendrel\\quendrel.db");
  ASSERT_TRUE(create_parent_directories(db).ok());
  ASSERT_TRUE(create_private_file(db));
  expect_private(dir.file("data"));
  expect_private(dir.file("data\\quendrel"));
  expect_private(db);
}

// Wine keeps only what Unix modes can say (it drops the Administrators entry, the protection
// and the inheritance flags and inherits nothing), so the entries themselves are checked here.
TEST(PrivateFiles, DescriptorGrantsFullControlToUserSystemAndAdministratorsOnly) {
  const std::wstring user = L"S-1-5-21-1004336348-1177238915-682003330-1001";
  for (bool for_folder : {false, true}) {
    SCOPED_TRACE(for_folder ? "folder" : "file");
    PSECURITY_DESCRIPTOR raw = nullptr;
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(
        private_descriptor_sddl(user, for_folder).c_str(), SDDL_REVISION_1, &raw, nullptr));
    std::unique_ptr<void, decltype(&::LocalFree)> owner(raw, &::LocalFree);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(raw, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED);  // nothing inherited from the folder above
    BOOL present = FALSE, defaulted = FALSE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(raw, &present, &dacl, &defaulted));
    ASSERT_TRUE(present && dacl != nullptr);
    std::vector<std::wstring> sids;
    for (DWORD i = 0; i < dacl->AceCount; ++i) {
      ACCESS_ALLOWED_ACE* ace = nullptr;
      ASSERT_TRUE(::GetAce(dacl, i, reinterpret_cast<LPVOID*>(&ace)));
      EXPECT_EQ(ace->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
      EXPECT_EQ(ace->Mask, static_cast<DWORD>(FILE_ALL_ACCESS));
      EXPECT_EQ(ace->Header.AceFlags,
                for_folder ? OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE : 0);
      LPWSTR text = nullptr;
      ASSERT_TRUE(::ConvertSidToStringSidW(reinterpret_cast<PSID>(&ace->SidStart), &text));
      sids.emplace_back(text);
      ::LocalFree(text);
    }
    EXPECT_EQ(sids, (std::vector<std::wstring>{user, L"S-1-5-18", L"S-1-5-32-544"}));
  }
}

// The recorder's file holds typed commands; it may be put anywhere with "-o".
TEST(PrivateFiles, RecorderFileIsCreatedPrivate) {
  TempDir dir;
  const std::string path = dir.file("cmd_history.txt");
  ASSERT_TRUE(append_to_file(path, "dir\n"));
  expect_private(path);
}

TEST(PrivateFiles, ExistingFileKeepsItsRights) {
  TempDir dir;
  const std::string db = dir.file("kept.db");
  make_plain_file(db);
  const auto before = sids_with_access(db);
  ASSERT_TRUE(before.has_value());
  EXPECT_TRUE(create_private_file(db));
  EXPECT_EQ(sids_with_access(db), before);
  EXPECT_EQ(testing::read_file(db), "x");
  EXPECT_FALSE(create_private_file(dir.file("missing\\q.db")));
}

// Beside the executable the folder is not ours: its inheritable entries reach the files SQLite
// makes there, until the companions are given the database file's rights.
TEST(PrivateFiles, WalCompanionsTakeTheDatabaseFileRights) {
  TempDir dir;
  const std::string db = dir.file("quendrel.db");
  ASSERT_TRUE(create_private_file(db));
  make_plain_file(db + "-wal");
  make_plain_file(db + "-shm");
  protect_wal_companions(db);
  for (const char* suffix : {"-wal", "-shm"}) {
    expect_private(db + suffix);
    EXPECT_EQ(sids_with_access(db + suffix), sids_with_access(db));
  }
  protect_wal_companions(dir.file("absent.db"));  // nothing there, nothing made
  EXPECT_EQ(sids_with_access(dir.file("absent.db-wal")), std::nullopt);
}

}  // namespace
}  // namespace quendrel::platform
