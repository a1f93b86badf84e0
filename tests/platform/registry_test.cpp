/*
 * Tests a settings store that keeps each key as a nested folder under a root chosen from the
 * environment, and each value as a file named after the value and its type that holds exactly the
 * value's bytes. Every test gets a fresh mkdtemp sandbox and points VT310_REGISTRY at a "hive"
 * folder inside it that does not exist yet, so a test can see what the store creates and when. The
 * fixture's ScopedEnv puts the variable back once the fixture is destroyed. The tests cover
 * writing and replacing values, size-checked queries, open versus create, deleting keys, rejecting
 * names that could leave a key, and how the root is found at each call.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Remembers an environment variable and puts it back, so that tests may point the store
// anywhere.
class ScopedEnv {
public:
    // Keeps nullopt when the variable is unset, so the destructor can tell an unset variable from
    // an empty one.
    explicit ScopedEnv(const char* name) : name_(name) {
        if (const char* value = std::getenv(name)) saved_ = value;
    }
    ~ScopedEnv() {
        // Restores the value seen at construction, whatever set() did in between.
        if (saved_) setenv(name_, saved_->c_str(), 1);
        else unsetenv(name_);
    }
    // A null value unsets the variable, while an empty string sets it to empty; the root cases
    // below use both forms.
    void set(const char* value) {
        if (value) setenv(name_, value, 1);
        else unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the object, as the string literals passed
    // here do.
    const char* name_;
    std::optional<std::string> saved_;
};

class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp rewrites the trailing six X characters in place, so the pattern must be a
        // writable array.
        char pattern[] = "/tmp/vt310-registry-XXXXXX";
        // An ASSERT in SetUp skips the test body, so no test runs against an unset sandbox.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        sandbox_ = pattern;
        // The hive folder is deliberately not created, so a test can check that reading creates
        // nothing.
        root_ = sandbox_ / "hive";
        env_.set(root_.c_str());
    }
    // Removes everything the store wrote; env_ is restored later, when the fixture object itself
    // is destroyed.
    void TearDown() override { fs::remove_all(sandbox_); }

    // Binary mode keeps NUL and 0xFF bytes exactly as written.
    static std::string contents(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // Sorted because directory_iterator gives no order, which lets a test compare against a fixed
    // vector and notice any leftover file.
    static std::vector<std::string> listing(const fs::path& folder) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Constructed before SetUp runs, so it saves the variable's value from before the test changed
    // it.
    ScopedEnv env_{"VT310_REGISTRY"};
    fs::path sandbox_;
    fs::path root_;
};

TEST_F(RegistryTest, ValuesAreFilesHoldingExactlyTheirBytes) {
    RegistryKey key;
    // Each backslash-separated part becomes one folder level, with its spaces kept as they are.
    ASSERT_EQ(registry_create_key("Software\\Maker Co\\1.0", key), REGISTRY_OK);
    const unsigned char dword[] = {0x78, 0x56, 0x34, 0x12};
    // sizeof counts the terminating NUL, so the stored file must end with that NUL as well.
    const char path[] = "/home/a b.txt";  // with its NUL
    const unsigned char blob[] = {0, 1, 2, 0xFF};
    EXPECT_EQ(registry_set_value(key, "Port", REGISTRY_DWORD, dword, sizeof dword), REGISTRY_OK);
    EXPECT_EQ(registry_set_value(key, "Log File", REGISTRY_SZ, path, sizeof path), REGISTRY_OK);
    EXPECT_EQ(registry_set_value(key, "Colors", REGISTRY_BINARY, blob, sizeof blob), REGISTRY_OK);
    // A null pointer with length zero is accepted and gives an empty file.
    EXPECT_EQ(registry_set_value(key, "Empty", REGISTRY_BINARY, nullptr, 0), REGISTRY_OK);

    const fs::path folder = root_ / "Software" / "Maker Co" / "1.0";
    // The file extension comes from the value's type, and exactly four entries may be present.
    EXPECT_EQ(listing(folder), (std::vector<std::string>{"Colors.binary", "Empty.binary", "Log File.sz", "Port.dword"}))
        << "no temporary file may be left behind";
    EXPECT_EQ(contents(folder / "Port.dword"), std::string("\x78\x56\x34\x12", 4));
    EXPECT_EQ(contents(folder / "Log File.sz"), std::string(path, sizeof path));
    EXPECT_EQ(contents(folder / "Colors.binary"), std::string("\0\1\2\xFF", 4));
    EXPECT_EQ(fs::file_size(folder / "Empty.binary"), 0u);

    // Another type replaces the value instead of adding a second file.
    EXPECT_EQ(registry_set_value(key, "Port", REGISTRY_SZ, "COM3", 5), REGISTRY_OK);
    // Writing the same name with another type removes the file of the old type.
    EXPECT_FALSE(fs::exists(folder / "Port.dword"));
    // Length 5 stores "COM3" together with its NUL.
    EXPECT_EQ(contents(folder / "Port.sz"), std::string("COM3\0", 5));
}

TEST_F(RegistryTest, QueryFillsTheBufferOnlyWhenTheWholeValueFits) {
    RegistryKey key;
    ASSERT_EQ(registry_create_key("K", key), REGISTRY_OK);
    const unsigned char four[] = {1, 2, 3, 4};
    ASSERT_EQ(registry_set_value(key, "Four", REGISTRY_BINARY, four, sizeof four), REGISTRY_OK);
    ASSERT_EQ(registry_set_value(key, "None", REGISTRY_DWORD, nullptr, 0), REGISTRY_OK);

    unsigned char buffer[8];
    // 99 is a sentinel that shows whether a call wrote the length.
    std::size_t length = 99;
    // A capacity of 4 for a 4-byte value is enough; the value was written as binary but is read
    // back without a type.
    ASSERT_EQ(registry_query_value(key, "Four", buffer, 4, length), REGISTRY_OK) << "exact fit, type ignored";
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(std::vector<unsigned char>(buffer, buffer + 4), std::vector<unsigned char>(four, four + 4));

    // A value written with null data and length zero reads back with length 0.
    ASSERT_EQ(registry_query_value(key, "None", buffer, sizeof buffer, length), REGISTRY_OK);
    EXPECT_EQ(length, 0u);

    // The 0xAA fill lets the last loop prove that the failing queries wrote no byte.
    std::fill(std::begin(buffer), std::end(buffer), 0xAA);
    length = 99;
    // Capacity 3 for a 4-byte value is refused rather than truncated.
    EXPECT_EQ(registry_query_value(key, "Four", buffer, 3, length), REGISTRY_TOO_LARGE);
    EXPECT_EQ(registry_query_value(key, "Missing", buffer, sizeof buffer, length), REGISTRY_NOT_FOUND);
    // Neither the size failure nor the missing value changed the length.
    EXPECT_EQ(length, 99u);
    for (const unsigned char byte : buffer) EXPECT_EQ(byte, 0xAA);
}

TEST_F(RegistryTest, OpenTellsAMissingKeyFromOtherFailures) {
    RegistryKey key;
    // A root that does not exist yet counts as a missing key, not as an error.
    EXPECT_EQ(registry_open_key("Software", key), REGISTRY_NOT_FOUND) << "root not created yet";
    EXPECT_FALSE(fs::exists(root_)) << "opening for reading creates nothing";

    ASSERT_EQ(registry_create_key("Software\\A\\B", key), REGISTRY_OK) << "creates the root and every parent";
    EXPECT_TRUE(fs::is_directory(root_ / "Software" / "A" / "B"));
    EXPECT_EQ(registry_open_key("Software\\A\\B", key), REGISTRY_OK);
    EXPECT_EQ(registry_open_key("Software\\A\\C", key), REGISTRY_NOT_FOUND);

    // A regular file sits where a key folder would be.
    std::ofstream(root_ / "Software" / "File") << "x";
    // A path that exists but is not a folder gives REGISTRY_ERROR, not NOT_FOUND, and creating
    // below it fails the same way.
    EXPECT_EQ(registry_open_key("Software\\File", key), REGISTRY_ERROR);
    EXPECT_EQ(registry_create_key("Software\\File\\Sub", key), REGISTRY_ERROR);

    // A FIFO where a value should be must fail, not block the reader.
    ASSERT_EQ(registry_open_key("Software\\A", key), REGISTRY_OK);
    // A named pipe at a value's file name; opening it for reading with no writer would block, so
    // the query has to fail instead.
    ASSERT_EQ(mkfifo((root_ / "Software" / "A" / "Pipe.dword").c_str(), 0600), 0);
    unsigned char buffer[4];
    std::size_t length = 0;
    EXPECT_EQ(registry_query_value(key, "Pipe", buffer, sizeof buffer, length), REGISTRY_ERROR);
}

TEST_F(RegistryTest, DeleteRemovesAKeyWithItsValuesButNotOneWithSubkeys) {
    RegistryKey software;
    // This handle is the base from which the relative deletes below are resolved.
    ASSERT_EQ(registry_create_key("Software", software), REGISTRY_OK);
    RegistryKey parent;
    // Creates Parent and Child together; the parent handle refers to Child until the next create.
    ASSERT_EQ(registry_create_key("Software\\Parent\\Child", parent), REGISTRY_OK);
    ASSERT_EQ(registry_set_value(parent, "Value", REGISTRY_DWORD, "\0\0\0\0", 4), REGISTRY_OK);
    // Creating a key that already exists succeeds and hands back its handle.
    ASSERT_EQ(registry_create_key("Software\\Parent", parent), REGISTRY_OK);
    ASSERT_EQ(registry_set_value(parent, "Value", REGISTRY_DWORD, "\0\0\0\0", 4), REGISTRY_OK);
    // A hidden temporary file inside Child, which must not stop Child from being deleted below.
    std::ofstream(root_ / "Software" / "Parent" / "Child" / ".vt310-1-1.tmp") << "left by a crash";

    std::uint32_t count = 99;
    // Parent holds the Child folder and the Value.dword file, and only the folder counts.
    ASSERT_EQ(registry_count_subkeys(parent, count), REGISTRY_OK);
    EXPECT_EQ(count, 1u) << "values are not subkeys";

    // Parent still has Child, so the delete is refused and all of Parent stays in place.
    EXPECT_EQ(registry_delete_key(software, "Parent"), REGISTRY_HAS_SUBKEYS);
    EXPECT_TRUE(fs::exists(root_ / "Software" / "Parent" / "Value.dword")) << "a refused delete removes nothing";

    // Child has a value and a temporary file but no subkeys, so it is removed together with them.
    EXPECT_EQ(registry_delete_key(parent, "Child"), REGISTRY_OK);
    EXPECT_FALSE(fs::exists(root_ / "Software" / "Parent" / "Child"));
    ASSERT_EQ(registry_count_subkeys(parent, count), REGISTRY_OK);
    EXPECT_EQ(count, 0u);
    // A second delete of the same key reports it as missing.
    EXPECT_EQ(registry_delete_key(parent, "Child"), REGISTRY_NOT_FOUND);

    // A path below the open key works too.
    ASSERT_EQ(registry_create_key("Software\\Parent\\X\\Y", parent), REGISTRY_OK);
    // A multi-level path relative to the open key removes only its last level; X remains.
    EXPECT_EQ(registry_delete_key(software, "Parent\\X\\Y"), REGISTRY_OK);
    EXPECT_TRUE(fs::exists(root_ / "Software" / "Parent" / "X"));
    EXPECT_FALSE(fs::exists(root_ / "Software" / "Parent" / "X" / "Y"));
}

TEST_F(RegistryTest, NamesThatCouldLeaveTheKeyAreRejected) {
    RegistryKey key;
    ASSERT_EQ(registry_create_key("Software\\Inner", key), REGISTRY_OK);
    // Rejected paths: a forward slash, dot names, climbing with "..", an empty level from a
    // doubled backslash, and a leading or trailing backslash.
    const char* bad_paths[] = {"a/b", "..", ".", "Software\\..\\..", "Software\\\\Inner", "\\Software", "Software\\"};
    for (const char* path : bad_paths) {
        SCOPED_TRACE(path);
        RegistryKey other;
        EXPECT_EQ(registry_open_key(path, other), REGISTRY_INVALID_NAME);
        EXPECT_EQ(registry_create_key(path, other), REGISTRY_INVALID_NAME);
        // Deletes reject the same relative paths.
        EXPECT_EQ(registry_delete_key(key, path), REGISTRY_INVALID_NAME);
    }
    // Rejected value names: the empty name, dot names, and anything that contains a slash.
    const char* bad_names[] = {"", ".", "..", "../Escape", "a/b"};
    for (const char* name : bad_names) {
        SCOPED_TRACE(name);
        unsigned char buffer[4];
        std::size_t length = 0;
        EXPECT_EQ(registry_set_value(key, name, REGISTRY_BINARY, "x", 1), REGISTRY_INVALID_NAME);
        EXPECT_EQ(registry_query_value(key, name, buffer, sizeof buffer, length), REGISTRY_INVALID_NAME);
    }
    // After every rejected call the sandbox, Software and Inner hold only what existed before.
    EXPECT_EQ(listing(sandbox_), std::vector<std::string>{"hive"});
    EXPECT_EQ(listing(root_ / "Software"), std::vector<std::string>{"Inner"});
    EXPECT_TRUE(fs::is_empty(root_ / "Software" / "Inner"));
}

TEST_F(RegistryTest, RootComesFromTheEnvironmentAtEachCall) {
    // These restore XDG_CONFIG_HOME and HOME when the test ends.
    ScopedEnv xdg("XDG_CONFIG_HOME");
    ScopedEnv home("HOME");
    struct Case {
        const char* registry;
        const char* xdg;
        const char* home;
        std::string root;
    };
    // Order of choice: a non-empty VT310_REGISTRY as given; otherwise an absolute XDG_CONFIG_HOME
    // followed by /vt310/registry; otherwise HOME followed by /.config/vt310/registry; otherwise
    // empty. For example, XDG "relative" is not absolute, so HOME "/h" gives
    // /h/.config/vt310/registry.
    const Case cases[] = {
        {"/r", "/x", "/h", "/r"},
        {"", "/x", "/h", "/x/vt310/registry"},
        {nullptr, "/x", "/h", "/x/vt310/registry"},
        {nullptr, "relative", "/h", "/h/.config/vt310/registry"},
        {nullptr, "", "/h", "/h/.config/vt310/registry"},
        {nullptr, nullptr, "/h", "/h/.config/vt310/registry"},
        {nullptr, nullptr, nullptr, ""},
    };
    for (const Case& c : cases) {
        env_.set(c.registry);
        xdg.set(c.xdg);
        home.set(c.home);
        EXPECT_EQ(registry_root(), c.root) << (c.registry ? c.registry : "-") << " " << (c.xdg ? c.xdg : "-");
    }

    // The store follows a change of the environment without being reopened.
    env_.set((sandbox_ / "first").c_str());
    RegistryKey key;
    ASSERT_EQ(registry_create_key("K", key), REGISTRY_OK);
    env_.set((sandbox_ / "second").c_str());
    // K was created under first; after the switch the root is read again, so K is not found under
    // second.
    EXPECT_EQ(registry_open_key("K", key), REGISTRY_NOT_FOUND);
    xdg.set(nullptr);
    home.set(nullptr);
    env_.set(nullptr);
    // With all three variables unset the root is empty, and creating a key fails.
    EXPECT_EQ(registry_create_key("K", key), REGISTRY_ERROR) << "no home, no store";
}

}  // namespace
