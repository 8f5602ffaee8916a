/*
 * Checks that make_private_folder leaves a data folder open to its owner alone, whether the folder
 * is new or already filled. Each test works in its own temporary directory and reads the resulting
 * permission bits back from the file system.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include "platform/data_dir.hpp"

namespace qb::platform {
namespace {

namespace fs = std::filesystem;

// lstat looks at a link itself and not at its target. The mask keeps the permission, setuid,
// setgid and sticky bits and drops the file type.
unsigned mode_of(const fs::path& p)
{
    struct stat st {};
    EXPECT_EQ(::lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 07777;
}

struct TempRoot {
    fs::path path;
    TempRoot()
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string templ = (fs::temp_directory_path() / "qb-private-XXXXXX").string();
        path = ::mkdtemp(templ.data());
    }
    ~TempRoot() { fs::remove_all(path); }
};

TEST(PrivateFolder, NewFolderIsMadeForThisUserOnly)
{
    TempRoot root;
    // Neither "share" nor the folder below it exists yet, so missing parents must be made too.
    const auto dir = root.path / "share" / "com.example.app";
    ASSERT_TRUE(make_private_folder(dir));
    EXPECT_EQ(mode_of(dir), 0700u);
}

TEST(PrivateFolder, AnEarlierRunsOpenFolderAndFilesAreTightenedButLinksAreNotFollowed)
{
    TempRoot root;
    const auto dir = root.path / "data";
    const auto outside = root.path / "outside.txt";
    fs::create_directories(dir / "localstorage");
    std::ofstream(dir / "localstorage" / "qb_0.localstorage") << "lt_secret";
    std::ofstream(outside) << "not ours";
    ::chmod(dir.c_str(), 0755);
    ::chmod((dir / "localstorage").c_str(), 0755);
    ::chmod((dir / "localstorage" / "qb_0.localstorage").c_str(), 0644);
    ::chmod(outside.c_str(), 0644);
    // chmod follows links, so tightening "link" by its path would change outside.txt. The last
    // check catches that: its mode must still be 0644.
    fs::create_symlink(outside, dir / "link");

    ASSERT_TRUE(make_private_folder(dir));
    EXPECT_EQ(mode_of(dir), 0700u);
    EXPECT_EQ(mode_of(dir / "localstorage"), 0700u);
    EXPECT_EQ(mode_of(dir / "localstorage" / "qb_0.localstorage"), 0600u);
    EXPECT_EQ(mode_of(outside), 0644u);
}

TEST(PrivateFolder, APlainFileInTheWayIsAnError)
{
    TempRoot root;
    const auto dir = root.path / "data";
    std::ofstream(dir) << "x";
    auto r = make_private_folder(dir);
    ASSERT_FALSE(r);
    EXPECT_NE(r.error().find("not a folder"), std::string::npos) << r.error();
}

} // namespace
} // namespace qb::platform
