/*
 * Checks how FirmwareDownloadApp::LoadLastPath picks the initial firmware path. It uses the
 * AppsDir value of a local-machine key named after the product version when that value is usable,
 * and otherwise the profile's Param/LastPath entry. Each LastPathCase sets up the registry and
 * profile fakes, and the test also checks whether the profile was read, since a usable AppsDir
 * skips it. SuiteKeyName and the SaveLastPath round trip are checked separately.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/FirmwareDownloadApp.h"
#include "startup/Startup.h"
#include "tests/fakes/ProfileFake.h"

namespace {

// The OtherProductVersion row fills this key but asks for version 2.0, so the lookup misses it.
constexpr const char* kSuiteKey = "SOFTWARE\\VORN-Marten\\QX4\\1.4\\Global";

// One state of the local-machine key and the profile, and the path start-up settles on.
struct LastPathCase {
    const char* name;
    std::string productVersion;
    bool keyPresent;
    std::optional<std::string> appsDir;  // none: the key has no AppsDir value
    // False marks AppsDir as a non-string value, which falls back to the profile like a missing
    // one.
    bool appsDirIsString;
    std::optional<std::string> profileLastPath;
    std::string expected;
    bool profileRead;
};

void PrintTo(const LastPathCase& c, std::ostream* os) {
    *os << c.name;
}

class LastPathTable : public ::testing::TestWithParam<LastPathCase> {};

TEST_P(LastPathTable, ResolvesInitialFirmwarePath) {
    const LastPathCase& c = GetParam();
    MachineRegistryFake machine;
    ProfileFake profile;
    if (c.keyPresent) {
        // operator[] creates the key with no values, so a present key without AppsDir can be
        // tested.
        machine.keys[kSuiteKey];
        if (c.appsDir) {
            machine.keys[kSuiteKey]["AppsDir"] = *c.appsDir;
            machine.nonString["AppsDir"] = !c.appsDirIsString;
        }
    }
    if (c.profileLastPath) {
        profile.entries[{"Param", "LastPath"}] = *c.profileLastPath;
    }
    FirmwareDownloadApp app;
    // Seeded with "stale" so a row expecting an empty path proves LoadLastPath overwrote it.
    app.m_strLastPath = "stale";

    app.LoadLastPath(c.productVersion, machine, profile);

    EXPECT_EQ(app.m_strLastPath, c.expected);
    EXPECT_EQ(profile.reads != 0, c.profileRead);
}

// A 511-character AppsDir is accepted and a 512-character one falls back to the profile.
const std::string k511(511, 'x');
const std::string k512(512, 'x');

INSTANTIATE_TEST_SUITE_P(
    Cases, LastPathTable,
    ::testing::Values(LastPathCase{"TwoTrailingBackslashesRemoved", "1.4", true, "D:\\Tools\\\\",
                                   true, "C:\\old\\a.blk", "D:\\Tools\\FW\\*.blk", false},
                      LastPathCase{"NoTrailingBackslash", "1.4", true, "D:\\Tools", true,
                                   std::nullopt, "D:\\Tools\\FW\\*.blk", false},
                      LastPathCase{"OnlyBackslashes", "1.4", true, "\\\\\\", true, std::nullopt,
                                   "\\FW\\*.blk", false},
                      LastPathCase{"KeyMissingProfileEntry", "1.4", false, std::nullopt, true,
                                   "C:\\old\\a.blk", "C:\\old\\a.blk", true},
                      LastPathCase{"KeyMissingNoProfileEntry", "1.4", false, std::nullopt, true,
                                   std::nullopt, "", true},
                      LastPathCase{"ValueMissing", "1.4", true, std::nullopt, true,
                                   "C:\\old\\a.blk", "C:\\old\\a.blk", true},
                      LastPathCase{"LongestValueThatFits", "1.4", true, k511, true, std::nullopt,
                                   k511 + "\\FW\\*.blk", false},
                      LastPathCase{"ValueTooLong", "1.4", true, k512, true, "C:\\old\\a.blk",
                                   "C:\\old\\a.blk", true},
                      LastPathCase{"NonStringValue", "1.4", true, "D:\\Tools", false,
                                   "C:\\old\\a.blk", "C:\\old\\a.blk", true},
                      // The key follows the product version: another version looks elsewhere.
                      LastPathCase{"OtherProductVersion", "2.0", true, "D:\\Tools", true,
                                   "C:\\old\\a.blk", "C:\\old\\a.blk", true}),
    [](const ::testing::TestParamInfo<LastPathCase>& info) {
        return std::string(info.param.name);
    });

TEST(LastPath, KeyNameFollowsProductVersion) {
    EXPECT_EQ(SuiteKeyName("1.4"), kSuiteKey);
    // No version string counts as empty: the key then has an empty version part.
    EXPECT_EQ(SuiteKeyName(""), "SOFTWARE\\VORN-Marten\\QX4\\\\Global");
}

// With no suite key, LoadLastPath reads back exactly what SaveLastPath wrote under Param/LastPath.
TEST(LastPath, SavedPathIsReadBackWhenTheSuiteIsMissing) {
    ProfileFake profile;
    MachineRegistryFake machine;
    FirmwareDownloadApp saver;
    saver.m_strLastPath = "E:\\fw\\new.blk";
    saver.SaveLastPath(profile);
    EXPECT_EQ(profile.entries[(std::pair<std::string, std::string>{"Param", "LastPath"})],
              "E:\\fw\\new.blk");

    FirmwareDownloadApp loader;
    loader.LoadLastPath("1.4", machine, profile);
    EXPECT_EQ(loader.m_strLastPath, "E:\\fw\\new.blk");
}

}  // namespace
